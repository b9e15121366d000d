"""Members of typed object variables with their interface dispatch, and the
members no project module explains (with Excel's object model under the
Excel host)."""

import json

import pytest

import inspection_fixtures as fixtures
from vba_vantrel import _native


def module(name, *lines):
    return f'Attribute VB_Name = "{name}"\r\n' + "".join(line + "\r\n" for line in lines)


def class_module(name, *lines):
    return ("VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n"
            + module(name, *lines))


def sub(*body):
    return ["Sub S()", *("    " + line for line in body), "End Sub"]


def analyze(classes, *body):
    units = [(f"{name}.cls", class_module(name, *lines)) for name, lines in classes.items()]
    units.append(("Module1.bas", module("Module1", *sub(*body))))
    return json.loads(_native.analyze_sources_json(units))


def calls_of(document, target):
    return [(c["resolution"], c["arguments"], c["dispatch_candidates"])
            for c in document["calls"] if c["target"] == target]


def references_of(document, name):
    return [r["resolution"] for r in document["references"]
            if r["name"] == name and r["procedure"] is not None]


SHAPE = ["Public Sub Draw()", "End Sub", "Public Color As Long"]
IMPLEMENTS = ["Implements IShape"]
DRAW = ["Private Sub IShape_Draw()", "End Sub"]
LET_COLOR = ["Private Property Let IShape_Color(ByVal v As Long)", "End Property"]


@pytest.mark.parametrize("classes, body, member, calls, references", [
    ({"Class1": ["Public Sub Run(x)", "End Sub"]}, ["Dim c As Class1", "c.Run k"], "Run",
     [("resolved_typed_object_member", ["k"], [])], ["typed_object_member_call_reference"]),
    ({"Class1": ["Private Sub Run(x)", "End Sub"]}, ["Dim c As Class1", "c.Run k"], "Run",
     [("inaccessible_private_object_member", ["k"], [])], ["typed_object_member_call_reference"]),
    ({"IShape": SHAPE, "Circle": IMPLEMENTS + DRAW, "Square": IMPLEMENTS + DRAW},
     ["Dim s As IShape", "s.Draw"], "Draw",
     [("ambiguous_interface_dispatch_candidates", [],
       ["Circle.IShape_Draw", "Square.IShape_Draw"])],
     ["typed_object_member_call_reference"]),
    ({"IShape": SHAPE, "Circle": IMPLEMENTS + DRAW}, ["Dim s As IShape", "s.Draw"], "Draw",
     [("interface_dispatch_candidate", [], ["Circle.IShape_Draw"])],
     ["typed_object_member_call_reference"]),
    ({"IShape": SHAPE, "Circle": IMPLEMENTS + LET_COLOR, "Square": IMPLEMENTS + LET_COLOR},
     ["Dim s As IShape", "s.Color = 5"], "Color",
     [("ambiguous_interface_property_set_dispatch_candidates", ["5"],
       ["Circle.IShape_Color", "Square.IShape_Color"])],
     ["interface_property_write_reference"]),
    ({"IShape": SHAPE, "Circle": IMPLEMENTS + LET_COLOR}, ["Dim s As IShape", "x = s.Color"],
     "Color", [("incomplete_interface_property_get_dispatch", [], [])],
     ["interface_property_read_reference"]),
    ({"Class1": ["Public Count As Long"]}, ["Dim c As Class1", "n = c.Count"], "Count", [],
     ["resolved_typed_object_member"]),
    ({"Class1": ["Public Count As Long"]}, ["Dim c As Class1", "c.Count = 2"], "Count", [],
     ["resolved_typed_object_property_write_candidate"]),
    ({}, ["Dim obj As Object", "obj.DoWork 1, 2"], "DoWork",
     [("unresolved_member_call_candidate", ["1", "2"], [])],
     ["member_or_host_property_unresolved"]),
    ({}, ["Dim obj As Object", "x = obj.Value"], "Value", [],
     ["member_or_host_property_unresolved"]),
    ({}, ["Dim rs As Object", "x = rs!Name"], "Name", [], ["member_or_host_property_unresolved"]),
])
def test_member_records(classes, body, member, calls, references):
    document = analyze(classes, *body)
    assert calls_of(document, member) == calls
    assert references_of(document, member) == references


def test_typed_call_feeds_its_parameter():
    document = analyze({"Class1": ["Public Sub Run(x)", "End Sub"]}, "Dim c As Class1", "c.Run k")
    inputs = [(f["target"], f["inputs"]) for f in document["data_flow_candidates"]
              if f["transfer"] == "procedure_argument_input_candidate"]
    assert inputs == [("Class1.Run.x", ["k"])]


def test_private_member_through_an_object_is_reported():
    document = analyze({"Class1": ["Private Sub Run(x)", "End Sub"]}, "Dim c As Class1", "c.Run k")
    assert [d["message"] for d in document["diagnostics"] if d["code"] == "VBA2021"] == [
        "call to private member 'Run' through an object reference is not accessible"]


def test_interface_property_read_counts_no_arguments():
    document = analyze({"IShape": SHAPE, "Circle": IMPLEMENTS + LET_COLOR},
                       "Dim s As IShape", "x = s.Color")
    [read] = [c for c in document["calls"] if c["target"] == "Color"]
    assert read["argument_count"] == 0


def test_excel_members_in_the_order_they_are_recorded():
    project = fixtures.vba_project([{
        "name": "Module1", "stream": "Module1",
        "source": module("Module1", *sub("Dim ws As Worksheet", "ws.Range(r).Value = 5"))}])
    document = json.loads(_native.inspect_macro_file_json(project))["analysis"]
    assert calls_of(document, "Range") == [("unresolved_member_call_candidate", ["r"], []),
                                           ("excel_object_model_call_candidate", ["r"], [])]
    assert calls_of(document, "Value") == []
    assert references_of(document, "Range") == ["excel_object_model_member_candidate"]
    assert references_of(document, "Value") == ["excel_object_model_member_candidate"]
    writes = [(a["target"], a["line"]) for a in document["data_access_candidates"]
              if a["operation"] == "write_candidate"]
    assert writes == [("ws.Range(r).Value", 4), ("ws.Range(r).Value", 4)]


def test_no_excel_records_without_the_excel_host():
    document = analyze({}, "Dim ws As Worksheet", "ws.Range(r).Value = 5")
    assert calls_of(document, "Range") == [("unresolved_member_call_candidate", ["r"], [])]
    assert references_of(document, "Value") == ["member_or_host_property_unresolved"]
    assert document["data_access_candidates"] == []
