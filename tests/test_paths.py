"""The "paths" and "decision_table" lists of the analysis document: the
execution paths of every procedure under one project-wide budget, each judged
infeasible only when one of its branch conditions is constantly False, and a
row per path with its conditions, actions and outcome."""

import json

import pytest

from vba_vantrel import _native


def analyze_module(lines, include_source=True):
    text = "\r\n".join(['Attribute VB_Name = "Module1"', *lines]) + "\r\n"
    return json.loads(_native.analyze_sources_json([("Module1.bas", text)], include_source))


def analyze(body, include_source=True):
    """Module1 with `Sub P()` on line 2 and the body lines after it."""
    return analyze_module(["Sub P()", *body, "End Sub"], include_source)


def feasibility_by_condition(document, procedure):
    found = {}
    for path in document["paths"]:
        if path["procedure"] == procedure:
            for condition in path["conditions"]:
                found.setdefault(condition, path["feasibility"])
    return found


def test_a_constantly_false_condition_makes_its_path_infeasible():
    document = analyze(["If 1 = 2 Then", "x = 1", "End If"])
    assert document["paths"] == [
        {
            "module": "Module1",
            "procedure": "P",
            "nodes": [0, 2, 3, 4, 1],
            "conditions": ["(1 = 2) = True"],
            "stop_reason": "exit",
            "feasibility": "infeasible_constant_condition",
            "complete": True,
        },
        {
            "module": "Module1",
            "procedure": "P",
            "nodes": [0, 2, 5, 1],
            "conditions": ["(1 = 2) = False"],
            "stop_reason": "exit",
            "feasibility": "not_checked",
            "complete": True,
        },
    ]
    assert document["decision_table"] == [
        {
            "module": "Module1",
            "procedure": "P",
            "conditions": ["(1 = 2) = True"],
            "actions": ["x = 1"],
            "action_count": 1,
            "outcome": "exit",
            "feasibility": "infeasible_constant_condition",
        },
        {
            "module": "Module1",
            "procedure": "P",
            "conditions": ["(1 = 2) = False"],
            "actions": [],
            "action_count": 0,
            "outcome": "exit",
            "feasibility": "not_checked",
        },
    ]
    assert document["path_enumeration_truncated"] is False


def test_assignments_on_the_path_decide_later_conditions():
    body = ["Dim x As Integer", "x = 1", "If x = 1 Then", "y = 2", "End If"]
    assert feasibility_by_condition(analyze(body), "P") == {
        "(x = 1) = True": "not_checked",
        "(x = 1) = False": "infeasible_constant_condition",
    }
    # A call between the assignment and the test may change x.
    body.insert(2, 'MsgBox "a"')
    assert feasibility_by_condition(analyze(body), "P") == {
        "(x = 1) = True": "not_checked",
        "(x = 1) = False": "not_checked",
    }


def test_source_text_cannot_forge_the_predicate_marker():
    # The selector's own "[predicate:" would otherwise be read first, and its
    # comment quote would hide the rest: both paths would look infeasible.
    document = analyze(['Select Case "[predicate: 1 = 2 \'"', "Case 1", "x = 1", "End Select"])
    assert len(document["paths"]) == 2
    assert [p["feasibility"] for p in document["paths"]] == ["not_checked", "not_checked"]


def test_the_budget_is_shared_by_the_whole_project():
    lines = ["Sub A()", *["If c Then x = 1"] * 9, "End Sub", "Sub B()", "End Sub"]
    document = analyze_module(lines)
    assert len(document["paths"]) == 256
    assert len(document["decision_table"]) == 256
    assert {p["procedure"] for p in document["paths"]} == {"A"}
    assert {r["procedure"] for r in document["decision_table"]} == {"A"}
    assert document["path_enumeration_truncated"] is True

    lines = ["Sub A()", *["If c Then x = 1"] * 50, "End Sub"]
    first = analyze_module(lines)["paths"][0]
    assert len(first["nodes"]) == 128
    assert (first["stop_reason"], first["complete"]) == ("depth_limit", False)


def test_rows_of_a_gosub_path_and_their_redacted_form():
    body = ["GoSub L", "Exit Sub", "L:", "x = 1", "Return"]
    [row] = analyze(body)["decision_table"]
    assert row == {
        "module": "Module1",
        "procedure": "P",
        "conditions": ["GoSub enters L", "Return resumes the most recent GoSub"],
        "actions": ["GoSub L", "x = 1", "Return", "GoSub continuation", "Exit Sub"],
        "action_count": 5,
        "outcome": "exit",
        "feasibility": "not_checked",
    }
    redacted = analyze(body, include_source=False)
    [row] = redacted["decision_table"]
    assert row == {
        "module": "module_0",
        "procedure": "procedure_0",
        "conditions": ["branch condition", "branch condition"],
        "actions": None,
        "action_count": 5,
        "outcome": "exit",
        "feasibility": "not_checked",
    }
    [path] = redacted["paths"]
    assert (path["module"], path["procedure"]) == ("module_0", "procedure_0")
    assert path["conditions"] == ["branch condition", "branch condition"]
    assert "x = 1" not in json.dumps(redacted)


def test_a_constant_every_call_passes_decides_the_callee():
    def callee_feasibility(*calls, extra=()):
        lines = [
            "Private Sub S(ByVal n As Integer)",
            "If n = 3 Then",
            "x = 1",
            "End If",
            "End Sub",
            "Sub A()",
            *calls,
            "End Sub",
            *extra,
        ]
        return feasibility_by_condition(analyze_module(lines), "S")["(n = 3) = False"]

    assert callee_feasibility("S 3", "S 1 + 2") == "infeasible_constant_condition"
    assert callee_feasibility("S 3", "S 4") == "not_checked"
    # A procedure named Run may start any procedure by name.
    assert callee_feasibility("S 3", "Run", extra=["Sub Run()", "End Sub"]) == "not_checked"


def test_modules_of_one_name_judge_their_conditions_alone():
    lines = ["Sub P()", "Dim x As Integer", "x = 1", "If x = 1 Then", "y = 2", "End If", "End Sub"]

    def unit(name):
        return (name + ".bas", "\r\n".join([f'Attribute VB_Name = "{name}"', *lines]) + "\r\n")

    alone = json.loads(_native.analyze_sources_json([unit("Module1"), unit("MODULE1")]))
    assert {p["feasibility"] for p in alone["paths"]} == {"not_checked"}
    assert len(alone["paths"]) == 4
    single = json.loads(_native.analyze_sources_json([unit("Module1"), unit("Module2")]))
    assert [p["feasibility"] for p in single["paths"]].count("infeasible_constant_condition") == 2
