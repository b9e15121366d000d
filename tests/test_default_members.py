"""Indexed and bang uses of class variables (default members, VBA2110 to
VBA2113) and CallByName calls (VBA2124, VBA2125) in "calls", "references",
"data_flow_candidates" and "diagnostics", for source text."""

import pytest

from source_units import analyze, unit


def main(*body, declarations=("Dim c As Class1",)):
    return unit("Module1.bas", "Sub Main()", *("    " + d for d in declarations),
                *("    " + line for line in body), "End Sub")


def default_member(*procedure, attribute=True):
    """A procedure of Class1 with the VB_UserMemId = 0 attribute after its
    header line."""
    name = procedure[0].split("(")[0].split()[-1]
    lines = [procedure[0]]
    if attribute:
        lines.append(f"Attribute {name}.VB_UserMemId = 0")
    return lines + list(procedure[1:])


GET_ITEM = default_member("Public Property Get Item(i)", "    Item = i", "End Property")


def calls(document, module="Module1"):
    return [c for c in document["calls"] if c["module"] == module]


def call_summaries(document):
    return [(c["target"], c["resolution"], c["arguments"], c["dispatch_candidates"])
            for c in calls(document)]


def codes(document, *wanted):
    return [(d["code"], d["severity"], d["message"]) for d in document["diagnostics"]
            if d["code"] in wanted]


def references(document, name, module="Module1"):
    return [r["resolution"] for r in document["references"]
            if r["module"] == module and r["name"] == name]


def flows(document, transfer):
    return [f for f in document["data_flow_candidates"] if f["transfer"] == transfer]


DEFAULT_CODES = ("VBA2110", "VBA2111", "VBA2112", "VBA2113")


def test_indexed_read_binds_the_default_member():
    document = analyze([unit("Class1.cls", *GET_ITEM), main("y = c(1)")])
    assert call_summaries(document) == [
        ("Item", "resolved_default_member_candidate", ["1"], ["Class1.Item"])]
    assert calls(document)[0]["argument_count"] == 1
    assert "default_member_receiver_reference" in references(document, "c")
    assert codes(document, *DEFAULT_CODES) == []


@pytest.mark.parametrize("class_lines, body, resolution, findings", [
    # No VB_UserMemId = 0: only attributes or a type library could tell.
    (default_member("Public Property Get Item(i)", "End Property", attribute=False), "y = c(1)",
     ("c", "unresolved_default_member_index", ["1"], []),
     [("VBA2110", "warning",
       "indexed class variable 'c' has no explicit in-project VB_UserMemId = 0 default member; "
       "source attributes or external type metadata may be missing")]),
    # A Private or Friend member with the attribute is no default member.
    (default_member("Friend Property Get Item(i)", "End Property"), "y = c(1)",
     ("c", "unresolved_default_member_index", ["1"], []),
     [("VBA2110", "warning",
       "indexed class variable 'c' has no explicit in-project VB_UserMemId = 0 default member; "
       "source attributes or external type metadata may be missing")]),
    # A Let target: the assigned value is the second argument, and only a
    # Property Get is there.
    (GET_ITEM, "c(1) = 5",
     ("Item", "invalid_default_member_argument_list", ["1", "5"], ["Class1.Item"]),
     [("VBA2111", "error",
       "indexed default member call on 'c' has no accessor compatible with 2 argument(s)")]),
    # A call statement cannot call a property.
    (GET_ITEM, "c(1)",
     ("Item", "invalid_default_member_argument_list", ["1"], ["Class1.Item"]),
     [("VBA2113", "error",
       "Call cannot invoke default property member(s) of 'c' as a Sub or Function")]),
    # A Function and a Property Get that both fit.
    (default_member("Public Function Value(k)", "End Function") +
     default_member("Public Property Get Item(i)", "End Property"), "y = c(1)",
     ("Value", "ambiguous_default_member_candidate", ["1"], ["Class1.Value", "Class1.Item"]),
     [("VBA2112", "warning",
       "indexed default member call on 'c' matches multiple members: Class1.Value, Class1.Item")]),
    # The Let accessor of an indexed assignment.
    (GET_ITEM + default_member("Public Property Let Item(i, v)", "End Property"), "c(1) = 5",
     ("Item", "resolved_default_member_candidate", ["1", "5"], ["Class1.Item"]), []),
    # A Set target takes the Property Set, not the Let.
    (default_member("Public Property Let Item(i, v)", "End Property") +
     default_member("Public Property Set Item(i, v)", "End Property"), 'Set c("k") = o',
     ("Item", "resolved_default_member_candidate", ['"k"', "o"], ["Class1.Item"]), []),
    (default_member("Public Property Let Item(i, v)", "End Property"), 'Set c("k") = o',
     ("Item", "invalid_default_member_argument_list", ['"k"', "o"], ["Class1.Item"]),
     [("VBA2111", "error",
       "indexed default member call on 'c' has no accessor compatible with 2 argument(s)")]),
])
def test_default_member_outcomes(class_lines, body, resolution, findings):
    document = analyze([unit("Class1.cls", *class_lines), main(body)])
    assert call_summaries(document) == [resolution]
    assert codes(document, *DEFAULT_CODES) == findings


