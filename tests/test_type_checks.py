"""The type-check phase in the analysis document: one "type_facts" entry per
assignment, and the Set, loop and built-in call, With and Let-coercion
findings in that order."""

import json

import pytest

from vba_vantrel import _native


def analyze(body, include_source=True, header=(), extra_units=()):
    """Module1 with `Sub S()` on line 1 and the body lines after it."""
    lines = [*header, "Sub S()", *body, "End Sub"]
    units = [("Module1.bas", "\r\n".join(lines) + "\r\n"), *extra_units]
    return json.loads(_native.analyze_sources_json(units, include_source))


def findings(document):
    return [(d["code"], d["severity"], d["message"]) for d in document["diagnostics"]]


LET_BODY = ["Dim i As Integer", "i = Null", "x = Nothing", "Dim n As Integer", 'n = "abc"']


def test_type_facts_in_statement_order():
    facts = analyze(LET_BODY)["type_facts"]
    assert facts == [
        {"module": "Module1", "procedure": "S", "target": "i", "target_type": "Integer",
         "value_type": "Variant", "status": "null_let_coercion_runtime_error_94", "line": 3},
        {"module": "Module1", "procedure": "S", "target": "x", "target_type": None,
         "value_type": "Object", "status": "nothing_let_coercion_runtime_error", "line": 4},
        {"module": "Module1", "procedure": "S", "target": "n", "target_type": "Integer",
         "value_type": "String", "status": "string_literal_numeric_coercion_runtime_error_13",
         "line": 6},
    ]


def test_let_coercion_findings_are_grouped_by_status():
    document = analyze(LET_BODY)
    assert findings(document) == [
        ("VBA2128", "warning", "Let-assignment of Nothing to 'x' can raise runtime error 91"),
        ("VBA2131", "warning", "Let-coercion from Null to 'i' can raise runtime error 94"),
        ("VBA2135", "warning", "String literal Let-coercion to 'Integer' can raise runtime error 13"),
    ]
    assert {d["source"] for d in document["diagnostics"]} == {"Module1.bas"}


def test_redacted_type_facts_keep_status_and_line():
    document = analyze(LET_BODY, include_source=False)
    assert [list(fact) for fact in document["type_facts"]] == [
        ["module", "procedure", "target", "target_type", "value_type", "status", "line"]] * 3
    for fact, line in zip(document["type_facts"], (3, 4, 6)):
        assert (fact["module"], fact["procedure"]) == ("module_0", "procedure_0")
        assert (fact["target"], fact["target_type"], fact["value_type"]) == (None, None, None)
        assert fact["line"] == line
    assert [f["status"] for f in document["type_facts"]] == [
        "null_let_coercion_runtime_error_94",
        "nothing_let_coercion_runtime_error",
        "string_literal_numeric_coercion_runtime_error_13",
    ]
    assert [(d["code"], d["message"], d["source"]) for d in document["diagnostics"]] == [
        ("VBA2128", None, None), ("VBA2131", None, None), ("VBA2135", None, None)]


@pytest.mark.parametrize("body, expected", [
    (["Dim x As Long", "Set x = Nothing"],
     [("VBA2134", "error", "Set assignment target 'x' has known non-object declared type Long; "
                           "the target must be an object, class, or Variant")]),
    (["Dim o As Object", "Set o = 5"],
     [("VBA2134", "error", "Set assignment value has known non-object type Integer for object "
                           "target 'o'")]),
    (["Dim n As Long", "With n", "End With"],
     [("VBA1039", "error", "With expression has declared type 'Long'; it must be a UDT, class, "
                           "Object, or Variant")]),
    (["With Me", "End With"], []),
])
def test_set_and_with(body, expected):
    assert findings(analyze(body)) == expected


@pytest.mark.parametrize("body, expected", [
    (["For i = 1 To 10", "Next j"],
     [("VBA2091", "error", "loop control variable 'i' does not match Next variable 'j'")]),
    (["For i = 1 To 10", "Next I"], []),
    (["For i = 1 To 10", "Next i%"], []),
    (["Dim d As Date", "For d = 1 To 5", "Next d"],
     [("VBA2094", "error", "For counter 'd' has declared type 'Date'; a For counter must be "
                           "numeric or Variant")]),
    (['For i = "x" To 5', "Next"],
     [("VBA2135", "warning", "For start string literal can raise runtime error 13 when "
                             "converted to Double")]),
    (["n = Len(a, b)"], [("VBA2148", "error", "Len expects exactly one argument")]),
    (["Dim a(1 To 3) As Long", "x = a(1, 2)"],
     [("VBA2087", "error", "array 'a' has rank 1 but this index expression supplies 2 arguments")]),
    (["Dim m(2, 2)", "x = LBound(m, 3)"],
     [("VBA2089", "warning", "LBound dimension 3 is outside the statically known rank 2 of 'm'; "
                             "this call would raise run-time error 9 if reached")]),
])
def test_loops_and_builtin_calls(body, expected):
    assert findings(analyze(body)) == expected


def test_a_function_of_the_module_named_len_takes_two_arguments():
    document = analyze(["n = Len(a, b)"], header=["Function Len(a, b)", "End Function"])
    assert findings(document) == []


def test_the_phase_groups_come_in_order():
    body = ["Dim n As Long", "With n", "End With", "x = Len()", "n = Nothing", "Set n = Nothing"]
    assert [code for code, _, _ in findings(analyze(body))] == [
        "VBA2134", "VBA2148", "VBA1039", "VBA2128"]


def test_facts_of_every_module_and_procedure_in_order():
    second = ("Module2.bas", "Sub T()\r\n  y = 2\r\nEnd Sub\r\nSub U()\r\n  z = 3\r\nEnd Sub\r\n")
    facts = analyze(["If True Then", "  x = 1", "End If"], extra_units=[second])["type_facts"]
    assert [(f["module"], f["procedure"], f["target"], f["line"]) for f in facts] == [
        ("Module1", "S", "x", 3), ("Module2", "T", "y", 2), ("Module2", "U", "z", 5)]
