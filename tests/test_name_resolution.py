"""Bare names, labels and TypeOf facts in "references" and "type_facts", and
the write, read and file data flows in "data_flow_candidates", for source
text."""

import json

import pytest

from vba_vantrel import _native


def analyze(units):
    return json.loads(_native.analyze_sources_json(units))


def module(name, *lines):
    return f'Attribute VB_Name = "{name}"\r\n' + "".join(line + "\r\n" for line in lines)


def sub(*body, header="Sub S()", end="End Sub"):
    return [header, *("    " + line for line in body), end]


def resolutions(document, name, module=None):
    return [r["resolution"] for r in document["references"]
            if r["name"] == name and module in (None, r["module"])]


def diagnostics(document, code):
    return [d["message"] for d in document["diagnostics"] if d["code"] == code]


def flows(document, transfer):
    return [f for f in document["data_flow_candidates"] if f["transfer"] == transfer]


def one_module(*lines, name="Module1"):
    return analyze([(f"{name}.bas", module(name, *lines))])


def test_unresolved_name_under_option_explicit():
    document = one_module("Option Explicit", *sub("x = 5"))
    assert diagnostics(document, "VBA2030") == [
        "'x' is unresolved under Option Explicit; its implicit type candidate would be "
        "Variant, but a referenced or host-provided symbol may still exist"]
    assert {"module": "Module1", "procedure": "S", "name": "x",
            "resolution": "unresolved_name_or_implicit_variant", "implicit_type": "Variant",
            "line": 4} in document["references"]
    assert {"module": "Module1", "procedure": "S", "target": "x", "inputs": [],
            "argument_slot_index": None, "value_expression": "5", "transfer": "assignment",
            "call_callee_module": None, "call_callee_procedure": None,
            "line": 4} in document["data_flow_candidates"]


@pytest.mark.parametrize("lines, name, implicit_type, message", [
    (["Option Explicit", "DefLng A-Z", *sub("x = 5")], "x", "Long",
     "'x' is unresolved under Option Explicit; its implicit type candidate would be Long, "
     "but a referenced or host-provided symbol may still exist"),
    (["Option Explicit", *sub("x$ = 5")], "x$", None,
     "'x$' is unresolved under Option Explicit; a referenced or host-provided symbol may "
     "still exist"),
    ([*sub("x = 5")], "x", "Variant", None),
])
def test_implicit_type_and_message(lines, name, implicit_type, message):
    document = one_module(*lines)
    records = [r for r in document["references"] if r["name"] == name]
    assert [(r["resolution"], r["implicit_type"]) for r in records] == [
        ("unresolved_name_or_implicit_variant", implicit_type)]
    assert diagnostics(document, "VBA2030") == ([message] if message else [])


def test_ambiguous_public_symbol():
    document = analyze([
        ("Module1.bas", module("Module1", "Public X As Long")),
        ("Module2.bas", module("Module2", "Public X As Long")),
        ("Module3.bas", module("Module3", *sub("y = X"))),
    ])
    assert diagnostics(document, "VBA2031") == [
        "unqualified name 'X' matches multiple public module-level symbols: Module1, Module2"]
    assert resolutions(document, "X", "Module3") == ["ambiguous_public_project_symbol"]
    assert [d["severity"] for d in document["diagnostics"] if d["code"] == "VBA2031"] == ["error"]


@pytest.mark.parametrize("body, name, expected", [
    (["x = True", "y = False", "Set o = Nothing", "Set p = Me"], "True", []),
    (["Set o = Nothing"], "Nothing", []),
    (["x = Null"], "Null", ["intrinsic_constant"]),
    (["x = Empty"], "Empty", ["intrinsic_constant"]),
    (["s = a & vbCrLf"], "vbCrLf", ["intrinsic_constant"]),
    (["GoTo Handler"], "Handler", ["unresolved_label"]),
    (["GoTo Handler", "Handler:", "Exit Sub"], "Handler", ["resolved_local_label"]),
    (["n = Len(s)"], "n", ["unresolved_name_or_implicit_variant"]),
    (["Dim n As Long", "n = 1", "Debug.Print n"], "n", ["declared_symbol", "declared_symbol"]),
])
def test_bare_name_resolutions(body, name, expected):
    document = one_module(*sub(*body))
    assert resolutions(document, name) == expected


