"""Host operations, the IIf note and module-qualified members of source text,
and the Excel range and evaluation accesses of a workbook's project."""

import json

import pytest

import inspection_fixtures as fixtures
from vba_vantrel import _native


def analyze(units):
    return json.loads(_native.analyze_sources_json(units))


def module(name, *lines):
    return f'Attribute VB_Name = "{name}"\r\n' + "".join(line + "\r\n" for line in lines)


def class_module(name, *lines):
    return ("VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n"
            + module(name, *lines))


def sub(*body, header="Sub S()"):
    return [header, *("    " + line for line in body), "End Sub"]


def accesses(document, operation=None):
    return [(a["operation"], a["target"]) for a in document["data_access_candidates"]
            if operation in (None, a["operation"])]


def flows(document, transfer):
    return [f for f in document["data_flow_candidates"] if f["transfer"] == transfer]


def calls(document, target):
    return [c for c in document["calls"] if c["target"] == target]


def diagnostics(document, code):
    return [d["message"] for d in document["diagnostics"] if d["code"] == code]


def one_module(*lines):
    return analyze([("Module1.bas", module("Module1", *lines))])


@pytest.mark.parametrize("statement, operation, target", [
    ('x = Environ$("PATH")', "environment_read_candidate", "Environ$(PATH)"),
    ("Kill path", "filesystem_operation_candidate", "Kill path"),
    ('Shell "calc.exe"', "process_execution_candidate", 'Shell "calc.exe"'),
    ('Set o = CreateObject("WScript.Shell")', "automation_or_com_object_candidate",
     "CreateObject(WScript.Shell)"),
    ("x = Dir(p)", "filesystem_metadata_read_candidate", "Dir(p)"),
    ("ExecuteExcel4Macro m", "legacy_macro_execution_candidate", "ExecuteExcel4Macro m"),
])
def test_host_operation_table(statement, operation, target):
    document = one_module(*sub(statement))
    assert accesses(document) == [(operation, target)]
    record = document["data_access_candidates"][0]
    assert record["host_dependent"] is True
    assert (record["module"], record["procedure"], record["line"]) == ("Module1", "S", 3)


def test_shell_still_counts_when_the_project_has_a_shell():
    document = one_module("Sub Shell(c)", "End Sub", *sub('Shell "calc.exe"'))
    assert accesses(document) == [("process_execution_candidate", 'Shell "calc.exe"')]


def test_file_statements_record_their_flows():
    document = one_module(*sub("Input #1, a, b", "Write #1, a, a"))
    assert [op for op, _ in accesses(document)] == ["file_io_candidate", "file_io_candidate"]
    assert [(f["target"], f["inputs"]) for f in flows(document, "file_read_candidate")] == [
        ("a", ["file#1"]), ("b", ["file#1"])]
    assert [(f["target"], f["inputs"]) for f in flows(document, "file_write_candidate")] == [
        ("file#1", ["a", "a"])]


def test_iif_note():
    document = one_module(*sub("r = IIf(a, b, c)"))
    notes = [d for d in document["diagnostics"] if d["code"] == "VBA2010"]
    assert [(d["severity"], d["message"], d["line"]) for d in notes] == [
        ("note", "VBA IIf evaluates both result expressions; both operands are retained rather "
                 "than modeled as short-circuit branches", 3)]


def test_no_excel_accesses_without_the_excel_host():
    document = one_module(*sub('Range("A1").Value = 1', "y = [A1]"))
    assert accesses(document) == []


def test_qualified_private_procedure_from_another_module():
    document = analyze([
        ("Module1.bas", module("Module1", "Private Sub Proc()", "End Sub")),
        ("Module2.bas", module("Module2", *sub("Module1.Proc"))),
    ])
    assert [c["resolution"] for c in calls(document, "Proc")] == ["inaccessible_private_procedure"]
    assert diagnostics(document, "VBA2021") == [
        "qualified call to private procedure 'Proc' from another module is not accessible"]
    assert [r["resolution"] for r in document["references"] if r["name"] == "Proc"] == [
        "qualified_module_procedure_reference"]


def test_self_property_setter():
    document = analyze([("Widget.cls", class_module(
        "Widget", "Public Property Let Value(v)", "End Property", *sub("Me.Value = 3")))])
    [call] = calls(document, "Value")
    assert (call["resolution"], call["arguments"], call["argument_count"]) == (
        "resolved_self_property_setter", ["3"], 1)
    assert [r["resolution"] for r in document["references"]
            if r["name"] == "Value" and r["procedure"] == "S"] == [
        "resolved_self_property_write_reference"]


@pytest.mark.parametrize("module1, statement, target, resolution, arguments", [
    (["Public Property Let Item(i, v)", "End Property"], "Module1.Item(2) = x", "Item",
     "resolved_qualified_module_property_setter", ["2", "x"]),
    (["Public Function Total(Optional n)", "End Function"], "x = Module1.Total", "Total",
     "resolved_qualified_module_procedure", []),
])
def test_qualified_calls(module1, statement, target, resolution, arguments):
    document = analyze([("Module1.bas", module("Module1", *module1)),
                        ("Module2.bas", module("Module2", *sub(statement)))])
    assert [(c["resolution"], c["arguments"]) for c in calls(document, target)] == [
        (resolution, arguments)]


def test_qualified_module_symbol_is_no_call():
    document = analyze([("Module1.bas", module("Module1", "Public Counter As Long")),
                        ("Module2.bas", module("Module2", *sub("Module1.Counter = 5")))])
    assert calls(document, "Counter") == []
    assert [r["resolution"] for r in document["references"]
            if r["name"] == "Counter" and r["module"] == "Module2"] == [
        "resolved_qualified_module_symbol"]


def test_qualified_call_flows():
    document = analyze([
        ("Module1.bas", module("Module1", "Public Function F(a)", "F = a * 2", "End Function",
                               "Public Sub S(ByRef n As Long)", "n = n + 1", "End Sub")),
        ("Module2.bas", module("Module2", *sub("x = Module1.F(y + z)", "Module1.S x",
                                                header="Sub Caller()"))),
    ])
    [argument] = [f for f in flows(document, "procedure_argument_input_candidate")
                  if f["target"] == "Module1.F.a"]
    assert argument["inputs"] == ["y", "z"]
    [result] = flows(document, "function_return_candidate")
    assert (result["target"], result["inputs"]) == ("x", ["y", "z"])
    [write_back] = flows(document, "byref_argument_write")
    assert (write_back["target"], write_back["inputs"], write_back["call_callee_module"],
            write_back["call_callee_procedure"]) == ("x", ["S", "n"], "Module1", "S")


def excel_document(*body):
    project = fixtures.vba_project([{"name": "Module1", "stream": "Module1",
                                     "source": module("Module1", *sub(*body))}])
    return json.loads(_native.inspect_macro_file_json(project))["analysis"]


def test_excel_range_and_evaluation_accesses():
    document = excel_document('Range("A1").Value = 1', "x = Cells(1, 1)", "y = [A1]",
                              "z = Sheets![A2]")
    assert ("write_candidate", 'Range("A1").Value') in accesses(document)
    assert ("read_candidate", "Cells(1, 1)") in accesses(document)
    assert accesses(document, "excel_evaluate_candidate") == [("excel_evaluate_candidate", "[A1]")]
