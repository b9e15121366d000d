"""Function results followed across calls: "interprocedural_return_paths"
pairs each assignment of a call's result with the callee's return
assignments, path by path, with the returned constant and the caller's later
conditions judged with it; "interprocedural_return_compositions" joins
return paths end to end into chains of two to four."""

import json
import pathlib

import pytest

from vba_vantrel import _native

RETURNS = "interprocedural_return_paths"
COMPOSITIONS = "interprocedural_return_compositions"
CORPUS = pathlib.Path(__file__).resolve().parent.parent / ".." / "shared" / "corpus" / "office"

RETURN_PATH_KEYS = [
    "caller_return_data_flow_id", "callee_return_data_flow_id", "caller_path_id",
    "caller_path_position", "callee_path_id", "callee_path_position", "caller_module",
    "caller_procedure", "callee_module", "callee_procedure", "relation", "caller_conditions",
    "callee_conditions", "callee_return_expression", "resolved_return_value",
    "caller_post_return_conditions", "post_return_feasibility", "caller_condition_count",
    "callee_condition_count", "feasibility", "caller_path_complete", "callee_path_complete",
]
COMPOSITION_KEYS = [
    "outer_return_data_flow_id", "inner_return_data_flow_id", "composition_depth",
    "outer_path_id", "outer_path_position", "intermediate_path_id",
    "intermediate_path_position", "inner_path_id", "inner_path_position", "outer_module",
    "outer_procedure", "intermediate_module", "intermediate_procedure", "inner_module",
    "inner_procedure", "outer_conditions", "intermediate_conditions", "inner_conditions",
    "inner_return_expression", "resolved_return_value", "outer_post_return_conditions",
    "post_return_feasibility", "outer_condition_count", "intermediate_condition_count",
    "inner_condition_count", "outer_post_return_condition_count", "feasibility",
    "outer_path_complete", "intermediate_path_complete", "inner_path_complete",
    "chain_return_data_flow_ids", "chain_modules", "chain_procedures", "chain_path_ids",
    "chain_path_positions", "chain_conditions", "chain_path_complete",
]


def analyze(modules, include_source=True):
    """Module1, Module2 ... with the lines given, `Sub A()` first in Module1."""
    units = []
    for number, lines in enumerate(modules, start=1):
        text = "\r\n".join([f'Attribute VB_Name = "Module{number}"', *lines]) + "\r\n"
        units.append((f"Module{number}.bas", text))
    return json.loads(_native.analyze_sources_json(units, include_source))


def verdicts(document):
    """(value, post-return conditions, verdict) of every return path."""
    return sorted(
        (r["resolved_return_value"], tuple(r["caller_post_return_conditions"]),
         r["post_return_feasibility"])
        for r in document[RETURNS]
    )


A_TESTS_X = ["Sub A()", "Dim x As Integer", "x = F()", "If x = 5 Then", "y = 1", "End If",
             "End Sub"]
TRUE_5, FALSE_5 = ("(x = 5) = True",), ("(x = 5) = False",)
INFEASIBLE, NOT_CHECKED = "infeasible_constant_condition", "not_checked"


def test_a_returned_constant_decides_the_callers_later_test():
    document = analyze([A_TESTS_X + ["Function F()", "F = 3", "End Function"]])
    paths_of_a = [p for p in document["paths"] if p["procedure"] == "A"]
    assert len(document[RETURNS]) == len(paths_of_a) == 2
    for record in document[RETURNS]:
        assert list(record) == RETURN_PATH_KEYS
        assert record["relation"] == "function_return_to_caller_assignment_candidate"
        assert record["callee_return_expression"] == "3"
    assert verdicts(document) == [("3", FALSE_5, NOT_CHECKED), ("3", TRUE_5, INFEASIBLE)]
    assert not document["interprocedural_return_paths_truncated"]


@pytest.mark.parametrize(
    "modules, expected",
    [
        # The test reads x after it is written again: the value decides nothing.
        ([["Sub A()", "Dim x As Integer", "x = F()", "x = 5", "If x = 5 Then", "y = 1",
           "End If", "End Sub", "Function F()", "F = 3", "End Function"]],
         [("3", FALSE_5, NOT_CHECKED), ("3", TRUE_5, NOT_CHECKED)]),
        # The callee's K is its own module's.
        ([["Private Const K = 3", *A_TESTS_X],
          ["Private Const K = 5", "Function F()", "F = K", "End Function"]],
         [("5", FALSE_5, INFEASIBLE), ("5", TRUE_5, NOT_CHECKED)]),
    ],
    ids=["written again after the call", "the callee's constant"],
)
def test_post_return_conditions_are_judged_with_the_callees_value(modules, expected):
    assert verdicts(analyze(modules)) == expected