def test_module_qualifier_and_function_result():
    document = analyze([
        ("Module1.bas", module("Module1", "Public Sub Proc()", "End Sub")),
        ("Module2.bas", module("Module2", *sub("Module1.Proc"),
                               *sub("F = 1", "Set F = x", header="Function F()",
                                    end="End Function"))),
    ])
    assert resolutions(document, "Module1") == ["resolved_standard_module_qualifier"]
    assert resolutions(document, "F") == ["function_result_assignment"] * 2


def test_property_pair_keeps_its_own_locals_and_labels():
    # The Property Get comes first, its Property Let second: the Let's empty
    # tables do not hide the Get's local and label, and the Get's name is the
    # function result even after a Let of the same name.
    document = one_module(
        "Option Explicit",
        "Property Get P() As Long",
        "    Dim tmp As Long",
        "    On Error GoTo ErrH",
        "    tmp = 1",
        "    P = tmp",
        "ErrH:",
        "End Property",
        "Property Let P(ByVal v As Long)",
        "End Property",
        "Property Let Q(ByVal v As Long)",
        "End Property",
        "Property Get Q() As Long",
        "    Q = 1",
        "End Property")
    assert diagnostics(document, "VBA2030") == []
    assert resolutions(document, "tmp") == ["declared_symbol", "declared_symbol"]
    assert resolutions(document, "ErrH") == ["resolved_local_label"]
    assert resolutions(document, "P") == ["function_result_assignment"]
    assert resolutions(document, "Q") == ["function_result_assignment"]


def typeof_facts(document):
    return [f for f in document["type_facts"]
            if f["status"] not in ("compatible", "variant_or_host_dependent")]


def test_typeof_facts_follow_assignment_facts():
    document = one_module(*sub("Dim n As Long", "If TypeOf n Is Collection Then", "End If",
                               "n = 1"))
    facts = document["type_facts"]
    assert facts[-1] == {"module": "Module1", "procedure": "S", "target": "n",
                         "target_type": "Collection", "value_type": "Long",
                         "status": "invalid_non_object_operand", "line": 4}
    # The Let-assignment fact of n = 1 (line 6) comes first.
    assert facts[0]["line"] == 6
    assert resolutions(document, "Collection") == ["unresolved_typeof_type_reference"]


@pytest.mark.parametrize("declaration, test, status", [
    ("", "TypeOf Nothing Is Collection", "runtime_error_91_candidate"),
    ("", "TypeOf (Nothing) Is Collection", "runtime_error_91_candidate"),
    ("Dim d As Dog", "TypeOf d Is Animal", "implemented_interface_candidate"),
    ("Dim d As Dog", "TypeOf d Is Object", "object_supertype_candidate"),
    ("Dim c As Class1", "TypeOf c Is EXCEL.Class1", "same_declared_type_candidate"),
    ("Dim c As Class1", "TypeOf c Is Class1", "same_declared_type_candidate"),
    ("Dim v As Variant", "TypeOf v Is Dog", "runtime_type_check_required"),
])
def test_typeof_statuses(declaration, test, status):
    document = analyze([
        ("Animal.cls", module("Animal", "Public Sub Speak()", "End Sub")),
        ("Dog.cls", module("Dog", "Implements Animal", "Private Sub Animal_Speak()", "End Sub")),
        ("Class1.cls", module("Class1")),
        ("Module1.bas", module("Module1", *sub(declaration, f"If {test} Then", "End If"))),
    ])
    statuses = [f["status"] for f in document["type_facts"] if f["target_type"] is not None
                and f["line"] == 4 and f["module"] == "Module1"]
    assert statuses == [status]


