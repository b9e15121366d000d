"""Unqualified calls and RaiseEvent in "calls", with their findings, the
external API access in "data_access_candidates" and the argument, result,
write-back and event-handler flows in "data_flow_candidates", for source
text."""

import pytest

from source_units import analyze, unit


def calls(document, module=None):
    return [c for c in document["calls"] if module in (None, c["module"])]


def call_of(document, target, module=None):
    found = [c for c in calls(document, module) if c["target"] == target]
    assert len(found) == 1, found
    return found[0]


def diagnostics(document, code):
    return [(d["severity"], d["message"]) for d in document["diagnostics"] if d["code"] == code]


def flows(document, transfer):
    return [f for f in document["data_flow_candidates"] if f["transfer"] == transfer]


FOO = ["Public Sub Foo()", "End Sub"]
MAIN_CALLS_FOO = ["Sub Main()", "    Foo", "End Sub"]


@pytest.mark.parametrize("units, module, resolution", [
    ([unit("Module1.bas", *FOO, *MAIN_CALLS_FOO), unit("Module2.bas", *FOO)], "Module1",
     "resolved_project_procedure"),
    ([unit("Module1.bas", *FOO), unit("Module2.bas", *FOO), unit("Module3.bas", *MAIN_CALLS_FOO)],
     "Module3", "ambiguous_procedure_name"),
    ([unit("Module2.bas", *FOO), unit("Module3.bas", *MAIN_CALLS_FOO)], "Module3",
     "resolved_cross_module_procedure"),
])
def test_procedure_resolution(units, module, resolution):
    call = call_of(analyze(units), "Foo", module)
    assert call["resolution"] == resolution
    assert call["argument_count"] == 0


def test_call_record_keys():
    document = analyze([unit("Module1.bas", *FOO, *MAIN_CALLS_FOO)])
    assert document["calls"] == [{
        "module": "Module1", "procedure": "Main", "target": "Foo",
        "resolution": "resolved_project_procedure", "argument_count": 0, "arguments": [],
        "external_library": None, "external_alias": None, "dispatch_candidate_count": 0,
        "dispatch_candidates": [], "line": 5}]


def test_private_procedure_of_another_module():
    document = analyze([unit("Module1.bas", "Sub Main()", "    Refresh", "End Sub"),
                        unit("Module2.bas", "Private Sub Refresh()", "End Sub")])
    assert call_of(document, "Refresh")["resolution"] == "inaccessible_private_procedure"
    assert diagnostics(document, "VBA2021") == [
        ("warning", "call to private procedure 'Refresh' from another module is not accessible")]


def test_procedure_named_like_its_module():
    document = analyze([unit("Tools.bas", "Public Sub Tools()", "End Sub"),
                        unit("Module2.bas", "Sub Main()", "    Tools", "End Sub")])
    assert diagnostics(document, "VBA2138") == [
        ("error", "public procedure 'Tools' shares a project or module name and must be "
                  "qualified outside its defining module")]
    assert call_of(document, "Tools")["resolution"] == \
        "unqualified_procedure_requires_qualification"


GET_TICK_COUNT = 'Private Declare PtrSafe Function GetTickCount Lib "kernel32" () As Long'


def test_external_declaration():
    document = analyze([unit("Module1.bas", GET_TICK_COUNT, "Sub Main()",
                             "    t = GetTickCount()", "End Sub")])
    call = call_of(document, "GetTickCount")
    assert (call["resolution"], call["external_library"], call["external_alias"]) == \
        ("resolved_external_declaration", "kernel32", None)
    assert document["data_access_candidates"] == [{
        "module": "Module1", "procedure": "Main", "operation": "external_api_call_candidate",
        "target": "GetTickCount()", "host_dependent": True, "line": 4}]


def test_private_external_declaration_of_another_module():
    document = analyze([unit("Module1.bas", GET_TICK_COUNT),
                        unit("Module2.bas", "Sub Main()", "    t = GetTickCount()", "End Sub")])
    assert call_of(document, "GetTickCount")["resolution"] == \
        "inaccessible_private_external_declaration"
    assert diagnostics(document, "VBA2021") == [
        ("warning", "call to private external declaration 'GetTickCount' from another module "
                    "is not accessible")]


