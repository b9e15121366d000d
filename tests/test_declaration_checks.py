"""The project declaration checks in the analysis document of
analyze_sources_json: Implements, user-type and Enum names, duplicate
procedures, events, Declares, module name conflicts and the global namespace,
in the order the driver makes them."""

import json

import pytest

from vba_vantrel import _native


def lines(*text):
    return "".join(line + "\r\n" for line in text)


def diagnostics(sources):
    document = json.loads(_native.analyze_sources_json(sources))
    return [
        (d["code"], d["severity"], d["message"], d["source"], d["line"], d["column"])
        for d in document["diagnostics"]
    ]


def codes_and_messages(sources, codes):
    return [(d[0], d[2]) for d in diagnostics(sources) if d[0] in codes]


ISHAPE = (
    "IShape.cls",
    lines(
        "Public Property Get Name() As String",
        "End Property",
        "Public Property Let Name(ByVal v As String)",
        "End Property",
    ),
)

GET = ("Private Property Get IShape_Name() As String", "End Property")
LET = ("Private Property Let IShape_Name(ByVal v As String)", "End Property")

IMPLEMENTS_CODES = {"VBA2060", "VBA2061", "VBA2062", "VBA2063", "VBA2064", "VBA2065"}


@pytest.mark.parametrize(
    "circle, expected",
    [
        (lines("Implements IShape", *GET, *LET), []),
        # Each accessor is compared with the implementation of its own kind;
        # without a Let, the Get stands in for it and differs.
        (
            lines("Implements IShape", *GET),
            [
                (
                    "VBA2064",
                    "implementation 'IShape_Name' has a signature that differs from "
                    "interface member 'IShape_Name'",
                )
            ],
        ),
        (
            lines("Implements IShape"),
            [("VBA2063", "class 'Circle' does not implement interface member 'IShape_Name'")] * 2,
        ),
    ],
)
def test_implements_compares_each_accessor_with_its_own_kind(circle, expected):
    assert codes_and_messages([ISHAPE, ("Circle.cls", circle)], IMPLEMENTS_CODES) == expected


def test_missing_members_are_reported_at_the_zero_position():
    found = [d for d in diagnostics([ISHAPE, ("Circle.cls", lines("Implements IShape"))])]
    assert [(d[0], d[3], d[4], d[5]) for d in found] == [("VBA2063", "Circle.cls", 0, 0)] * 2


def test_implements_in_a_standard_module_is_reported_once():
    sources = [ISHAPE, ("M.bas", lines("Implements IShape", "Implements IShape"))]
    assert diagnostics(sources) == [
        ("VBA2060", "error", "Implements is valid only in an object module", "M.bas", 0, 0)
    ]


TYPE_CODES = {"VBA1034", "VBA1035", "VBA1051"}


@pytest.mark.parametrize(
    "sources, expected",
    [
        (
            [("tools.bas", lines("Public Enum Tools", "  One", "End Enum"))],
            [
                (
                    "VBA1051",
                    "Public Enum 'Tools' conflicts with project, library, or module name(s): tools",
                    "tools.bas",
                )
            ],
        ),
        (
            [
                ("A.bas", lines("Public Type T", "  x As Long", "End Type")),
                ("B.bas", lines("Public Type T", "  x As Long", "End Type")),
            ],
            [
                (
                    "VBA1034",
                    "UDT 'T' conflicts with another UDT or Enum name in its visibility scope",
                    source,
                )
                for source in ("A.bas", "B.bas")
            ],
        ),
        (
            [
                ("A.bas", lines("Public Enum E", "  One", "End Enum")),
                ("B.bas", lines("Public Enum E", "  Two", "End Enum")),
            ],
            [("VBA1051", "Enum 'E' conflicts with another Enum in its visibility scope", "B.bas")],
        ),
    ],
)
def test_user_type_and_enum_names(sources, expected):
    found = [(d[0], d[2], d[3]) for d in diagnostics(sources) if d[0] in TYPE_CODES]
    assert found == expected