def test_bang_access_is_a_new_call_with_the_key_as_a_string():
    document = analyze([unit("Class1.cls", *GET_ITEM), main("y = d!Key", declarations=(
        "Dim d As Class1",))])
    assert call_summaries(document) == [
        ("Item", "resolved_default_member_candidate", ['"Key"'], ["Class1.Item"])]
    # The fact spans d!Key, so d's own reference keeps its resolution.
    assert references(document, "d") == ["declared_symbol"]


@pytest.mark.parametrize("units", [
    [unit("Class1.cls", *GET_ITEM), main("y = x(1)", declarations=("Dim x(3) As Class1",))],
    [unit("Class1.cls", *GET_ITEM),
     unit("Module1.bas", "Sub Main(x() As Class1)", "    y = x(1)", "End Sub")],
    [unit("Class1.cls", *GET_ITEM), unit("Module2.bas", "Public x(3) As Class1"),
     main("y = x(1)", declarations=())],
    # A standard module is no object.
    [unit("Module2.bas", "Public Function Item(i)", "End Function"),
     main("y = Module2(1)", declarations=())],
    # A Function that returns a class is called, not indexed.
    [unit("Class1.cls", "Public Sub Run()", "End Sub"),
     unit("Module2.bas", "Public Function Make(n) As Class1", "End Function"),
     main("Set y = Make(1)", declarations=())],
    [unit("Class1.cls", "Public Sub Run()", "End Sub"),
     unit("Module1.bas", "Sub Main()", "    Set y = Make(1)", "End Sub",
          "Private Function Make(n) As Class1", "End Function")],
])
def test_uses_that_are_no_default_member_calls(units):
    document = analyze(units)
    assert [c for c in calls(document) if "default_member" in c["resolution"]] == []
    assert codes(document, *DEFAULT_CODES) == []


@pytest.mark.parametrize("parameter, argument, written", [
    ("ByRef n", "total", True),
    ("n", "total", True),
    ("ByVal n", "total", False),
    ("ByRef n", "total + 1", False),
])
def test_byref_write_back_through_the_default_member(parameter, argument, written):
    add = default_member(f"Public Sub Add({parameter})", "    n = 1", "End Sub")
    document = analyze([unit("Class1.cls", *add),
                        main(f"c({argument})", declarations=("Dim c As Class1", "Dim total"))])
    assert call_summaries(document)[0][1] == "resolved_default_member_candidate"
    write_backs = [(f["target"], f["inputs"], f["call_callee_module"], f["call_callee_procedure"])
                   for f in flows(document, "default_member_byref_write_candidate")]
    assert write_backs == ([("total", ["Add", "n"], "Class1", "Add")] if written else [])