@pytest.mark.parametrize("callee, call, vba2022, argument_count", [
    ("Sub Foo(a, b, c)", "Call Foo(1, , 3)",
     [("error", "call to 'Foo' has invalid arguments: required positional parameter 'b' is "
                "omitted")], 3),
    ("Sub Foo(a)", "Foo 1, x:=2",
     [("warning", "call to 'Foo' has invalid arguments: unknown named argument 'x'")], 2),
    ("Sub Foo(a, b)", "Call Foo(a, b", [], None),
])
def test_argument_problems(callee, call, vba2022, argument_count):
    document = analyze([unit("Module1.bas", callee, "End Sub", "Sub Main()", "    " + call,
                             "End Sub")])
    assert diagnostics(document, "VBA2022") == vba2022
    assert diagnostics(document, "VBA2020") == []
    record = call_of(document, "Foo")
    assert record["argument_count"] == argument_count
    if argument_count is None:
        assert record["arguments"] == []


def test_host_names():
    document = analyze([unit("Module1.bas", "Sub Main()", '    MsgBox "hi"',
                             '    Range("A1").Select', "End Sub")])
    assert call_of(document, "MsgBox")["resolution"] == "intrinsic_or_host_function"
    assert call_of(document, "Range")["resolution"] == "unresolved_external_or_host_call"


INC = ["Sub S(ByRef n As Long)", "    n = n + 1", "End Sub"]


def test_byref_write_back():
    document = analyze([unit("Module1.bas", *INC, "Sub Main()", "    S x", "End Sub")])
    assert flows(document, "byref_argument_write") == [{
        "module": "Module1", "procedure": "Main", "target": "x", "inputs": ["S", "n"],
        "argument_slot_index": None, "value_expression": None,
        "transfer": "byref_argument_write", "call_callee_module": "Module1",
        "call_callee_procedure": "S", "line": 6}]
    document = analyze([unit("Module1.bas", *INC, "Sub Main()", "    S x + 1", "End Sub")])
    assert flows(document, "byref_argument_write") == []


def clock_and_watcher(raise_line, event="Public Event Tick(ByVal n As Long)",
                      handler=("Private Sub c_Tick(ByVal n As Long)",)):
    return analyze([
        unit("Clock.cls", event, "Sub Fire(k As Long)", "    " + raise_line, "End Sub"),
        unit("Watcher.cls", "Private WithEvents c As Clock", *handler, "End Sub"),
    ])


def test_raiseevent_dispatch():
    call = call_of(clock_and_watcher("RaiseEvent Tick(5)"), "Tick")
    assert (call["resolution"], call["arguments"], call["dispatch_candidates"],
            call["dispatch_candidate_count"]) == \
        ("event_dispatch_candidate", ["5"], ["Watcher.c_Tick"], 1)


@pytest.mark.parametrize("raise_line, target, resolution", [
    ("RaiseEvent Tick(n:=5)", "Tick", "invalid_event_argument_list"),
    ("RaiseEvent Missing(1)", "Missing", "unresolved_raiseevent_target"),
])
def test_raiseevent_without_dispatch(raise_line, target, resolution):
    call = call_of(clock_and_watcher(raise_line), target)
    assert (call["resolution"], call["dispatch_candidates"]) == (resolution, [])


def test_event_handler_flows():
    document = clock_and_watcher("RaiseEvent Tick(k)")
    assert [(f["target"], f["inputs"]) for f in flows(document, "event_handler_argument_candidate")] \
        == [("Watcher.c_Tick.n", ["k"])]
    document = clock_and_watcher("RaiseEvent Tick(k)", event="Public Event Tick(ByRef n As Long)",
                                 handler=("Private Sub c_Tick(ByRef n As Long)", "    n = 2"))
    assert [(f["module"], f["procedure"], f["target"], f["inputs"])
            for f in flows(document, "event_handler_byref_write_candidate")] == \
        [("Clock", "Fire", "k", ["c_Tick", "n"])]


def test_argument_input_and_function_return():
    document = analyze([unit("Module1.bas", "Function F(a)", "    F = a * 2", "End Function",
                             "Sub Main()", "    x = F(y + z)", "End Sub")])
    argument = flows(document, "procedure_argument_input_candidate")
    result = flows(document, "function_return_candidate")
    assert [(f["target"], f["inputs"]) for f in argument] == [("Module1.F.a", ["y", "z"])]
    assert [(f["target"], f["inputs"], f["call_callee_module"], f["call_callee_procedure"])
            for f in result] == [("x", ["y", "z"], "Module1", "F")]
    assert argument[0]["line"] == result[0]["line"] == 6
