"""Arguments followed across calls: "interprocedural_data_flow_paths" joins
each argument with the callee's reads of its parameter, path by path;
"interprocedural_argument_value_paths" gives the argument's value on each
caller path, replayed up to the call; "interprocedural_argument_composition_paths"
judges each callee path again with that value bound to the parameter."""

import json

import pytest

from vba_vantrel import _native

DATA_FLOW = "interprocedural_data_flow_paths"
VALUES = "interprocedural_argument_value_paths"
COMPOSITIONS = "interprocedural_argument_composition_paths"


def analyze(a_body, callee, include_source=True):
    """Module1 with `Sub A()` first, its body, then the callee's lines."""
    lines = ['Attribute VB_Name = "Module1"', "Sub A()", *a_body, "End Sub", *callee]
    text = "\r\n".join(lines) + "\r\n"
    return json.loads(_native.analyze_sources_json([("Module1.bas", text)], include_source))


def callee_paths(document, procedure):
    return [i for i, path in enumerate(document["paths"]) if path["procedure"] == procedure]


def feasibility_by_callee_condition(document):
    return {
        tuple(record["callee_conditions"]): record["feasibility"]
        for record in document[COMPOSITIONS]
    }


S_BODY = ["Private Sub S(ByVal n As Integer)", "If n = 3 Then", "y = 1", "End If", "End Sub"]
Q_VARIANT = ["Sub Q(Optional o As Variant)", "If IsMissing(o) Then", "y = 1", "End If", "End Sub"]
Q_LONG = ["Sub Q(Optional o As Long)", "If o = 0 Then", "y = 1", "End If", "End Sub"]
R_BODY = ["Sub R(ParamArray v())", "If UBound(v) = 5 Then", "y = 1", "End If", "End Sub"]
T_BODY = ["Private Sub T(ByVal p As String)", 'If p = "ab" Then', "End If", "End Sub"]


def test_an_argument_replayed_on_its_caller_path_binds_the_callee_parameter():
    document = analyze(["Dim x As Integer", "x = 2", "S x + 1"], S_BODY)
    (value,) = document[VALUES]
    assert {k: value[k] for k in (
        "caller_procedure", "callee_procedure", "parameter", "actual_expression",
        "resolved_value", "resolution", "argument_slot_index")} == {
        "caller_procedure": "A", "callee_procedure": "S", "parameter": "n",
        "actual_expression": "x + 1", "resolved_value": "3",
        "resolution": "caller_path_snapshot", "argument_slot_index": None,
    }
    assert document["calls"][value["caller_call_id"]]["target"] == "S"
    assert list(value) == [
        "argument_data_flow_id", "argument_slot_index", "caller_call_id", "caller_path_id",
        "caller_path_position", "caller_module", "caller_procedure", "callee_module",
        "callee_procedure", "parameter", "actual_expression", "resolved_value", "resolution",
        "conditions", "condition_count", "feasibility", "path_complete",
    ]

    # One data-flow record per path of S, the If's read as the callee use.
    s_paths = callee_paths(document, "S")
    flows = document[DATA_FLOW]
    assert sorted(r["callee_path_id"] for r in flows) == s_paths
    for record in flows:
        assert record["relation"] == "procedure_argument_to_parameter_use_candidate"
        assert record["parameter"] == "n"
        use = document["data_flow_candidates"][record["callee_use_data_flow_id"]]
        assert use["transfer"] == "expression_read_candidate" and use["line"] == 8
        assert len(record) == 19

    # One composition per path of S; the value rules out the path where n = 3 is False.
    compositions = document[COMPOSITIONS]
    assert [r["callee_path_id"] for r in compositions] == s_paths
    for record in compositions:
        path = document["paths"][record["callee_path_id"]]
        assert record["callee_path_position"] == len(path["nodes"]) - 1
        assert record["callee_conditions"] == path["conditions"]
        assert record["callee_feasibility"] == "not_checked"
        assert len(record) == 23
    assert feasibility_by_callee_condition(document) == {
        ("(n = 3) = True",): "not_checked",
        ("(n = 3) = False",): "infeasible_constant_condition",
    }


def test_a_caller_path_that_skips_the_assignment_leaves_the_value_unresolved():
    document = analyze(
        ["Dim x As Integer", "Dim c As Boolean", "If c Then x = 2", "S x + 1"], S_BODY)
    by_condition = {tuple(r["conditions"]): r for r in document[VALUES]}
    skipped = by_condition[("(c) = False",)]
    assert skipped["resolution"] == "unresolved_caller_path_value"
    assert skipped["resolved_value"] is None
    assert by_condition[("(c) = True",)]["resolved_value"] == "3"
    # Only the resolved value composes.
    assert {tuple(r["caller_conditions"]) for r in document[COMPOSITIONS]} == {("(c) = True",)}


@pytest.mark.parametrize(
    "callee, value_records, feasibility",
    [
        # The omitted Variant is missing: the path where IsMissing is False cannot run.
        (Q_VARIANT, 1, {("(IsMissing(o)) = True",): "not_checked",
                        ("(IsMissing(o)) = False",): "infeasible_constant_condition"}),
        # An omitted Long takes its default: no value to bind, nothing composed.
        (Q_LONG, 0, {}),
    ],
)
def test_an_omitted_optional_parameter(callee, value_records, feasibility):
    document = analyze(["Q"], callee)
    values = document[VALUES]
    assert len(values) == value_records
    for value in values:
        assert value["resolution"] == "caller_path_optional_missing"
        assert value["actual_expression"] is None and value["resolved_value"] is None
    assert document[DATA_FLOW]
    for record in document[DATA_FLOW]:
        assert record["relation"] == "optional_default_to_parameter_use_candidate"
    assert feasibility_by_callee_condition(document) == feasibility