@pytest.mark.parametrize("lines, expected", [
    (["Const K = 10"], [(None, "K", [], "constant_initializer")]),
    (sub("Const Total As Long = Count * Len(Name$) + count"),
     [("S", "Total", ["Count", "Name$"], "constant_initializer")]),
    (sub("arr(i + 1) = 5"), [("S", "arr( i + 1)", [], "assignment")]),
    (sub("d!Key = v"), [("S", "d!Key", ["v"], "assignment")]),
    (sub("Let x = y + 1"), [("S", "x", ["y"], "assignment")]),
    (sub("Set ws = Worksheets(1)"), [("S", "ws", ["Worksheets"], "object_assignment")]),
    (sub("For i = 1 To 10", "Next i"), [("S", "i", [], "loop_control_write_candidate")]),
    (sub("For Each c In coll", "Next"), [("S", "c", [], "loop_control_write_candidate")]),
    (sub("ReDim Preserve a(10), b(5)"),
     [("S", "a", [], "redim_preserve_array_write_candidate"),
      ("S", "b", [], "redim_preserve_array_write_candidate")]),
    (sub("ReDim a(10)"), [("S", "a", [], "redim_array_write_candidate")]),
    (sub("Erase a, b"), [("S", "a", [], "erase_array_write_candidate"),
                         ("S", "b", [], "erase_array_write_candidate")]),
])
def test_writes(lines, expected):
    document = one_module(*lines)
    writes = [(f["procedure"], f["target"], f["inputs"], f["transfer"])
              for f in document["data_flow_candidates"]
              if f["transfer"] != "expression_read_candidate"]
    assert writes == expected


def test_object_assignment_value():
    document = one_module(*sub("Set ws = Worksheets(1)"))
    assert [f["value_expression"] for f in flows(document, "object_assignment")] == [
        "Worksheets(1)"]


@pytest.mark.parametrize("body, expected", [
    (["If x > 0 Then", "End If"], [["x"]]),
    (["If Len(s) = 0 Then", "End If"], [["s"]]),
    (["If G(1) > 0 Then", "End If"], []),
    (["Select Case v", "Case 1 To n", "End Select"], [["v"], ["n"]]),
])
def test_condition_reads(body, expected):
    document = one_module(*sub(*body), "Sub G(ByVal k As Long)", "End Sub")
    reads = flows(document, "expression_read_candidate")
    assert [f["inputs"] for f in reads] == expected
    assert all(f["target"] == "expression_read_candidate" for f in reads)


@pytest.mark.parametrize("lines, expected", [
    # a Function's result variable is read; a local array element is read
    (sub("If F > 0 Then", "End If", header="Function F()", end="End Function"), [["F"]]),
    (sub("Dim a(3) As Long", "If a(1) > 0 Then", "End If"), [["a"]]),
    (sub("If vbCr = c Then", "End If"), [["c"]]),
    (sub("Do While Not done And n < Limit", "Loop"), [["done", "n", "Limit"]]),
    (sub("For i = lo To hi Step s", "Next"), [["lo"], ["hi"], ["s"]]),
    (sub("If Total > 0 Or total$ < 9 Then", "End If"), [["Total"]]),
])
def test_more_condition_reads(lines, expected):
    document = one_module(*lines)
    assert [f["inputs"] for f in flows(document, "expression_read_candidate")] == expected


def test_predeclared_module_is_read():
    units = [("Sheet1.cls", module("Sheet1", "Attribute VB_PredeclaredId = True")),
             ("Class1.cls", module("Class1")),
             ("Module1.bas", module("Module1", *sub("If Sheet1.Visible Then", "End If",
                                                    "If Class1.Visible Then", "End If")))]
    document = analyze(units)
    assert [f["inputs"] for f in flows(document, "expression_read_candidate")] == [["Sheet1"]]