def test_default_member_argument_inputs_and_result():
    document = analyze([unit("Class1.cls", *GET_ITEM),
                        main("y = c(k)", declarations=("Dim c As Class1", "Dim k", "Dim y"))])
    assert [(f["target"], f["inputs"]) for f in
            flows(document, "default_member_argument_input_candidate")] == [
        ("Class1.Item.i", ["k"])]
    assert [f["target"] for f in flows(document, "function_return_candidate")] == ["y"]


TOTAL_GET = ["Public Property Get Total()", "    Total = 1", "End Property"]
TOTAL_LET = ["Public Property Let Total(v)", "End Property"]


def callbyname_records(document):
    summary = [(c["target"], c["resolution"], c["dispatch_candidates"]) for c in calls(document)
               if c["target"] == "CallByName"]
    names = [(r["name"], r["resolution"]) for r in document["references"]
             if r["resolution"] == "callbyname_member_name_candidate"]
    return summary, names


@pytest.mark.parametrize("class_lines, call, resolution, candidates, findings", [
    (TOTAL_GET, 'x = CallByName(obj, "Total", VbGet)', "typed_late_bound_member_candidate",
     ["Class1.Total"], []),
    # The call type written as its number.
    (TOTAL_GET, 'x = CallByName(obj, "Total", 2)', "typed_late_bound_member_candidate",
     ["Class1.Total"], []),
    (TOTAL_GET, 'x = CallByName(obj, "Total", VbMethod)', "unresolved_typed_late_bound_member",
     [], [("VBA2125", "warning",
           "CallByName member 'Total' was not found among the accessible members of in-project "
           "type 'Class1'; a base type or runtime member may still exist")]),
    # No value for the Let.
    (TOTAL_LET, 'CallByName obj, "Total", VbLet', "late_bound_argument_shape_unresolved",
     ["Class1.Total"], [("VBA2124", "warning",
                         "CallByName arguments do not match the available in-project "
                         "signatures for 'Class1.Total'")]),
    (TOTAL_LET, 'CallByName obj, "Total", VbLet, 5', "typed_late_bound_member_candidate",
     ["Class1.Total"], []),
    # A Private member is not reachable.
    (["Private Property Get Total()", "End Property"], 'x = CallByName(obj, "Total", VbGet)',
     "unresolved_typed_late_bound_member", [],
     [("VBA2125", "warning",
       "CallByName member 'Total' was not found among the accessible members of in-project "
       "type 'Class1'; a base type or runtime member may still exist")]),
])
def test_callbyname_on_a_typed_receiver(class_lines, call, resolution, candidates, findings):
    document = analyze([unit("Class1.cls", *class_lines),
                        main(call, declarations=("Dim obj As Class1", "Dim x"))])
    assert callbyname_records(document) == (
        [("CallByName", resolution, candidates)],
        [("Total", "callbyname_member_name_candidate")])
    assert codes(document, "VBA2124", "VBA2125") == findings


def test_callbyname_result_flows_into_the_target():
    document = analyze([unit("Class1.cls", *TOTAL_GET),
                        main('x = CallByName(obj, "Total", VbGet)',
                             declarations=("Dim obj As Class1", "Dim x"))])
    assert [f["target"] for f in flows(document, "function_return_candidate")] == ["x"]


@pytest.mark.parametrize("call, names", [
    # A call type written as a string or held in a variable is not known.
    ('x = CallByName(obj, "Total", "2")', [("Total", "callbyname_member_name_candidate")]),
    ('x = CallByName(obj, "Total", kind)', [("Total", "callbyname_member_name_candidate")]),
    # A member name in a variable: only the dynamic call.
    ("x = CallByName(obj, name, VbGet)", []),
    # Named arguments among the first three: no typed look-up, no name.
    ('x = CallByName(Object:=obj, ProcName:="Total", CallType:=VbGet)', []),
])
def test_callbyname_left_dynamic(call, names):
    document = analyze([unit("Class1.cls", *TOTAL_GET),
                        main(call, declarations=("Dim obj As Class1", "Dim x", "Dim kind",
                                                 "Dim name"))])
    assert callbyname_records(document) == (
        [("CallByName", "dynamic_invocation_candidate", [])], names)
    assert codes(document, "VBA2124", "VBA2125") == []