def test_each_paramarray_argument_composes_with_the_argument_count():
    document = analyze(["R 1, 2, 3"], R_BODY)
    values = document[VALUES]
    assert [(v["argument_slot_index"], v["actual_expression"]) for v in values] == [
        (0, "1"), (1, "2"), (2, "3")]
    compositions = document[COMPOSITIONS]
    assert len(compositions) == 3 * len(callee_paths(document, "R"))
    for record in compositions:
        # UBound(v) is 2 whichever argument is composed.
        expected = ("infeasible_constant_condition"
                    if record["callee_conditions"] == ["(UBound(v) = 5) = True"]
                    else "not_checked")
        assert record["feasibility"] == expected


def test_a_string_value_is_bound_as_itself_not_as_its_printed_text():
    # s holds «a" & "b»; printed between quotes it reads as "ab", which must
    # not be what the callee is judged with.
    document = analyze(["Dim s As String", 's = "a"" & ""b"', "T s"], T_BODY)
    (value,) = document[VALUES]
    assert value["resolved_value"] == '"a" & "b"'
    assert feasibility_by_callee_condition(document) == {
        ('(p = "ab") = True',): "infeasible_constant_condition",
        ('(p = "ab") = False',): "not_checked",
    }


@pytest.mark.parametrize(
    "value, printed, test",
    [
        ("-1", "-1", "n = -1"),
        ("True", "true", "n"),
        ('"x"', '"x"', 'n = "x"'),
    ],
)
def test_the_bound_value_decides_the_callee_branch_that_tests_it(value, printed, test):
    document = analyze(
        ["Dim x As Variant", "x = " + value, "V x"],
        ["Private Sub V(ByVal n As Variant)", "If " + test + " Then", "y = 1", "End If",
         "End Sub"])
    (record,) = document[VALUES]
    assert record["resolved_value"] == printed
    decided = {
        r["callee_conditions"][0].endswith("= False"): r["feasibility"]
        for r in document[COMPOSITIONS]
    }
    assert decided == {True: "infeasible_constant_condition", False: "not_checked"}


@pytest.mark.parametrize(
    "declared, value, parameter_type, test, decided",
    [
        # The String "5" reaches the Integer as 5, and 5 = "05" is not decided.
        ("String", '"5"', "Integer", 'n = "05"', {True: "not_checked", False: "not_checked"}),
        ("String", '"5"', "Integer", "n = 5",
         {True: "infeasible_constant_condition", False: "not_checked"}),
        # 5 reaches the Boolean as True, which is -1.
        ("Integer", "5", "Boolean", "n = -1",
         {True: "infeasible_constant_condition", False: "not_checked"}),
        ("Integer", "5", "String", 'n = "5"',
         {True: "infeasible_constant_condition", False: "not_checked"}),
        # A text that is no whole number leaves the parameter's value undecided.
        ("String", '"x"', "Integer", "n = 5", {}),
    ],
)
def test_the_bound_value_is_converted_to_the_parameter_type(
        declared, value, parameter_type, test, decided):
    document = analyze(
        [f"Dim t As {declared}", "t = " + value, "V t"],
        [f"Private Sub V(ByVal n As {parameter_type})", "If " + test + " Then", "y = 1",
         "End If", "End Sub"])
    (record,) = document[VALUES]
    assert record["resolved_value"] == value  # the caller's own value
    assert {
        r["callee_conditions"][0].endswith("= False"): r["feasibility"]
        for r in document[COMPOSITIONS]
    } == decided


def test_without_source_text_names_and_conditions_print_as_ids():
    document = analyze(
        ["Dim x As Integer", "Dim c As Boolean", "If c Then x = 2", "S x + 1"], S_BODY,
        include_source=False)
    for n, record in enumerate(document[DATA_FLOW]):
        assert record["parameter"] == f"parameter_{n}"
        assert record["caller_procedure"] == "procedure_0"
        assert record["callee_procedure"] == "procedure_1"
        assert record["caller_conditions"] == [f"caller_condition_{n}_0"]
        assert record["caller_condition_count"] == 1
    for n, record in enumerate(document[VALUES]):
        assert record["actual_expression"] is None and record["resolved_value"] is None
        assert record["conditions"] == [f"argument_value_condition_{n}_0"]
    for n, record in enumerate(document[COMPOSITIONS]):
        assert record["caller_conditions"] == [f"argument_caller_condition_{n}_0"]
        assert record["callee_conditions"] == [f"argument_callee_condition_{n}_0"]
    assert document[VALUES][0]["resolution"] == "caller_path_snapshot"


def test_the_flags_are_clear_when_no_limit_is_reached():
    document = analyze(["Dim x As Integer", "x = 2", "S x + 1"], S_BODY)
    for key in (DATA_FLOW, VALUES, COMPOSITIONS):
        assert document[key + "_truncated"] is False
