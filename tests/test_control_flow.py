"""The "control_flow" list of the analysis document: one graph per procedure
with its nodes and edges, the condition texts that later passes evaluate, the
fault, Resume and Return edges of error handling and the findings that only
the graph shows; and the "error_handling" list of On Error and Resume
statements."""

import json

from vba_vantrel import _native


def analyze(body, include_source=True, header=(), name="P"):
    """Module1 with the Attribute line 1, `Sub P()` line 2 and the body lines after it."""
    lines = ['Attribute VB_Name = "Module1"', *header, f"Sub {name}()", *body, "End Sub"]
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


FAULT_RESUME_NEXT = "possible fault; On Error Resume Next"
UNHANDLED = "possible unhandled error leaves this procedure"
HOST_TERMINATES = "possible unhandled error terminates host entry"


def error_record(operation, line, target=None, resolved=None):
    return {
        "module": "Module1",
        "procedure": "P",
        "operation": operation,
        "target": target,
        "target_resolved": resolved,
        "path_state_verified": False,
        "line": line,
    }


def codes(document, *wanted):
    found = [d for d in document["diagnostics"] if d["code"] in wanted]
    return [(d["code"], d["severity"], d["message"], d["line"]) for d in found]


def test_on_error_resume_next_adds_fault_edges_to_the_next_statement():
    document = analyze(["On Error Resume Next", "x = 1", "y = 2"])
    [graph] = document["control_flow"]
    assert graph["complete"] is False
    assert edges(graph) == [
        (0, 2, None),
        (2, 3, None),
        (3, 4, None),
        (4, 1, None),
        (3, 4, FAULT_RESUME_NEXT),
        (4, 1, FAULT_RESUME_NEXT),
    ]
    assert document["error_handling"] == [error_record("resume_next", 3)]


def test_on_error_goto_transfers_to_the_handler():
    document = analyze(["On Error GoTo Handler", "x = 1", "Exit Sub", "Handler:", "y = 2"])
    [graph] = document["control_flow"]
    assert edges(graph) == [
        (0, 2, None),
        (2, 3, None),
        (3, 4, None),
        (4, 1, None),
        (5, 6, None),
        (6, 1, None),
        (3, 5, "possible fault; transfer to handler handler"),
        (6, 1, UNHANDLED),
    ]
    assert document["error_handling"] == [error_record("goto_label", 3, "Handler", True)]
    assert codes(document, "VBA2041", "VBA2122") == []


def test_a_public_main_is_a_host_entry():
    main = graph_of(["x = 1"], name="Main")
    assert main["complete"] is False
    assert edges(main) == [(0, 2, None), (2, 1, None), (2, 1, UNHANDLED), (2, 1, HOST_TERMINATES)]
    plain = graph_of(["x = 1"])
    assert plain["complete"] is True
    assert edges(plain) == [(0, 2, None), (2, 1, None)]


def test_a_host_entry_under_resume_next_adds_each_fault_edge_once():
    # Both host states (invoked by the host or not) produce the same edge.
    main = graph_of(["On Error Resume Next", "x = 1"], name="Main")
    assert edges(main).count((3, 1, FAULT_RESUME_NEXT)) == 1


def test_a_return_in_a_host_entry_is_reported_once():
    document = analyze(["Return"], name="Main")
    assert [(d["code"], d["line"]) for d in document["diagnostics"]] == [("VBA2123", 3)]


def test_resume_without_an_active_error():
    document = analyze(["x = 1", "Resume Next"])
    [graph] = document["control_flow"]
    assert edges(graph) == [(0, 2, None), (2, 3, None), (2, 1, UNHANDLED), (3, 1, UNHANDLED)]
    assert codes(document, "VBA2122", "VBA2123") == [
        (
            "VBA2122",
            "warning",
            "Resume may be reached without an active error and raise runtime error 20; "
            "control-flow and fault-path feasibility are not proven",
            4,
        )
    ]


def test_on_error_forms_and_undefined_labels():
    document = analyze(
        [
            "On Error GoTo Missing",
            "x = 1",
            "On Error GoTo 0",
            "On Error GoTo -1",
            "On Error Resume",
            "10 y = 2",
            "Resume 10",
        ]
    )
    assert document["error_handling"] == [
        error_record("goto_label", 3, "Missing", False),
        error_record("disable", 5),
        error_record("clear_active_error", 6),
        error_record("unknown_policy", 7),
        error_record("resume_label", 9, "10", True),
    ]
    assert codes(document, "VBA2041") == [
        ("VBA2041", "error", "label 'Missing' referenced by goto_label is not defined in this procedure", 3)
    ]
    # The missing handler leaves the next fault unhandled.
    [graph] = document["control_flow"]
    assert (3, 1, UNHANDLED) in edges(graph)
    assert document["diagnostics"][-1]["code"] == "VBA2041"


def test_statements_in_blocks_and_labels_of_other_procedures():
    lines = [
        'Attribute VB_Name = "Module1"',
        "Sub P()",
        "If a Then",
        "  For i = 1 To 2",
        "    With x",
        "      On Error GoTo Fin",
        "    End With",
        "  Next",
        "End If",
        "Fin:",
        "End Sub",
        "Sub Q()",
        "  Resume Fin",
        "End Sub",
    ]
    document = json.loads(_native.analyze_sources_json([("Module1.bas", "\r\n".join(lines) + "\r\n")]))
    records = document["error_handling"]
    fields = ("procedure", "operation", "target", "target_resolved", "line")
    assert [tuple(r[f] for f in fields) for r in records] == [
        ("P", "goto_label", "Fin", True, 6),
        ("Q", "resume_label", "Fin", False, 13),
    ]


def test_redacted_error_handling_keeps_whether_the_label_resolved():
    document = analyze(["On Error GoTo Handler", "Handler:", "On Error GoTo"], include_source=False)
    fields = ("module", "procedure", "operation", "target", "target_resolved")
    assert [tuple(r[f] for f in fields) for r in document["error_handling"]] == [
        ("module_0", "procedure_0", "goto_label", None, True),
        ("module_0", "procedure_0", "unknown_policy", None, None),
    ]
