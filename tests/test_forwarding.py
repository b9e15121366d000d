"""The last steps of name resolution: function results followed through
forwarding Functions to the caller's names, ByRef write-backs carried up the
call chain, and the note on modules with On Error handling."""

import json

import pytest

from vba_vantrel import _native


def analyze(units):
    return json.loads(_native.analyze_sources_json(units))


def unit(file_name, *lines):
    name = file_name.split(".")[0]
    return (file_name,
            f'Attribute VB_Name = "{name}"\r\n' + "".join(line + "\r\n" for line in lines))


def flows(document, transfer):
    return [f for f in document["data_flow_candidates"] if f["transfer"] == transfer]


FORWARDING = ["Function G(q)", "    G = q", "End Function",
              "Function F(p)", "    Dim t", "    t = G(p)", "    F = t", "End Function"]


@pytest.mark.parametrize("functions, inputs", [
    # F's local t receives G's result, which is G's parameter, which is F's p.
    (FORWARDING, ["a", "b"]),
    # F returns G's result directly.
    (["Function G(q)", "    G = q", "End Function",
      "Function F(p)", "    F = G(p)", "End Function"], ["a", "b"]),
    # Two levels of locals fed by calls.
    (["Function H(r)", "    H = r", "End Function",
      "Function G(q)", "    Dim s", "    s = H(q)", "    G = s", "End Function",
      "Function F(p)", "    Dim t", "    t = G(p)", "    F = t", "End Function"], ["a", "b"]),
    # t is written twice from different calls: it stays F's.
    (["Function G(q)", "    G = q", "End Function",
      "Function F(p, k)", "    Dim t", "    t = G(p)", "    If k Then t = G(k)", "    F = t",
      "End Function"], ["Module1.F.t"]),
])
def test_function_return_through_forwarding(functions, inputs):
    document = analyze([unit("Module1.bas", *functions, "Sub Main()", "    x = F(a + b)",
                             "End Sub")])
    [result] = [f for f in flows(document, "function_return_candidate") if f["target"] == "x"]
    assert (result["procedure"], result["inputs"], result["call_callee_procedure"]) == \
        ("Main", inputs, "F")


INC = ["Sub Inc(ByRef n As Long)", "    n = n + 1", "End Sub"]


def write_backs(document):
    return [(f["procedure"], f["target"], f["inputs"], f["call_callee_module"],
             f["call_callee_procedure"]) for f in flows(document, "byref_argument_write")]


def test_byref_write_back_through_a_caller():
    document = analyze([unit("Module1.bas", *INC, "Sub Outer(ByRef a)", "    Inc a", "End Sub",
                             "Sub Main()", "    Outer y", "    Inc x", "End Sub")])
    assert write_backs(document) == [
        ("Outer", "a", ["Inc", "n"], "Module1", "Inc"),
        ("Main", "x", ["Inc", "n"], "Module1", "Inc"),
        ("Main", "y", ["Outer", "a"], "Module1", "Outer"),
    ]
    # What the call chain adds comes after every other record.
    last = document["data_flow_candidates"][-1]
    assert (last["transfer"], last["target"], last["line"]) == ("byref_argument_write", "y", 9)
    [outer] = [c for c in document["calls"] if c["target"] == "Outer"]
    assert outer["line"] == last["line"]


@pytest.mark.parametrize("callee, call", [
    (["Sub Inc(ByVal n As Long)", "    n = n + 1", "End Sub"], "Inc x"),
    (INC, "Inc x + 1"),
    (["Sub Inc(ByRef n As Long)", "    Debug.Print n", "End Sub"], "Inc x"),
    (["Property Let Value(ByRef n)", "    n = 1", "End Property"], "Value = x"),
])
def test_no_byref_write_back(callee, call):
    outer = ["Sub Outer(ByRef a)", "    " + call.replace("x", "a"), "End Sub"]
    document = analyze([unit("Module1.bas", *callee, *outer, "Sub Main()", "    " + call,
                             "    Outer y", "End Sub")])
    assert write_backs(document) == []


@pytest.mark.parametrize("statement", ["Line Input #1, n", "Input #1, n"])
def test_file_read_writes_the_parameter(statement):
    document = analyze([unit("Lib.bas", "Public Sub ReadIt(ByRef n)", "    " + statement,
                             "End Sub"),
                        unit("Module1.bas", "Sub Main()", "    ReadIt x", "End Sub")])
    assert write_backs(document) == [("Main", "x", ["ReadIt", "n"], "Lib", "ReadIt")]


ON_ERROR_NOTE = {
    "code": "VBA2012",
    "severity": "warning",
    "message": "possible On Error transfers are over-approximated; statement faultability and "
    "host/runtime error outcomes are not proven",
    "line": 0,
    "column": 0,
}


@pytest.mark.parametrize("lines, notes", [
    (["Sub A()", "    If x Then", "        On Error Resume Next", "    End If", "End Sub"], 1),
    (["Sub A()", "    On Error Resume Next", "End Sub", "Sub B()", "    On Error GoTo 0",
      "End Sub", "Function C()", "    On Error GoTo Fail", "Fail:", "End Function"], 1),
    (["Sub A()", "    Resume Next", "End Sub"], 0),
])
def test_on_error_note(lines, notes):
    document = analyze([unit("Module1.bas", *lines), unit("Module2.bas", *lines)])
    found = [d for d in document["diagnostics"] if d["code"] == "VBA2012"]
    assert found == [dict(ON_ERROR_NOTE, source=source)
                     for source in ["Module1.bas", "Module2.bas"] for _ in range(notes)]