def test_duplicate_procedures_name_the_first_declaration():
    sources = [("M.bas", lines("", "Sub X()", "End Sub", "Sub X()", "End Sub", "Sub X()", "End Sub"))]
    assert [(d[0], d[1], d[2], d[4]) for d in diagnostics(sources)] == [
        ("VBA2002", "error", "duplicate procedure 'X' (first declaration at line 2)", line)
        for line in (4, 6)
    ]
    accessors = lines(
        "Property Get X()", "End Property", "Property Let X(v)", "End Property",
        "Property Set X(v)", "End Property",
    )
    assert diagnostics([("M.bas", accessors)]) == []


def test_a_procedure_in_both_alternatives_of_an_undecided_if_is_declared_once():
    source = lines(
        "#If VBA7 Then",
        "Private Declare PtrSafe Sub Sleep Lib \"kernel32\" (ByVal ms As Long)",
        "Function Handle() As LongPtr",
        "End Function",
        "#Else",
        "Private Declare Sub Sleep Lib \"kernel32\" (ByVal ms As Long)",
        "Function Handle() As Long",
        "End Function",
        "#End If",
    )
    found = {d[0] for d in diagnostics([("M.bas", source)])}
    assert found == {"VBA3001"}


@pytest.mark.parametrize(
    "unit, severity, kind_text",
    [("M.bas", "error", "not an object module"), ("x.txt", "warning", "unknown")],
)
def test_an_event_outside_an_object_module(unit, severity, kind_text):
    assert diagnostics([(unit, lines("Public Event Done()"))]) == [
        (
            "VBA2094",
            severity,
            "event 'Done' requires a class or object module; this module's kind is " + kind_text,
            unit,
            1,
            1,
        )
    ]


def test_declares_module_declarations_and_the_global_namespace():
    sources = [
        (
            "C.cls",
            lines(
                'Attribute VB_Name = "C"',
                "Attribute VB_GlobalNameSpace = True",
                'Public Declare PtrSafe Function Tick Lib "mylib" () As Long',
                "Dim Count As Long",
                "Function Count()",
                "End Function",
            ),
        )
    ]
    assert [(d[0], d[1], d[2], d[4], d[5]) for d in diagnostics(sources)] == [
        ("VBA2137", "error", "procedure 'Count' conflicts with module declaration 'Count'", 5, 10),
        (
            "VBA2121",
            "warning",
            "module 'C' sets VB_GlobalNameSpace=True; this is invalid in a VBA source project, "
            "while referenced library-project namespaces are not included in this analysis",
            0,
            0,
        ),
        ("VBA2058", "error", "external Declare 'Tick' in an object module must be Private", 3, 1),
    ]


def test_findings_come_between_the_enum_phases_and_the_type_checks_in_step_order():
    sources = [
        (
            "C.cls",
            lines(
                "Implements Missing",
                "Public Declare PtrSafe Sub Z Lib \"k\" ()",
                "Global Enum Kind",
                "  One",
                "End Enum",
                "Public Event Done_Now()",
                "Sub S()",
                "End Sub",
                "Sub S()",
                "  Dim x As Long",
                "  Set x = Nothing",
                "End Sub",
            ),
        ),
        ("M.bas", lines("Public Event Other()")),
    ]
    assert [(d[0], d[3]) for d in diagnostics(sources)] == [
        ("VBA1050", "C.cls"),
        ("VBA2062", "C.cls"),
        ("VBA2095", "C.cls"),
        ("VBA2002", "C.cls"),
        ("VBA2058", "C.cls"),
        ("VBA2094", "M.bas"),
        ("VBA2134", "C.cls"),
    ]


def test_the_type_model_checks_of_the_pass_reach_the_document():
    sources = [("M.bas", lines("Dim c As New Collection", "Sub S(a, A)", "End Sub"))]
    assert [(d[0], d[1], d[2], d[4]) for d in diagnostics(sources)] == [
        (
            "VBA2003",
            "warning",
            "type 'Collection' needs a project declaration or referenced type library",
            1,
        ),
        ("VBA2050", "error", "signature 'S' declares parameter 'A' more than once", 2),
    ]
