"""The "control_flow" list of the analysis document: one graph per procedure
with its nodes and edges, the condition texts that later passes evaluate, and
the Return finding that only the graph shows."""

import json

from vba_vantrel import _native


def analyze(body, include_source=True, header=()):
    """Module1 with the Attribute line 1, `Sub P()` line 2 and the body lines after it."""
    lines = ['Attribute VB_Name = "Module1"', *header, "Sub P()", *body, "End Sub"]
    text = _native.analyze_sources_json([("Module1.bas", "\r\n".join(lines) + "\r\n")], include_source)
    return json.loads(text)


def graph_of(body, **kwargs):
    [graph] = analyze(body, **kwargs)["control_flow"]
    return graph


def edges(graph):
    return [(e["from"], e["to"], e["condition"]) for e in graph["edges"]]


def nodes(graph):
    return [(n["id"], n["kind"], n["label"], n["line"]) for n in graph["nodes"]]


def test_gosub_and_return_unfold_over_the_pending_returns():
    graph = graph_of(["GoSub L", "Exit Sub", "L:", "x = 1", "Return"])
    assert list(graph) == ["module", "procedure", "complete", "entry", "exit", "nodes", "edges"]
    assert (graph["module"], graph["procedure"], graph["complete"]) == ("Module1", "P", True)
    assert (graph["entry"], graph["exit"]) == (0, 1)
    assert nodes(graph) == [
        (0, "entry", "entry", 2),
        (1, "exit", "exit", 2),
        (2, "gosub", "GoSub L", 3),
        (3, "label", "L", 5),
        (4, "assignment", "x = 1", 6),
        (5, "gosub_return", "Return", 7),
        (6, "gosub_resume", "GoSub continuation", 3),
        (7, "termination", "Exit Sub", 4),
    ]
    assert edges(graph) == [
        (0, 2, None),
        (2, 3, "GoSub enters L"),
        (3, 4, None),
        (4, 5, None),
        (5, 6, "Return resumes the most recent GoSub"),
        (6, 7, None),
        (7, 1, None),
    ]


def test_if_elseif_else_and_the_implicit_else():
    graph = graph_of(["If a Then", "x = 1", "ElseIf b Then", "y = 2", "Else", "z = 3", "End If"])
    assert edges(graph) == [
        (0, 2, None),
        (2, 3, "(a) = True"),
        (3, 4, None),
        (2, 5, "(a) = False"),
        (5, 6, "(b) = True"),
        (6, 7, None),
        (5, 8, "(b) = False"),
        (8, 9, None),
        (4, 1, None),
        (7, 1, None),
        (9, 1, None),
    ]
    assert [n["label"] for n in graph["nodes"] if n["kind"] == "branch"] == ["then_branch", "b", "Else"]

    single = graph_of(["If c Then x = 1"])
    [implicit_else] = [n for n in single["nodes"] if n["kind"] == "implicit_else"]
    assert implicit_else["label"] == "all conditions false"
    assert (2, implicit_else["id"], "(c) = False") in edges(single)


def test_select_case_test_chain():
    graph = graph_of(["Select Case x", "Case 1 To 5", "a = 1", "Case Is > 3, 7", "b = 2", "Case Else", "c = 3", "End Select"])
    by_id = {n["id"]: n for n in graph["nodes"]}
    tests = [n["label"] for n in graph["nodes"] if n["kind"] == "case_test"]
    assert tests == ["Case test: 1 To 5", "Case test: Is > 3", "Case test: 7"]
    assert all(n["line"] == 0 for n in graph["nodes"] if n["kind"] == "case")
    assert not any(n["kind"] == "no_case_match" for n in graph["nodes"])
    conditions = {e["condition"]: (by_id[e["from"]], by_id[e["to"]]) for e in graph["edges"] if e["condition"]}
    matched = conditions["Select Case (x) matches Case 1 To 5 [predicate: (x) >= (1) And (x) <= (5)]"]
    assert matched[1]["label"] == "Case body: 1 To 5"
    missed = conditions["Select Case (x) does not match Case Is > 3 [predicate: NOT ((x) > (3))]"]
    assert missed[1]["label"] == "Case test: 7"
    to_else = conditions["Select Case (x) does not match Case 7 [predicate: NOT ((x) = (7))]"]
    assert to_else[1]["label"] == "Case body: Else"


