"""The redacted documents (include_source=False) carry no name or text of the
analysed VBA source: one unique marker is planted in every place a name or a
text can come from, and none of them may appear anywhere in the redacted
analysis document, nor in the redacted inspection document of an Office file
that holds the same modules, apart from the stomping and p-code parts, which
print the module and procedure names in either form."""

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


def test_redacted_inspection_document_carries_no_source_text():
    project = fixtures.vba_project([
        {"name": "QzModule", "stream": "QzModule", "source": STANDARD},
        {"name": "QzClass", "stream": "QzClass", "source": CLASS, "procedural": False},
    ])
    text = inspect_macro_file_json(project, include_source=False)
    document = json.loads(text)
    # The analysis document is embedded as written, so its text is checked as
    # it stands in the inspection document.
    start = text.index('"analysis":') + len('"analysis":')
    end = text.index(',"stomping":')
    assert leaks(text[start:end]) == []
    assert json.loads(text[start:end]) == document["analysis"]
    rest = {key: value for key, value in document.items()
            if key not in ("analysis", "stomping", "pcode")}
    assert leaks(json.dumps(rest)) == []
    # The stomping part names the modules in either form.
    assert [m["module_name"] for m in document["stomping"]["modules"]] == ["QzModule", "QzClass"]
