"""The redacted documents (include_source=False) carry no name or text of the
analysed VBA source: one unique marker is planted in every place a name or a
text can come from, and none of them may appear anywhere in the redacted
analysis document, nor in the redacted inspection document of an Office file
that holds the same modules and a stomped module whose compiled p-code names
procedures, calls, variables, literals and comments of its own."""

import json
import re

import inspection_fixtures as fixtures
from vba_vantrel import analyze_sources_json, inspect_macro_file_json

# Every marker starts with "Qz", which no fixed text of the documents holds.
STANDARD = "\r\n".join([
    'Attribute VB_Name = "QzModule"',
    "Option Explicit",
    "#Const QzDirective = 1",
    "' QzComment",
    "Rem QzRemark",
    "Public Type QzType",
    "    QzField As Long",
    "    QzArrayField(1 To QzBound) As String",
    "End Type",
    "Public Enum QzEnum",
    "    QzMember = 1",
    "    QzOtherMember",
    "End Enum",
    "Public Const QzConstant As String = \"QzConstantText\"",
    "Private QzVariable As QzType",
    "Private QzArray(QzLower To QzUpper) As QzElementType",
    'Private Declare PtrSafe Function QzDeclare Lib "QzLibrary" Alias "QzAlias" '
    "(ByVal QzDeclareArgument As Long) As Long",
    "",
    "#If QzDirective Then",
    "Public Function QzProcedure(ByVal QzParameter As QzParameterType, "
    "Optional QzOptional As Long = QzDefault) As QzReturnType",
    "#Else",
    "Public Function QzProcedure(ByVal QzParameter As QzParameterType) As QzReturnType",
    "#End If",
    '    Attribute QzProcedure.VB_Description = "QzAttributeText"',
    "    Dim QzLocal As String, QzLocalArray(QzLocalBound) As Long",
    "    Static QzStatic As Long",
    "    Const QzLocalConstant = 2",
    '    QzLocal = "QzString" & QzConstant ' + "' QzTrailingComment",
    "    For QzCounter = QzStart To QzEnd Step QzStep",
    "        QzCallee QzArgument, QzOther:=1",
    "    Next QzCounter",
    "    Select Case QzSelector",
    "        Case QzCaseValue, QzFrom To QzTo, Is > QzBoundary",
    "    End Select",
    "    If QzCondition Then GoTo QzLabel",
    "    ReDim QzRedim(QzRedimBound)",
    "    With QzWithObject",
    "        .QzMemberCall",
    "    End With",
    "    On Error GoTo QzHandler",
    "QzLabel:",
    "    Exit Function",
    "QzHandler:",
    "    Resume Next",
    "End Function",
    "",
    "Private Property Let QzProperty(QzValue As Variant)",
    "End Property",
    "",
])

CLASS = "\r\n".join([
    "VERSION 1.0 CLASS",
    "BEGIN",
    "  MultiUse = -1  'True",
    "END",
    'Attribute VB_Name = "QzClass"',
    "Attribute VB_PredeclaredId = True",
    "Implements QzInterface",
    "Public Event QzEvent(ByVal QzEventArgument As Long)",
    "Private WithEvents QzSource As QzSourceClass",
    "Private Sub QzInterface_QzMethod()",
    "    RaiseEvent QzEvent(1)",
    "End Sub",
    "",
])

# Lines that are no procedure header and no declaration Office accepts: what
# the parser makes of them must not carry their words either.
ODD = "\r\n".join([
    'Attribute VB_Name = "QzOdd"',
    "Public QzWord As Property",
    "Property QzWeird QzName()",
    "End Property",
    "Option Compare QzMode",
    "DefInt QzA-QzB",
    "QzGarbage QzLine",
    "Sub QzStray()",
    "    QzX = 1: End If",
    "End Sub",
    "End QzWhat",
    "",
])

SOURCES = [("QzModuleFile.bas", STANDARD), ("QzClassFile.cls", CLASS), ("QzOddFile.bas", ODD)]

MARKER = re.compile(r"qz\w*", re.IGNORECASE)


def leaks(text):
    return sorted(set(MARKER.findall(text)))


def test_markers_reach_the_full_document():
    # The markers are where a name or a text can come from: the full form
    # prints each of these, so the redacted form has something to hide.
    full = analyze_sources_json(SOURCES, True)
    for marker in ["QzModule", "QzProcedure", "QzParameter", "QzVariable", "QzConstant",
                   "QzType", "QzField", "QzEnum", "QzMember", "QzLabel", "QzString",
                   "QzComment", "QzAttributeText", "QzDirective", "QzInterface", "QzLibrary",
                   "QzEvent", "QzCallee"]:
        assert marker in full, marker


def test_redacted_analysis_document_carries_no_source_text():
    text = analyze_sources_json(SOURCES, False)
    json.loads(text)
    assert leaks(text) == []