def test_get_statement():
    document = one_module(*sub("Get #1, , rec", "If True Then Get #1, , other"))
    assert [(a["operation"], a["line"]) for a in document["data_access_candidates"]] == [
        ("file_io_candidate", 3)]
    assert [(f["target"], f["inputs"]) for f in flows(document, "file_read_candidate")] == [
        ("rec", ["file#1"])]
    assert resolutions(document, "Get") == ["vba_file_io_statement"]


def test_row_two_records_precede_the_token_pass():
    document = analyze([
        ("Module1.bas", module("Module1", *sub("Get #1, , rec"))),
        ("Module2.bas", module("Module2", *sub("x = 1", "If x > 0 Then", "End If"))),
    ])
    transfers = [f["transfer"] for f in document["data_flow_candidates"]]
    assert transfers == ["assignment", "expression_read_candidate", "file_read_candidate"]


# Code Office compiles under Option Explicit: no name is reported unresolved.
@pytest.mark.parametrize("lines", [
    # a label definition, its GoTo and Resume
    sub("On Error GoTo ErrH", "Exit Sub", "ErrH:", "Resume Next"),
    # the parameters of a Declare and of an Event
    ['Private Declare PtrSafe Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" '
     '(Destination As Any, Source As Any, ByVal Length As LongPtr)',
     "Public Event Changed(ByVal amount As Long)"],
    # the fields of a Type, and an Enum qualifying its member
    ["Private Type Pair", "    lowpart As Long", "    parts(1 To 2) As Long", "End Type",
     "Private Enum Colors", "    Red", "End Enum",
     *sub("Dim c As Long", "c = Colors.Red")],
    # TypeOf, AddressOf, LSet and the words of an Open statement
    sub("Dim o As Object, p As LongPtr, a As String, b As String",
        "If TypeOf o Is Collection Then p = 0", "LSet a = b",
        'Open "x.bin" For Binary Access Read Write Lock Write As #1'),
    # a class after New, a VBA library object, function and constant
    sub("Dim c As Collection, s As String", "Set c = New Collection", "Debug.Print VBA.Len(s)",
        "s = StrConv(s, vbFromUnicode)"),
    # a Declare used as a value, and a call after Then
    ['Private Declare PtrSafe Function GetACP Lib "kernel32" () As Long',
     *sub("Dim n As Long", "n = GetACP", "If n = 0 Then Beep")],
])
def test_compiled_code_has_no_unresolved_names(lines):
    document = one_module("Option Explicit", *lines)
    assert diagnostics(document, "VBA2030") == []


def test_host_and_form_names():
    # A form's controls and the host's Application are declared elsewhere;
    # an undeclared variable is still reported.
    document = analyze([
        ("Form1.frm", module("Form1", "Option Explicit", *sub('txtName = ""'))),
        ("Module1.bas", module("Module1", "Option Explicit", *sub("n = Application"))),
    ])
    assert [(d["source"], d["message"].split("'")[1]) for d in document["diagnostics"]
            if d["code"] == "VBA2030"] == [("Module1.bas", "n")]


def test_one_module_with_two_alternatives_is_no_ambiguity():
    # Both branches of an undecided #If declare the same constant in one
    # module: one symbol, no VBA2031.
    document = analyze([
        ("Module1.bas", module("Module1", "#If Undecided Then", "Public Const K = 1", "#Else",
                               "Public Const K = 2", "#End If")),
        ("Module2.bas", module("Module2", *sub("y = K"))),
    ])
    assert diagnostics(document, "VBA2031") == []
    assert resolutions(document, "K", "Module2") == ["resolved_public_project_symbol"]


def test_raiseevent_takes_the_call_path():
    document = analyze([("Class1.cls", module("Class1", "Option Explicit", "Public Event Done()",
                                              *sub("RaiseEvent Done")))])
    assert resolutions(document, "Done") == []
    assert diagnostics(document, "VBA2030") == []
