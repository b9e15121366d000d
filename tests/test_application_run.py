"""Application.Run and Application.OnTime calls under the Excel host (an
inspected vbaProject.bin): literal, dynamic, ambiguous and cancelled macro
targets with their name references, VBA2141 and VBA2142; nothing of the kind
for source text, whose host is unknown."""

import json

import pytest

import inspection_fixtures as fixtures
from source_units import analyze, unit
from vba_vantrel import _native


def module(name, *lines):
    return {"name": name, "stream": name,
            "source": f'Attribute VB_Name = "{name}"\r\n' + "".join(l + "\r\n" for l in lines)}


WORK = ("Public Function DoWork(Optional n)", "End Function")
TICK = ("Public Sub Tick()", "End Sub")


def inspected(*body, work=WORK + TICK, others=()):
    modules = [module("Module1", *work, "Sub Main()", *("    " + line for line in body),
                      "End Sub"), *others]
    document = json.loads(_native.inspect_macro_file_json(fixtures.vba_project(modules)))
    return document["analysis"]


def macro_calls(analysis):
    return [(c["target"], c["resolution"], c["arguments"], c["dispatch_candidates"])
            for c in analysis["calls"] if c["target"].startswith("Application.")]


def names(analysis, resolution):
    return [r["name"] for r in analysis["references"] if r["resolution"] == resolution]


def codes(analysis, *wanted):
    return [(d["code"], d["severity"], d["message"]) for d in analysis["diagnostics"]
            if d["code"] in wanted]


RUN_NAME = "application_run_macro_name_candidate"
ONTIME_NAME = "application_ontime_procedure_name_candidate"


@pytest.mark.parametrize("line, resolution, arguments, candidates, referenced", [
    ('x = Application.Run("Module1.DoWork", 5)', "literal_macro_target_candidate",
     ['"Module1.DoWork"', "5"], ["Module1.DoWork"], ["Module1.DoWork"]),
    ('Application.Run "Module1." & "DoWork"', "literal_macro_target_candidate",
     ['"Module1." & "DoWork"'], ["Module1.DoWork"], ["Module1.DoWork"]),
    ("Application.Run macroName", "dynamic_macro_invocation_candidate", ["macroName"], [], []),
    ('Application.Run "Nowhere"', "dynamic_macro_invocation_candidate", ['"Nowhere"'], [],
     ["Nowhere"]),
    ('x = Application.Run(Macro:="Module1.DoWork")', "invalid_application_run_named_arguments",
     ['Macro:="Module1.DoWork"'], [], []),
])
def test_application_run(line, resolution, arguments, candidates, referenced):
    analysis = inspected(line)
    assert macro_calls(analysis) == [("Application.Run", resolution, arguments, candidates)]
    assert names(analysis, RUN_NAME) == referenced
    expected = ([("VBA2141", "error", "Excel Application.Run does not support named arguments")]
                if resolution == "invalid_application_run_named_arguments" else [])
    assert codes(analysis, "VBA2141") == expected


@pytest.mark.parametrize("lines, work, others, resolution, candidates, referenced", [
    (['Application.OnTime Now, "Tick"'], TICK, (), "excel_ontime_schedule_target_candidate",
     ["Module1.Tick"], ["Tick"]),
    (['Application.OnTime Now, "Tick"'], TICK, (module("Module2", *TICK),),
     "ambiguous_excel_ontime_schedule_targets", ["Module1.Tick", "Module2.Tick"], ["Tick"]),
    (['Application.OnTime Now, "Tick"'], ("Public Sub Tick(x)", "End Sub"), (),
     "dynamic_excel_ontime_schedule_candidate", [], ["Tick"]),
    (['Application.OnTime Now, "Tick", , Schedule:=False'], TICK, (),
     "excel_ontime_cancel_candidate", ["Module1.Tick"], ["Tick"]),
    (['Application.OnTime Procedure:="Tick"'], TICK, (),
     "invalid_excel_ontime_required_arguments", [], ["Tick"]),
    (["With Application", '    .OnTime Now, "Tick"', "End With"], TICK, (),
     "excel_ontime_schedule_target_candidate", ["Module1.Tick"], ["Tick"]),
])
def test_application_ontime(lines, work, others, resolution, candidates, referenced):
    analysis = inspected(*lines, work=work, others=others)
    [(target, found, _, dispatch)] = macro_calls(analysis)
    assert (target, found, dispatch) == ("Application.OnTime", resolution, candidates)
    assert names(analysis, ONTIME_NAME) == referenced
    expected = ([("VBA2142", "error",
                  "Excel Application.OnTime requires EarliestTime and Procedure arguments")]
                if resolution == "invalid_excel_ontime_required_arguments" else [])
    assert codes(analysis, "VBA2142") == expected


def test_unknown_host_has_no_application_targets():
    document = analyze([unit("Module1.bas", *TICK, "Sub Main()",
                             '    Application.Run "Module1.Tick"',
                             '    Application.OnTime Now, "Tick"',
                             '    x = Application.Run(Macro:="Tick")', "End Sub")])
    assert [c for c in document["calls"] if c["target"].startswith("Application.")] == []
    assert codes(document, "VBA2141", "VBA2142") == []
    assert names(document, RUN_NAME) == names(document, ONTIME_NAME) == []
