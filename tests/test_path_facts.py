"""The "data_flow_paths" and "data_access_paths" lists of the analysis
document: every data-flow candidate and data access of a procedure placed on
each enumerated path through its flow node, with the conditions the path took
before it and the path's feasibility."""

import json

import pytest

from vba_vantrel import _native


def analyze(body, include_source=True):
    """Module1 with `Sub P()` on line 2 and the body lines after it."""
    lines = ['Attribute VB_Name = "Module1"', "Sub P()", *body, "End Sub"]
    text = "\r\n".join(lines) + "\r\n"
    return json.loads(_native.analyze_sources_json([("Module1.bas", text)], include_source))


def candidate_ids(document, line, transfer=None):
    return [
        i
        for i, candidate in enumerate(document["data_flow_candidates"])
        if candidate["line"] == line and (transfer is None or candidate["transfer"] == transfer)
    ]


def records_of(document, data_flow_id):
    return [r for r in document["data_flow_paths"] if r["data_flow_id"] == data_flow_id]


def node_kind(document, record):
    graph = next(g for g in document["control_flow"] if g["procedure"] == "P")
    return graph["nodes"][record["flow_node_id"]]["kind"]


IF_BODY = ["Dim x As Integer", "x = 1", "If x = 1 Then", "y = 2", "End If"]


def test_a_statement_inside_an_if_is_placed_on_the_path_through_its_branch():
    document = analyze(IF_BODY)
    (assignment,) = candidate_ids(document, 6)
    (record,) = records_of(document, assignment)
    path = document["paths"][record["path_id"]]
    assert path["conditions"] == ["(x = 1) = True"]
    assert record["conditions"] == ["(x = 1) = True"]
    assert record["condition_count"] == 1
    assert record["feasibility"] == "not_checked"
    assert record["path_complete"] is True
    assert record["line"] == 6
    assert path["nodes"][record["path_position"]] == record["flow_node_id"]
    assert node_kind(document, record) == "assignment"
    assert list(record) == [
        "data_flow_id", "path_id", "path_position", "flow_node_id", "module", "procedure",
        "conditions", "condition_count", "feasibility", "path_complete", "line",
    ]
    assert document["data_flow_path_unassociated_count"] == 0
    assert document["data_flow_paths_truncated"] is False


def test_the_if_condition_read_is_placed_at_the_decision_on_every_path():
    document = analyze(IF_BODY)
    (read,) = candidate_ids(document, 5, "expression_read_candidate")
    records = records_of(document, read)
    assert len(records) == len(document["paths"]) == 2
    by_condition = {}
    for record in records:
        assert node_kind(document, record) == "decision"
        assert record["conditions"] == []
        by_condition[tuple(document["paths"][record["path_id"]]["conditions"])] = record
    assert by_condition[("(x = 1) = False",)]["feasibility"] == "infeasible_constant_condition"
    assert by_condition[("(x = 1) = True",)]["feasibility"] == "not_checked"


def test_without_source_text_conditions_print_as_numbered_ids():
    document = analyze(IF_BODY, include_source=False)
    (assignment,) = candidate_ids(document, 6)
    (record,) = records_of(document, assignment)
    assert record["conditions"] == ["condition_0"]
    assert record["condition_count"] == 1
    assert record["module"] == "module_0"


def test_a_for_header_read_stays_unplaced_while_the_control_write_sits_at_the_loop_test():
    document = analyze(["For i = 1 To n", "Next i"])
    (write,) = candidate_ids(document, 3, "loop_control_write_candidate")
    records = records_of(document, write)
    assert records
    assert {node_kind(document, r) for r in records} == {"loop_test"}
    assert document["data_flow_path_unassociated_count"] == 1


def test_facts_of_module_level_code_and_of_empty_procedures_make_no_records():
    document = analyze([])
    assert document["data_flow_paths"] == []
    assert document["data_access_paths"] == []
    assert document["data_access_path_unassociated_count"] == 0


def fault_free_access(document, operation):
    """The one record of the access on a path that takes no fault edge."""
    records = [r for r in document["data_access_paths"] if r["operation"] == operation]
    fault_free = [
        r for r in records
        if not any("possible fault" in c for c in document["paths"][r["path_id"]]["conditions"])
    ]
    assert len(fault_free) == 1
    record = fault_free[0]
    assert record["excel_worksheet_access_id"] is None
    assert record["conditions"] == []
    assert record["condition_count"] == 0
    assert document["data_access_path_unassociated_count"] == 0
    return record


def test_a_shell_after_on_error_resume_next_is_placed_on_the_path_without_faults():
    document = analyze(["On Error Resume Next", "x = 1", 'Shell "calc"'])
    record = fault_free_access(document, "process_execution_candidate")
    assert record["line"] == 5
    assert list(record) == [
        "data_access_id", "excel_worksheet_access_id", "path_id", "path_position",
        "flow_node_id", "module", "procedure", "operation", "conditions", "condition_count",
        "feasibility", "path_complete", "line",
    ]


def test_a_file_read_after_on_error_resume_next_is_placed_on_the_path_without_faults():
    document = analyze(["On Error Resume Next", "x = 1", "Get #1, , y"])
    record = fault_free_access(document, "file_io_candidate")
    assert record["line"] == 5
    assert record["operation"] == "file_io_candidate"
    assert list(record)[:8] == [
        "data_access_id", "excel_worksheet_access_id", "path_id", "path_position",
        "flow_node_id", "module", "procedure", "operation",
    ]