def test_user_type_field_prints_its_type_by_position():
    full = json.loads(analyze_sources_json(SOURCES, True))
    redacted = json.loads(analyze_sources_json(SOURCES, False))
    declarations = full["modules"][0]["declarations"]
    type_position = next(i for i, d in enumerate(declarations) if d["name"] == "QzType")
    fields = [i for i, d in enumerate(declarations) if d["kind"] == "field"]
    assert [declarations[i]["visibility"] for i in fields] == ["QzType", "QzType"]
    assert [redacted["modules"][0]["declarations"][i]["visibility"] for i in fields] == \
        ["declaration_%d" % type_position] * 2
    assert redacted["modules"][0]["declarations"][type_position]["name"] == \
        "declaration_%d" % type_position


# A module whose source was replaced after it was compiled: its p-code
# declares a procedure the source lacks, calls, loads a variable and holds a
# literal and a comment that the source does not, so every stomping finding
# that names something has a marker to name.
IDENTIFIERS = ["QzStomped", "QzHidden", "QzCalledProc", "Shell", "QzPcodeVariable"]
STOMPED = {
    "name": "QzStomped",
    "stream": "QzStomped",
    "source": 'Attribute VB_Name = "QzStomped"\r\nSub QzVisible()\r\nEnd Sub\r\n',
    "cache": fixtures.pcode_cache([
        [("FuncDefn", 1)],
        [("LitStr", "QzPcodeLiteral powershell -c QzPayload"), ("ArgsCall", 3, 1)],
        [("Ld", 4), ("ArgsCall", 2, 1)],
        [("QuoteRem", "QzPcodeComment")],
        [("EndSub",)],
    ]),
}


def marker_project():
    return fixtures.vba_project([
        {"name": "QzModule", "stream": "QzModule", "source": STANDARD},
        {"name": "QzClass", "stream": "QzClass", "source": CLASS, "procedural": False},
        STOMPED,
    ], project_name=b"QzProject", identifiers=IDENTIFIERS)


def test_markers_reach_the_full_inspection_document():
    document = json.loads(inspect_macro_file_json(marker_project()))
    assert document["project_name"] == "QzProject"
    stomped = document["stomping"]["modules"][2]
    assert stomped["module_name"] == "QzStomped"
    kinds = sorted(f["kind"] for f in stomped["findings"])
    assert kinds == ["procedure_hidden_in_pcode", "procedure_missing_in_pcode",
                     "sensitive_call_in_pcode", "suspicious_literal_in_pcode"]
    # The source's procedures are compared upper-cased.
    descriptions = " ".join(f["description"] for f in stomped["findings"]).lower()
    for marker in ["QzHidden", "QzVisible", "QzPcodeLiteral"]:
        assert marker.lower() in descriptions, marker
    pcode = document["pcode"]["modules"][0]
    assert pcode["module_name"] == "QzStomped"
    assert pcode["declared_procedures"] == ["QzHidden"]
    assert pcode["called_procedures"] == ["Shell", "QzCalledProc"]
    assert pcode["string_literals"] == ["QzPcodeLiteral powershell -c QzPayload"]
    listing = json.dumps(pcode["lines"])
    for marker in ["QzPcodeVariable", "QzPcodeComment", "QzPayload"]:
        assert marker in listing, marker


def test_redacted_inspection_document_carries_no_source_text():
    text = inspect_macro_file_json(marker_project(), include_source=False)
    document = json.loads(text)
    assert leaks(text) == []
    # The analysis document is embedded as written.
    start = text.index('"analysis":') + len('"analysis":')
    end = text.index(',"stomping":')
    assert json.loads(text[start:end]) == document["analysis"]


def test_redacted_inspection_document_names_by_position():
    document = json.loads(inspect_macro_file_json(marker_project(), include_source=False))
    assert document["project_name"] is None
    caches = [c["module"] for c in document["analysis"]["compiled_representation"]["module_caches"]]
    stomping = [m["module_name"] for m in document["stomping"]["modules"]]
    assert caches == stomping == ["module_0", "module_1", "module_2"]
    assert all(f["description"] is None for f in document["stomping"]["modules"][2]["findings"])
    pcode = document["pcode"]["modules"][0]
    assert pcode["module_name"] == "module_2"
    # Names are numbered by their entry in the project's identifier table, so
    # a name is the same identifier wherever the p-code uses it.
    assert pcode["declared_procedures"] == ["identifier_1"]
    assert pcode["called_procedures"] == ["identifier_3", "identifier_2"]
    assert pcode["string_literals"] == 1
    instructions = [i for line in pcode["lines"] for i in line["instructions"]]
    assert [i["mnemonic"] for i in instructions] == \
        ["FuncDefn", "LitStr", "ArgsCall", "Ld", "ArgsCall", "QuoteRem", "EndSub"]
    assert [i["target_name"] for i in instructions] == \
        ["identifier_1", None, "identifier_3", "identifier_4", "identifier_2", None, None]
    assert all(i["formatted"] is None and i["string_literal"] is None for i in instructions)
    assert instructions[1]["operands"] == [{"kind": "string_lit", "value": None}]
    assert instructions[3]["operands"] == [{"kind": "name_ref", "value": "identifier_4"}]
