"""The "data_access_value_flows" and "data_access_predicates" lists of the
analysis document: worksheet reads and writes related to the variables of
their statement on each path, and worksheet reads that decide a branch with
the outcome each path takes. Worksheet accesses exist for the Excel host
only, so the module goes through an inspected bare VBA project."""

import json

import pytest

import inspection_fixtures as fixtures
from vba_vantrel import inspect_macro_file_json


def inspect(body, include_source=True):
    """Module1 with `Sub P()` on line 2 and the body lines after it."""
    lines = ['Attribute VB_Name = "Module1"', "Sub P()", *body, "End Sub"]
    module = {"name": "Module1", "stream": "Module1", "source": "\r\n".join(lines) + "\r\n"}
    document = json.loads(inspect_macro_file_json(fixtures.vba_project([module]), include_source))
    return document["analysis"]


READ_AND_DECIDE = ["Dim v As Integer", "v = Cells(1, 1)", "If Cells(2, 1) = 5 Then", "v = 2",
                   "End If"]


def accesses_on(analysis, line, operation):
    return [i for i, access in enumerate(analysis["data_access_candidates"])
            if access["line"] == line and access["operation"] == operation]


def test_a_cell_read_into_a_variable_flows_into_it_on_every_path():
    analysis = inspect(READ_AND_DECIDE)
    (read,) = accesses_on(analysis, 4, "read_candidate")
    flows = analysis["data_access_value_flows"]
    assert sorted(r["path_id"] for r in flows) == list(range(len(analysis["paths"]))) == [0, 1]
    for record in flows:
        assert list(record) == ["path_id", "data_access_id", "excel_worksheet_access_id",
                                "data_flow_id", "role", "variable", "conditions", "feasibility",
                                "path_complete"]
        assert record["data_access_id"] == read
        assert record["excel_worksheet_access_id"] is None
        assert record["role"] == "excel_read_to_variable_candidate"
        assert record["variable"] == "v"
        assert record["conditions"] == []
        candidate = analysis["data_flow_candidates"][record["data_flow_id"]]
        assert (candidate["line"], candidate["transfer"], candidate["target"]) == (
            4, "assignment", "v")
    assert analysis["data_access_value_flows_truncated"] is False


def test_a_cell_read_that_decides_the_if_gets_the_branch_each_path_takes():
    analysis = inspect(READ_AND_DECIDE)
    (read,) = accesses_on(analysis, 5, "read_candidate")
    predicates = analysis["data_access_predicates"]
    assert len(predicates) == len(analysis["paths"]) == 2
    for record in predicates:
        assert list(record) == ["path_id", "data_access_id", "excel_worksheet_access_id",
                                "flow_node_id", "module", "procedure", "conditions_before",
                                "condition_count", "outcome_condition", "feasibility",
                                "path_complete", "line"]
        path = analysis["paths"][record["path_id"]]
        graph = analysis["control_flow"][0]
        assert graph["nodes"][record["flow_node_id"]]["kind"] == "decision"
        assert (record["data_access_id"], record["module"], record["procedure"]) == (
            read, "Module1", "P")
        assert (record["conditions_before"], record["condition_count"]) == ([], 0)
        assert record["outcome_condition"] == path["conditions"][0]
        assert record["excel_worksheet_access_id"] is None
        assert record["line"] == 5
    assert sorted(r["outcome_condition"] for r in predicates) == [
        "(Cells(2, 1) = 5) = False", "(Cells(2, 1) = 5) = True"]
    assert analysis["data_access_predicate_unassociated_count"] == 0


def test_without_source_text_the_outcome_is_the_kind_of_edge_taken():
    analysis = inspect(READ_AND_DECIDE, include_source=False)
    assert sorted(r["outcome_condition"] for r in analysis["data_access_predicates"]) == [
        "condition false", "condition true"]
    assert [r["variable"] for r in analysis["data_access_value_flows"]] == [
        "variable_0", "variable_1"]


NESTED = ["If x = 1 Then", 'If Range("A1").Value > 0 Then', "y = 1", "End If", "End If"]


def test_the_conditions_before_a_nested_decision_are_the_paths_own():
    analysis = inspect(NESTED)
    # Range and its Value are two reads, each on both paths through the If.
    reads = accesses_on(analysis, 4, "read_candidate")
    predicates = analysis["data_access_predicates"]
    assert sorted((r["data_access_id"], r["path_id"]) for r in predicates) == [
        (read, path) for read in reads for path in (0, 1)]
    for record in predicates:
        path = analysis["paths"][record["path_id"]]
        assert record["conditions_before"] == ["(x = 1) = True"] == path["conditions"][:1]
        assert record["condition_count"] == 1
        assert record["outcome_condition"] == path["conditions"][1]
    redacted = inspect(NESTED, include_source=False)["data_access_predicates"]
    assert [r["conditions_before"] for r in redacted] == [["condition_0"]] * len(predicates)


def test_a_cell_write_takes_each_variable_of_its_value():
    analysis = inspect(["Dim a As Integer", "Dim b As Integer", 'Range("A1").Value = a + b'])
    writes = accesses_on(analysis, 5, "write_candidate")
    assert writes
    flows = analysis["data_access_value_flows"]
    assert [(r["data_access_id"], r["role"], r["variable"]) for r in flows] == [
        (write, "variable_to_excel_write_candidate", name) for write in writes for name in "ab"]
    assert analysis["data_access_predicates"] == []


@pytest.mark.parametrize("include_source", [True, False])
def test_under_resume_next_every_path_through_the_decision_gets_its_outcome(include_source):
    analysis = inspect(["On Error Resume Next", *READ_AND_DECIDE], include_source)
    (read,) = accesses_on(analysis, 6, "read_candidate")
    at_decision = [r for r in analysis["data_access_paths"] if r["data_access_id"] == read]
    assert len(at_decision) >= 2
    predicates = analysis["data_access_predicates"]
    assert [(r["path_id"], r["flow_node_id"]) for r in predicates] == [
        (r["path_id"], r["flow_node_id"]) for r in at_decision]
    assert analysis["data_access_predicate_unassociated_count"] == 0
    if include_source:
        for record in predicates:
            path = analysis["paths"][record["path_id"]]
            assert record["outcome_condition"] == path["conditions"][record["condition_count"]]
        assert any(r["outcome_condition"].startswith("possible fault") for r in predicates)
