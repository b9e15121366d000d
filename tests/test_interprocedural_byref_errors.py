"""What leaves a callee besides its result, across calls:
"interprocedural_byref_write_paths" joins a caller variable passed ByRef with
the callee's writes of the parameter, "interprocedural_byref_value_paths"
works out the value written back from the caller's value at the call, and
"interprocedural_error_paths" joins each place where an error may leave a
callee with each call of it, and with what the caller then does."""

import json

from source_units import analyze, unit
from vba_vantrel import _native

WRITES = "interprocedural_byref_write_paths"
VALUES = "interprocedural_byref_value_paths"
ERRORS = "interprocedural_error_paths"


def module1(*lines):
    return unit("Module1.bas", *lines)


def picked(record, keys):
    return {key: record[key] for key in keys}


def test_a_byref_argument_joins_the_callee_write_and_its_value():
    document = analyze([module1("Sub A()", "Dim v As Integer", "v = 5", "B v", "End Sub",
                                "Sub B(p As Integer)", "p = p + 1", "End Sub")])
    (write,) = document[WRITES]
    assert picked(write, ["relation", "parameter", "caller_procedure", "callee_procedure"]) == {
        "relation": "byref_call_to_callee_write_candidate", "parameter": "p",
        "caller_procedure": "A", "callee_procedure": "B"}
    (value,) = document[VALUES]
    assert picked(value, ["composition_depth", "caller_value", "callee_write_expression",
                          "resolved_value", "resolution"]) == {
        "composition_depth": 1, "caller_value": "5", "callee_write_expression": "p + 1",
        "resolved_value": "6", "resolution": "caller_snapshot_to_byref_write_value"}
    for key in (WRITES, VALUES, ERRORS):
        assert document[key + "_truncated"] is False


def test_a_forwarded_byref_parameter_is_followed_into_the_next_callee():
    document = analyze([module1("Sub A()", "Dim v As Integer", "v = 5", "B v", "End Sub",
                                "Sub B(p As Integer)", "C p", "End Sub",
                                "Sub C(q As Integer)", "q = q * 2", "End Sub")])
    from_a = [record for record in document[VALUES] if record["caller_procedure"] == "A"]
    keys = ["composition_depth", "callee_procedure", "parameter", "resolved_value", "resolution"]
    assert [picked(record, keys) for record in from_a] == [
        {"composition_depth": 1, "callee_procedure": "B", "parameter": "p",
         "resolved_value": "5", "resolution": "caller_snapshot_to_byref_forward_candidate"},
        {"composition_depth": 2, "callee_procedure": "C", "parameter": "q",
         "resolved_value": "10", "resolution": "nested_byref_snapshot_to_write_value"},
    ]


ERROR_KEYS = ["relation", "caller_error_response", "caller_recovery_path_position",
              "caller_recovery_node_id", "caller_host_entry_candidate"]


def error_paths(*caller):
    document = analyze([module1(*caller, "Sub B()", "x = 1", "End Sub")])
    return document, document[ERRORS]


def test_a_caller_without_error_handling_leaves_the_response_to_its_context():
    _, records = error_paths("Sub A()", "B", "End Sub")
    assert [picked(record, ERROR_KEYS) for record in records] == [{
        "relation": "default_error_policy_may_propagate_to_caller",
        "caller_error_response": "caller_default_policy_context_dependent",
        "caller_recovery_path_position": None, "caller_recovery_node_id": None,
        "caller_host_entry_candidate": False}]


def test_resume_next_responses_follow_the_edge_each_caller_path_takes():
    document, records = error_paths("Sub A()", "On Error Resume Next", "B", "y = 2", "End Sub")
    by_conditions = {}
    for record in records:
        conditions = tuple(document["paths"][record["caller_path_id"]]["conditions"])
        by_conditions.setdefault(conditions, []).append(record)
    resume = "possible fault; On Error Resume Next"
    (recovered,) = by_conditions[(resume, resume)]
    assert recovered["caller_error_response"] == "caller_resume_next_after_call_candidate"
    assert recovered["caller_recovery_path_position"] == 3
    graph = next(g for g in document["control_flow"] if g["procedure"] == "A")
    assert graph["nodes"][recovered["caller_recovery_node_id"]]["label"] == "y = 2"
    (plain,) = by_conditions[()]
    assert picked(plain, ERROR_KEYS[1:4]) == {
        "caller_error_response": "caller_error_edge_not_selected_on_this_path",
        "caller_recovery_path_position": None, "caller_recovery_node_id": None}
    assert [r["caller_error_response"] for r in by_conditions[(resume,)]] == [
        "caller_error_response_not_identified"] * 2


def test_an_error_ending_the_host_entry_propagates():
    # The path that takes "possible unhandled error terminates host entry"
    # after the call carries B's error out of Main.
    document, records = error_paths("Sub Main()", "On Error GoTo 0", "B", "End Sub")
    terminating = [r for r in records
                   if document["paths"][r["caller_path_id"]]["conditions"]
                   == ["possible unhandled error terminates host entry"]]
    assert [picked(r, ERROR_KEYS[1:]) for r in terminating] == [{
        "caller_error_response": "caller_unhandled_error_propagation_candidate",
        "caller_recovery_path_position": 3,
        "caller_recovery_node_id": terminating[0]["caller_recovery_node_id"],
        "caller_host_entry_candidate": True}]
    assert terminating[0]["caller_recovery_node_id"] is not None


def test_raiseevent_handlers_in_two_modules_stop_the_remaining_dispatch():
    handler = ["Private WithEvents source As Class1", "Private Sub source_Changed()", "x = 1",
               "End Sub"]
    document = analyze([
        module1("Sub A()", "End Sub"),
        unit("Class1.cls", "Public Event Changed()", "Sub Fire()", "RaiseEvent Changed",
             "End Sub"),
        unit("Class2.cls", *handler), unit("Class3.cls", *handler),
        unit("Class4.cls", "Private WithEvents source As Class1", "Private Sub source_Changed()",
             "On Error GoTo H", "x = 1", "Exit Sub", "H:", "End Sub"),
    ])
    records = document[ERRORS]
    assert [(r["callee_module"], r["caller_error_response"], r["relation"]) for r in records] == [
        (module, "event_handler_error_not_caught_by_raiseevent_caller",
         "event_handler_unhandled_error_stops_remaining_dispatch")
        for module in ("Class2", "Class3")]


def test_counts_match_the_printed_conditions_in_both_forms():
    units = [module1("Sub A(w)", "Dim v As Integer", "If w Then v = 1", "B v", "End Sub",
                     "Sub E(w)", "On Error Resume Next", "Dim u As Integer", "If w Then u = 1",
                     "B u", "y = 2", "End Sub",
                     "Sub B(p As Integer)", "If p Then", "C p", "End If", "End Sub",
                     "Sub C(q As Integer)", "If q > 1 Then", "q = q + 1", "End If", "End Sub")]
    for include_source in (True, False):
        document = json.loads(_native.analyze_sources_json(units, include_source))
        for key in (WRITES, VALUES, ERRORS):
            assert document[key], key
            for record in document[key]:
                assert record["caller_condition_count"] == len(record["caller_conditions"])
                assert record["callee_condition_count"] == len(record["callee_conditions"])
            texts = [json.dumps(record, sort_keys=True) for record in document[key]]
            assert len(texts) == len(set(texts)), key
