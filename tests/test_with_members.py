"""Member calls written with a leading dot inside With blocks: resolved
against the project class of the With object like typed member calls, with
their argument inputs, function results and findings."""

import pytest

from source_units import analyze, unit

RUN = ("Public Sub Run(n)", "End Sub")
TOTAL = ("Public Function Total(n)", "    Total = n * 2", "End Function")


def project(class_lines, *body):
    return analyze([unit("Class1.cls", *class_lines),
                    unit("Module1.bas", "Sub Main()", *("    " + line for line in body),
                         "End Sub")])


def calls_of(document, target):
    return [(c["resolution"], c["argument_count"], c["arguments"], c["line"])
            for c in document["calls"] if c["target"] == target]


def references_of(document, name):
    return [r["resolution"] for r in document["references"]
            if r["name"] == name and r["procedure"] is not None]


def flows(document, transfer):
    return [(f["target"], f["inputs"]) for f in document["data_flow_candidates"]
            if f["transfer"] == transfer]


def codes(document, *wanted):
    return [(d["code"], d["severity"], d["message"]) for d in document["diagnostics"]
            if d["code"] in wanted]


MEMBER_CALL = "typed_object_member_call_reference"


@pytest.mark.parametrize("class_lines, body, calls, references, argument_inputs", [
    (RUN, ["With New Class1", ".Run 5", "End With"],
     [("resolved_typed_object_member", 1, ["5"], 4)], [MEMBER_CALL], []),
    (RUN, ["Dim k As Long", "With New Class1", "    .Run k", "End With"],
     [("resolved_typed_object_member", 1, ["k"], 5)], [MEMBER_CALL], [("Class1.Run.n", ["k"])]),
    # A Variant With object is no project class: the member keeps what the
    # token pass made of it.
    (RUN, ["Dim x", "With x", "    .Run 5", "End With"], [],
     ["member_or_host_property_unresolved"], []),
])
def test_leading_dot_calls(class_lines, body, calls, references, argument_inputs):
    document = project(class_lines, *body)
    assert calls_of(document, "Run") == calls
    assert references_of(document, "Run") == references
    assert flows(document, "procedure_argument_input_candidate") == argument_inputs


def test_function_result_reaches_the_assignment_target():
    document = project(TOTAL, "Dim y", "With New Class1", "    y = .Total(2)", "End With")
    assert [target for target, _ in flows(document, "function_return_candidate")] == ["y"]


def test_private_member_of_another_class():
    document = project(("Private Sub Run(n)", "End Sub"), "With New Class1", "    .Run 5",
                       "End With")
    assert calls_of(document, "Run") == [("inaccessible_private_object_member", 1, ["5"], 4)]
    assert codes(document, "VBA2021") == [
        ("VBA2021", "warning",
         "call to private member 'Run' through an object reference is not accessible")]
