"""Patterns of real, compiling code that must give no false call, write or
finding: a Function's own result inside a Call, assignments after Then and
Else, comparisons inside arguments, parameterless functions indexed without
a qualifier, procedures in undecided #If alternatives and members written
with a leading dot after a keyword."""

import pytest

from source_units import analyze, unit


def line_of(source_unit, text, nth=0):
    """The number of the nth line of a unit that holds `text`, counted as the
    records count lines."""
    lines = [number for number, line in enumerate(source_unit[1].split("\r\n"), 1)
             if text in line]
    return lines[nth]


def calls_on(document, line, target=None):
    return [(c["target"], c["resolution"], c["arguments"]) for c in document["calls"]
            if c["line"] == line and target in (None, c["target"])]


def codes(document, *wanted):
    return [(d["code"], d["message"]) for d in document["diagnostics"] if d["code"] in wanted]


CALL_FINDINGS = ("VBA2020", "VBA2022", "VBA2135")


def procedure(header, *body, end="End Sub"):
    return [header, *("    " + line for line in body), end]


OWN_RESULT_CASES = [
    ("Call CopyV(F, q)", [("CopyV", "resolved_project_procedure", ["F", "q"])]),
    ("CopyV F, q", [("CopyV", "resolved_project_procedure", ["F", "q"])]),
    ("Call F.Add(q)", [("Add", "unresolved_member_call_candidate", ["q"])]),
    ("Call F(q)", [("F", "resolved_project_procedure", ["q"])]),  # a recursive call
]


@pytest.mark.parametrize("statement, expected", OWN_RESULT_CASES)
def test_own_result_inside_call_is_no_call(statement, expected):
    module = unit("Module1.bas", *procedure("Sub CopyV(a, b)"),
                  *procedure("Function F(q) As Variant", "Set F = New Collection", statement,
                             end="End Function"))
    document = analyze([module])
    assert calls_on(document, line_of(module, statement)) == expected
    assert codes(document, *CALL_FINDINGS) == []


COOKIE = unit(
    "Cookie.cls", "Private n As String", "Private s As Long",
    *procedure("Public Property Get Name() As String", "Name = n", end="End Property"),
    *procedure("Public Property Let Name(v As String)", "n = v", end="End Property"),
    *procedure("Public Property Get Size() As Long", "Size = s", end="End Property"),
    *procedure("Public Property Let Size(v As Long)", "s = v", end="End Property"))
SIZES = unit(
    "Sizes.bas", "Private s As Long",
    *procedure("Public Property Get Size() As Long", "Size = s", end="End Property"),
    *procedure("Public Property Let Size(v As Long)", "s = v", end="End Property"))

READ_SIZE = ("Size", "resolved_typed_object_member", [])
SET_SIZE = "resolved_typed_object_property_setter"


ASSIGNMENT_CASES = [
    # A comparison inside another call's arguments reads the property.
    ('Debug.Assert ck.Name = "x"', [("Assert", "unresolved_member_call_candidate",
                                      ['ck.Name = "x"']),
                                     ("Name", "resolved_typed_object_member", [])]),
    ("Debug.Print ck.Size = 5", [("Print", "unresolved_member_call_candidate", ["ck.Size = 5"]),
                                 READ_SIZE]),
    ("MsgBox ck.Size = 5", [("MsgBox", "intrinsic_or_host_function", ["ck.Size = 5"]),
                            READ_SIZE]),
    ('Debug.Assert Sizes.Size = "x"', [("Assert", "unresolved_member_call_candidate",
                                        ['Sizes.Size = "x"']),
                                       ("Size", "resolved_qualified_module_procedure", [])]),
    ("If ck.Size = 5 Then Beep", [READ_SIZE, ("Beep", "unresolved_external_or_host_call", [])]),
    # The member that opens the statement, also after Then and Else, is set.
    ("ck.Size = 6", [("Size", SET_SIZE, ["6"])]),
    ("If c Then ck.Size = c Else ck.Size = 1", [("Size", SET_SIZE, ["c"]),
                                                ("Size", SET_SIZE, ["1"])]),
    ("If ck.Size = 5 Then ck.Size = 7", [READ_SIZE, ("Size", SET_SIZE, ["7"])]),
]


@pytest.mark.parametrize("statement, expected", ASSIGNMENT_CASES)
def test_assignment_is_the_statement_target_only(statement, expected):
    module = unit("Module1.bas", *procedure("Sub T(c)", "Dim ck As Cookie", statement))
    document = analyze([COOKIE, SIZES, module])
    assert calls_on(document, line_of(module, statement)) == expected
    sets = sum(1 for call in expected if call[1] == SET_SIZE)
    writes = [r for r in document["references"] if r["resolution"].endswith("write_reference")]
    assert len(writes) == sets
    assert codes(document, *CALL_FINDINGS) == []