def test_a_chain_of_three_procedures_is_one_composition():
    document = analyze([["Sub A()", "x = B()", "End Sub", "Function B()", "B = C()",
                         "End Function", "Function C()", "C = 7", "End Function"]])
    (record,) = document[COMPOSITIONS]
    assert list(record) == COMPOSITION_KEYS
    assert record["composition_depth"] == 2
    assert record["inner_return_expression"] == "7"
    assert record["resolved_return_value"] == "7"
    assert record["chain_procedures"] == ["A", "B", "C"]
    candidates = document["data_flow_candidates"]
    outer, intermediate, inner = (candidates[i] for i in record["chain_return_data_flow_ids"])
    assert (outer["procedure"], outer["transfer"]) == ("A", "function_return_candidate")
    # B's return assignment is the one written with its value.
    assert (intermediate["procedure"], intermediate["value_expression"]) == ("B", "C()")
    assert (inner["procedure"], inner["value_expression"]) == ("C", "7")
    # One return path per return assignment: none without the expression.
    assert [r["callee_return_expression"] for r in document[RETURNS]] == ["C()", "7"]


def test_chains_grow_breadth_first_to_four_return_paths():
    lines = ["Sub A()", "x = F1()", "End Sub"]
    for i in range(1, 7):
        value = "7" if i == 6 else f"F{i + 1}()"
        lines += [f"Function F{i}()", f"F{i} = {value}", "End Function"]
    document = analyze([lines])
    depths = [r["composition_depth"] for r in document[COMPOSITIONS]]
    assert depths == [2] * 5 + [3] * 4 + [4] * 3
    for record in document[COMPOSITIONS]:
        entries = record["composition_depth"] + 1
        assert len(record["chain_return_data_flow_ids"]) == entries
        assert len(record["chain_path_complete"]) == entries
        assert len(record["chain_conditions"]) == (3 if entries == 3 else 2 * entries - 1)


A_PASSES_21 = ["Sub A()", "Dim a As Integer", "a = 21", "x = F(a)", "If x = 40 Then",
               "End If", "End Sub"]


@pytest.mark.parametrize(
    "callee, expected",
    [
        (["Function F(n)", "F = n * 2", "End Function"],
         [("42", ("(x = 40) = False",), NOT_CHECKED), ("42", ("(x = 40) = True",), INFEASIBLE)]),
        # A ParamArray stands for all its arguments, never for one of them.
        (["Function F(ParamArray v())", "F = v", "End Function"],
         [(None, ("(x = 40) = False",), NOT_CHECKED), (None, ("(x = 40) = True",), NOT_CHECKED)]),
        # The parameter holds the argument converted to its declared type.
        (["Function F(ByVal n As Boolean)", "F = n", "End Function"],
         [("true", ("(x = 40) = False",), NOT_CHECKED), ("true", ("(x = 40) = True",), INFEASIBLE)]),
    ],
    ids=["parameter", "ParamArray", "ByVal Boolean"],
)
def test_values_from_the_arguments_on_the_caller_path(callee, expected):
    assert verdicts(analyze([A_PASSES_21 + callee])) == expected


def test_without_source_text():
    document = analyze([["Sub A()", "Dim x As Integer", "x = B()", "If x = 7 Then", "End If",
                         "End Sub", "Function B()", "B = C()", "End Function", "Function C()",
                         "C = 7", "End Function"]], include_source=False)
    for record in document[RETURNS]:
        assert record["caller_post_return_conditions"] is None
        assert record["callee_return_expression"] is None
        assert record["resolved_return_value"] is None
    records = document[COMPOSITIONS]
    assert len(records) == 2
    second = records[1]
    assert second["chain_modules"] == [None, None, None]
    assert second["chain_procedures"] == ["procedure_0", "procedure_1", "procedure_2"]
    assert second["outer_post_return_conditions"] == ["return_comp_post_condition_1_0"]
    assert second["outer_post_return_condition_count"] == 1


def no_repeats(records):
    printed = [json.dumps(record, sort_keys=False) for record in records]
    return len(set(printed)) == len(printed)


@pytest.mark.skipif(not CORPUS.is_dir(), reason="shared corpus absent")
def test_a_corpus_workbook_prints_each_record_once():
    # Its intermediate functions are reached on paths that differ only where
    # nothing is printed.
    (path,) = CORPUS.glob("*/051be573a364-vba-test-tests.xlsm")
    document = json.loads(_native.inspect_macro_file_json(path.read_bytes(), True))["analysis"]
    assert document[COMPOSITIONS]
    assert no_repeats(document[RETURNS])
    assert no_repeats(document[COMPOSITIONS])
