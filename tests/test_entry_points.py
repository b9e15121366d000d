"""The "entry_points" list: the procedures the host can start without a caller
in the project, for source text (any host) and for an inspected project (the
Excel host), and the lexer findings that name resolution reports again."""

import json

import pytest

from vba_vantrel import _native

import inspection_fixtures as fixtures


def analyze(units, include_source=True):
    return json.loads(_native.analyze_sources_json(units, include_source))


def entries(units, include_source=True):
    return [(e["module"], e["procedure"], e["trigger"], e["reason"], e["line"])
            for e in analyze(units, include_source)["entry_points"]]


def module(name, *lines):
    return f'Attribute VB_Name = "{name}"\r\n' + "".join(line + "\r\n" for line in lines)


MAIN_REASON = "public no-required-argument Main procedure"


def test_public_main_without_required_arguments():
    document = analyze([("Module1.bas", module("Module1", "Public Sub Main()", "End Sub"))])
    assert document["entry_points"] == [{"module": "Module1", "procedure": "Main",
                                         "trigger": "manual_macro_candidate",
                                         "reason": MAIN_REASON, "line": 2}]
    redacted = analyze([("Module1.bas", module("Module1", "Public Sub Main()", "End Sub"))], False)
    assert redacted["entry_points"] == [{"module": "module_0", "procedure": "procedure_0",
                                         "trigger": "manual_macro_candidate", "reason": None,
                                         "line": 2}]


@pytest.mark.parametrize("header, listed", [
    ("Sub Main(Optional x)", True),
    ("Sub Main(ParamArray rest())", True),
    ("Function Main()", True),
    ("Private Sub Main()", False),
    ("Sub Main(x)", False),
    ("Sub Auto_Open()", False),    # Excel's automatic macros need the Excel host
])
def test_main_variants(header, listed):
    end = "End Function" if header.startswith("Function") else "End Sub"
    found = entries([("Module1.bas", module("Module1", header, end))])
    assert found == ([("Module1", "Main", "manual_macro_candidate", MAIN_REASON, 2)] if listed else [])


def test_document_events_need_the_excel_host():
    assert entries([("ThisWorkbook.cls", module("ThisWorkbook", "Private Sub Workbook_Open()",
                                                 "End Sub"))]) == []


def test_class_lifecycle_only_in_classes():
    body = ("Private Sub Class_Initialize()", "End Sub", "Private Sub Class_Terminate()", "End Sub")
    assert entries([("Class1.cls", module("Class1", *body))]) == [
        ("Class1", "Class_Initialize", "class_lifecycle_candidate",
         "class lifecycle procedure name pattern", 2),
        ("Class1", "Class_Terminate", "class_lifecycle_candidate",
         "class lifecycle procedure name pattern", 4),
    ]
    assert entries([("Form1.frm", module("Form1", *body))]) == []


def test_withevents_handler_of_a_project_class():
    units = [
        ("Clock.cls", module("Clock", "Public Event Tick(ByVal n As Long)", "Event Tock()")),
        ("Watcher.cls", module("Watcher", "Private WithEvents c As Clock",
                               "Private Sub c_Tick(ByVal n As Long)", "End Sub",
                               "Private Sub c_Tock()", "End Sub",
                               "Private Sub c_Other()", "End Sub")),
    ]
    assert entries(units) == [
        ("Watcher", "c_Tick", "withevents_event_handler_candidate",
         "WithEvents variable 'c' can receive event 'Tick' from class 'Clock'; "
         "runtime assignment is not established", 3),
        # An Event line without a visibility word is Public.
        ("Watcher", "c_Tock", "withevents_event_handler_candidate",
         "WithEvents variable 'c' can receive event 'Tock' from class 'Clock'; "
         "runtime assignment is not established", 5),
    ]
    # A handler whose parameters differ from the event's is none.
    units[1] = ("Watcher.cls", module("Watcher", "Private WithEvents c As Clock",
                                      "Private Sub c_Tick(ByVal n As String)", "End Sub"))
    assert entries(units) == []


def test_lexer_findings_are_reported_by_parsing_and_by_resolution():
    document = analyze([("Module1.bas", module("Module1", "Sub A()", "End Sub", 'x = "open'))])
    lexical = [d for d in document["diagnostics"] if d["code"] == "VBA1001"]
    assert len(lexical) == 2
    assert lexical[0] == lexical[1]
    assert lexical[0]["message"] == "unterminated string literal"
    assert lexical[0]["severity"] == "warning"


def inspected_entries(modules):
    document = json.loads(_native.inspect_macro_file_json(fixtures.vba_project(modules)))
    return [(e["module"], e["procedure"], e["trigger"], e["reason"])
            for e in document["analysis"]["entry_points"]]


def document_module(name, *lines):
    return {"name": name, "stream": name, "procedural": False, "source": module(name, *lines)}


def standard_module(name, *lines):
    return {"name": name, "stream": name, "source": module(name, *lines)}


def test_workbook_and_worksheet_events():
    found = inspected_entries([
        document_module("ThisWorkbook", "Private Sub Workbook_Open()", "End Sub",
                        "Private Sub Workbook_Activate(x)", "End Sub",
                        "Private Sub Workbook_NewSheet(x)", "End Sub"),
        document_module("Sheet1", "Private Sub Worksheet_Change(ByVal Target As Excel.Range)",
                        "End Sub", "Private Sub Worksheet_SelectionChange(ByVal Target As Variant)",
                        "End Sub"),
    ])
    workbook = "ThisWorkbook procedure name matches an Excel workbook event pattern"
    worksheet = "worksheet module procedure name matches an Excel worksheet event pattern"
    assert found == [
        ("ThisWorkbook", "Workbook_Open", "workbook_event_candidate", workbook),
        ("ThisWorkbook", "Workbook_NewSheet", "workbook_event_candidate", workbook),
        ("Sheet1", "Worksheet_Change", "worksheet_event_candidate", worksheet),
    ]


APP_EVENT_REASON = ("WithEvents variable 'app' can receive Excel Application event 'WorkbookOpen'; "
                    "runtime assignment and event delivery are not established")


def test_excel_application_event_handler():
    handler = document_module("ThisWorkbook", "Private WithEvents app As Excel.Application",
                              "Private Sub app_WorkbookOpen(ByVal Wb As Workbook)", "End Sub")
    assert inspected_entries([handler]) == [
        ("ThisWorkbook", "app_WorkbookOpen", "excel_application_event_handler_candidate",
         APP_EVENT_REASON)]
    own_class = {"name": "Application", "stream": "Application", "procedural": False,
                 "source": module("Application", "Public Sub Quit()", "End Sub")}
    assert inspected_entries([handler, own_class]) == []


ONTIME_REASON = ("Excel Application.OnTime in Module1.Starter names a public zero-argument "
                 "procedure; schedule execution and cancellation state are not established")


@pytest.mark.parametrize("calls, scheduled", [
    (['Application.OnTime Now, "Main"'], True),
    (['Application.OnTime Now, "Main"', 'Application.OnTime Now + 1, "Module1.Main"'], True),
    (['Application.OnTime Now, "Main", Schedule:=False'], False),
    (['Application.OnTime Now, "Missing"'], False),
])
def test_ontime_targets(calls, scheduled):
    found = inspected_entries([standard_module("Module1", "Public Sub Main()", "End Sub",
                                               "Sub Starter()", *calls, "End Sub")])
    main = ("Module1", "Main", "manual_macro_candidate", MAIN_REASON)
    ontime = ("Module1", "Main", "excel_ontime_scheduled_macro_candidate", ONTIME_REASON)
    assert found == ([main, ontime] if scheduled else [main])