@pytest.mark.parametrize("statement", ["If c <> 0 Then Wait = c",
                                       "If c Then Wait = c Else Wait = 1"])
def test_assignment_after_then_or_else_is_no_call(statement):
    module = unit("Class1.cls", "Private m As Long",
                  *procedure("Property Let Wait(ByVal v As Long)", "m = v", end="End Property"),
                  *procedure("Property Get Wait() As Long", "Wait = m", end="End Property"),
                  *procedure("Sub S(c)", statement))
    document = analyze([module])
    line = line_of(module, statement)
    assert calls_on(document, line) == []
    assert codes(document, *CALL_FINDINGS) == []
    waits = [r["resolution"] for r in document["references"]
             if r["line"] == line and r["name"] == "Wait"]
    assert waits == ["resolved_module_procedure"] * statement.count("Wait =")


def test_function_result_after_then():
    document = analyze([unit(
        "Module1.bas", *procedure("Function F(c) As Long", "If c Then F = 1 Else F = 2",
                                  end="End Function"))])
    assert document["calls"] == []
    assert [r["resolution"] for r in document["references"] if r["name"] == "F"] == [
        "function_result_assignment"] * 2


@pytest.mark.parametrize("file_name, getter, statement, call", [
    ("Module1.bas", procedure("Public Function Protocols() As Variant", "Protocols = Array(1, 2)",
                              end="End Function"),
     "y = Protocols(0)", ("Protocols", "resolved_project_procedure", ["0"])),
    ("Class1.cls", procedure("Property Get Items() As Collection", end="End Property"),
     "x = Items(1)", ("Items", "resolved_project_procedure", ["1"])),
])
def test_parameterless_function_indexed_without_qualifier(file_name, getter, statement, call):
    # The arguments index the result: the call binds none of them.
    module = unit(file_name, *getter, *procedure("Sub T()", statement))
    document = analyze([module])
    assert calls_on(document, line_of(module, statement), call[0]) == [call]
    assert codes(document, *CALL_FINDINGS) == []


SPLIT_HEADER = unit(
    "Module1.bas", "#If Win64 Then", "Public Function M(ByVal a As LongLong) As Long", "#Else",
    "Public Function M(ByVal a As Long) As Long", "#End If", "    M = a", "End Function",
    *procedure("Sub T()", "#If Win64 Then", "x = M(1^)", "#Else", "x = M(1&)", "#End If"))


def test_header_split_by_if_binds_from_every_branch():
    document = analyze([SPLIT_HEADER])
    lines = [line_of(SPLIT_HEADER, "x = M("), line_of(SPLIT_HEADER, "x = M(", 1)]
    assert calls_on(document, lines[0], "M") + calls_on(document, lines[1], "M") == [
        ("M", "resolved_project_procedure", ["1^"]), ("M", "resolved_project_procedure", ["1&"])]
    results = [f["line"] for f in document["data_flow_candidates"]
               if f["transfer"] == "function_return_candidate"]
    assert results == lines


def alternatives(second_header):
    return unit("Module1.bas", "#If Mac Then", "Public Sub P(ByVal a As Long)", "End Sub",
                "#Else", second_header, "End Sub", "#End If")


@pytest.mark.parametrize("second_header, resolution", [
    ("Public Sub P()", "ambiguous_procedure_name"),  # which one binds is not known
    ("Public Sub P(ByVal a As Long)", "resolved_cross_module_procedure"),
])
def test_procedures_in_undecided_alternatives(second_header, resolution):
    document = analyze([alternatives(second_header),
                        unit("Module2.bas", *procedure("Sub T()", "P 1"))])
    assert [(c["target"], c["resolution"], c["arguments"]) for c in document["calls"]] == [
        ("P", resolution, ["1"])]
    assert codes(document, *CALL_FINDINGS) == []


def test_member_after_a_keyword_has_a_leading_dot():
    document = analyze([unit("Module1.bas", *procedure(
        "Sub T(c)", "With c", "    With .Child", "        Call .Run", "        x = .Total",
        "    End With", "End With"))])
    assert document["calls"] == []
    assert [(r["name"], r["resolution"]) for r in document["references"]
            if r["name"] in ("Child", "Run", "Total")] == [
        ("Child", "member_or_host_property_unresolved"),
        ("Run", "member_or_host_property_unresolved"),
        ("Total", "member_or_host_property_unresolved")]
