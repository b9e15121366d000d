"""Enum member values in the analysis document: the value or "unresolved" of
every member, and the Enum findings of the first pass, the sweeps and the
Enum declaration checks."""

import json

import pytest

from vba_vantrel import _native

ENUM_CODES = {"VBA1043", "VBA1044", "VBA1045", "VBA1046", "VBA1047", "VBA1048", "VBA1049",
              "VBA1050", "VBA2086"}


def analyze(sources):
    return json.loads(_native.analyze_sources_json(sources, True))


def module_text(name, *lines):
    return 'Attribute VB_Name = "' + name + '"\r\n' + "".join(line + "\r\n" for line in lines)


def members(document):
    """(module, member) -> enum_value, or "unresolved"."""
    values = {}
    for module in document["modules"]:
        for declaration in module["declarations"]:
            if declaration["kind"] != "enum_member":
                assert declaration["enum_value_status"] == "not_applicable"
                continue
            status = declaration["enum_value_status"]
            if status == "computed":
                values[(module["name"], declaration["name"])] = declaration["enum_value"]
            else:
                assert status == "unresolved" and declaration["enum_value"] is None
                values[(module["name"], declaration["name"])] = "unresolved"
    return values


def enum_findings(document):
    return [(d["code"], d["message"]) for d in document["diagnostics"] if d["code"] in ENUM_CODES]


def one_enum(*member_lines, before=()):
    document = analyze([("M.bas", module_text("M", *before, "Enum E", *member_lines, "End Enum"))])
    return {name: value for (_, name), value in members(document).items()}, enum_findings(document)


def test_implicit_values_count_on_from_the_last_one():
    values, found = one_enum("A", "B", "C = 10", "D")
    assert values == {"A": 0, "B": 1, "C": 10, "D": 11}
    assert found == []


def test_no_implicit_value_after_the_largest_long_and_one_report():
    values, found = one_enum("M = 2147483647", "X", "Y")
    assert values == {"M": 2147483647, "X": "unresolved", "Y": "unresolved"}
    assert found == [
        ("VBA1043", "implicit value for Enum member 'X' exceeds the Long range after the "
                    "preceding member value 2147483647"),
    ]


def test_a_member_named_before_it_is_declared():
    values, found = one_enum("A = B + 1", "B")
    assert values == {"A": "unresolved", "B": "unresolved"}
    assert found == [
        ("VBA1045", "Enum member 'A' initializer references itself or an Enum member that is "
                    "not yet declared 'B'"),
    ]


@pytest.mark.parametrize(
    "initializer, code, message",
    [
        ("3000000000", "VBA1046",
         "integral value 3000000000 for Enum member 'A' is outside the Long range"),
        ("-(3000000000)", "VBA1046",
         "integral value -3000000000 for Enum member 'A' is outside the Long range"),
        ("3000000000.5", "VBA1047",
         "floating-point value 3000000000.5 for Enum member 'A' is outside the Long range"),
        ("3000000000@", "VBA1047",
         "floating-point value 3000000000 for Enum member 'A' is outside the Long range"),
        ("Len(S)", "VBA1048",
         "Enum member 'A' initializer is not a constant expression because it contains a "
         "procedure call"),
    ],
)
def test_initializers_outside_the_long_range_or_not_constant(initializer, code, message):
    values, found = one_enum("A = " + initializer)
    assert values == {"A": "unresolved"}
    assert found == [(code, message)]


def test_module_variables_and_longlong_constants_are_refused():
    values, found = one_enum("A = Counter", before=("Dim Counter",))
    assert values == {"A": "unresolved"}
    assert found == [
        ("VBA1049", "Enum member 'A' initializer references module variable 'Counter' instead "
                    "of a constant expression"),
    ]
    values, found = one_enum("A = Big", before=("Const Big As LongLong = 5",))
    assert values == {"A": "unresolved"}
    assert found == [
        ("VBA2086", "LongLong value for Enum member 'A' cannot be implicitly Let-coerced to Long"),
    ]


@pytest.mark.parametrize(
    "initializer, value",
    [
        ("2.5", 2),
        ("3.5", 4),
        ("&H80000000", -2147483648),
        ("7.5 \\ 2", 4),
        ("(-7) Mod 2", -1),
        ("-6.5 Mod 4", -2),
        ("1.5 + 1", "unresolved"),
        ("-2147483648", "unresolved"),
        # The initializer as the parser keeps it: 256 bytes are evaluated,
        # 257 are not.
        ("(" * 127 + "10" + ")" * 127, 10),
        ("(" * 127 + "100" + ")" * 127, "unresolved"),
    ],
)
def test_values_of_initializers(initializer, value):
    values, found = one_enum("A = " + initializer)
    assert values == {"A": value}
    assert found == []


def test_a_chain_into_a_later_module_resolves_in_the_first_sweep():
    document = analyze([
        ("Module1.bas", module_text("Module1", "Enum E1", "X = Y + 1", "Z", "End Enum")),
        ("Module2.bas", module_text("Module2", "Public Enum E2", "Y = 5", "End Enum")),
    ])
    assert members(document) == {("Module1", "X"): 6, ("Module1", "Z"): 7, ("Module2", "Y"): 5}
    assert enum_findings(document) == []


def test_enum_declaration_checks_follow_the_values_in_order():
    document = analyze([
        ("C.cls", module_text("C", "Global Enum G", "A", "End Enum")),
        ("M.bas", module_text(
            "M",
            "Dim count",
            "Const COUNT& = 1",
            "Enum E",
            "Count",
            "X = 3000000000",
            "Y = Z",
            "Z",
            "End Enum",
        )),
    ])
    assert enum_findings(document) == [
        ("VBA1046", "integral value 3000000000 for Enum member 'X' is outside the Long range"),
        ("VBA1050", "Global Enum 'G' is not allowed in a class module"),
        ("VBA1044", "Enum member 'Count' conflicts with module declaration 'count'"),
        ("VBA1045", "Enum member 'Y' initializer references itself or an Enum member that is "
                    "not yet declared 'Z'"),
    ]
    assert members(document)[("M", "Count")] == 0
    assert members(document)[("M", "Z")] == "unresolved"