BOUNDS = "(((1) >= 0 And (1) <= (10)) Or ((1) < 0 And (1) >= (10)))"


def test_loop_conditions():
    conditions = [c for _, _, c in edges(graph_of(["For i = 1 To 10", "Next i"])) if c]
    assert conditions[:2] == [
        f"For initial bounds enter body [predicate: {BOUNDS} = True]",
        f"For initial bounds skip body [predicate: {BOUNDS} = False]",
    ]
    do_until = edges(graph_of(["Do Until done", "Loop"]))
    assert (2, 3, "condition false [predicate: (done) = False]") in do_until
    bare = graph_of(["Do", "Loop"])
    [test] = [n["id"] for n in bare["nodes"] if n["kind"] == "loop_test"]
    assert [c for f, _, c in edges(bare) if f == test] == ["next iteration"]


def test_exit_for_leaves_the_for_through_an_inner_do():
    graph = graph_of(["For i = 1 To 3", "Do", "Exit For", "Loop", "Next i"])
    [exit_for] = [n for n in graph["nodes"] if n["label"] == "Exit For"]
    assert [(t, c) for f, t, c in edges(graph) if f == exit_for["id"]] == [(5, None)]
    assert graph["nodes"][5]["kind"] == "loop_exit" and graph["complete"] is True


def test_on_goto_with_unresolved_targets():
    graph = graph_of(["On k GoTo 10, 20, 30"])
    assert nodes(graph)[2:] == [(2, "on_goto", "k", 3), (3, "on_jump_fallthrough", "on_goto continuation", 3)]
    assert (2, 3, "Integer(k) = 0 or Integer(k) > 3") in edges(graph)
    assert [c for f, t, c in edges(graph) if (f, t) == (2, 1)] == [
        f"Integer(k) = {k} selects destination {k}0; target unresolved" for k in (1, 2, 3)
    ]
    assert graph["complete"] is False


def test_goto_finds_a_label_with_leading_zeros():
    graph = graph_of(["GoTo 100", "x = 1", "00100:", "y = 2"])
    [label] = [n for n in graph["nodes"] if n["kind"] == "label"]
    assert label["label"] == "00100"
    assert (2, label["id"], None) in edges(graph)
    assert graph["complete"] is True


def test_return_without_gosub_is_reported():
    document = analyze(["x = 1", "Return"])
    [graph] = document["control_flow"]
    assert (3, 1, "Return without an active GoSub may raise error 3") in edges(graph)
    assert graph["complete"] is False
    assert [d for d in document["diagnostics"] if d["code"] == "VBA2123"] == [
        {
            "code": "VBA2123",
            "severity": "warning",
            "message": "Return may be reached without a matching active GoSub and raise runtime "
            "error 3; control-flow and path feasibility are not proven",
            "source": "Module1.bas",
            "line": 4,
            "column": 1,
        }
    ]


def test_undecided_conditional_compilation_leaves_the_graphs_incomplete():
    document = analyze(["x = 1"], header=["#If Win64 Then", "#End If"])
    assert [d["code"] for d in document["diagnostics"]] == ["VBA3001"]
    assert [g["complete"] for g in document["control_flow"]] == [False]


def test_redacted_graphs_keep_only_kinds():
    body = ["If a Then", "x = 1", "End If", "GoSub L", "Exit Sub", "L:", "Return"]
    full = graph_of(body)
    redacted = graph_of(body, include_source=False)
    assert (redacted["module"], redacted["procedure"]) == ("module_0", "procedure_0")
    assert [(n["id"], n["kind"], n["kind"], n["line"]) for n in full["nodes"]] == nodes(redacted)
    assert [(f, t) for f, t, _ in edges(full)] == [(f, t) for f, t, _ in edges(redacted)]
    kinds = {
        None: None,
        "(a) = True": "condition true",
        "(a) = False": "condition false",
        "GoSub enters L": "branch condition",
        "Return resumes the most recent GoSub": "branch condition",
    }
    assert [c for _, _, c in edges(redacted)] == [kinds[c] for _, _, c in edges(full)]
    assert "x = 1" in json.dumps(full) and "x = 1" not in json.dumps(redacted)
