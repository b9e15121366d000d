"""Reaching definitions and object aliases on execution paths:
"path_value_flows" pairs every name a placed fact reads with the fact that
defines it on that path (or the constant that defines it); "path_aliases"
lists the placed Set assignments of one name to another, and
"path_alias_dispatches" the member calls through such an alias with the
procedures of the source's class they may run."""

import json

from vba_vantrel import _native

from source_units import unit

FLOWS = "path_value_flows"
ALIASES = "path_aliases"
DISPATCHES = "path_alias_dispatches"


def analyze(units, include_source=True):
    return json.loads(_native.analyze_sources_json(units, include_source))


def module1(*body):
    return unit("Module1.bas", "Sub P()", *body, "End Sub")


def test_a_read_pairs_with_the_write_before_it_not_with_its_own_statement():
    document = analyze([module1("Dim x As Integer", "x = 5", "x = x + 1")])
    candidates = document["data_flow_candidates"]
    (flow,) = document[FLOWS]
    assert list(flow) == [
        "path_id", "source_data_flow_id", "target_data_flow_id", "variable", "variable_present",
        "resolution", "conditions", "feasibility", "path_complete",
    ]
    assert flow["variable"] == "x" and flow["variable_present"] is True
    assert flow["resolution"] == "reaching_definition_candidate"
    assert candidates[flow["source_data_flow_id"]]["line"] == 4
    assert candidates[flow["target_data_flow_id"]]["line"] == 5
    assert flow["conditions"] == [] and flow["feasibility"] == "not_checked"
    assert document["path_value_flows_truncated"] is False


def test_a_qualified_public_constant_is_defined_by_its_initializer():
    document = analyze([
        unit("Module1.bas", "Public Const C = 4"),
        unit("Module2.bas", "Sub Q()", "y = Module1.C", "End Sub"),
    ])
    (flow,) = document[FLOWS]
    assert flow["variable"] == "Module1.C"
    assert flow["resolution"] == "constant_initializer_candidate"
    source = document["data_flow_candidates"][flow["source_data_flow_id"]]
    assert source["transfer"] == "constant_initializer" and source["module"] == "Module1"


def test_a_read_without_a_definition_has_no_source():
    document = analyze([module1("Dim x As Integer, k As Integer", "If k > 1 Then", "x = 2",
                                "End If", "y = x")])
    reads_of_x = [f for f in document[FLOWS] if f["variable"] == "x"]
    by_conditions = {tuple(f["conditions"]): f for f in reads_of_x}
    assert len(by_conditions) == 2
    for conditions, flow in by_conditions.items():
        if any("= True" in c for c in conditions):
            assert flow["resolution"] == "reaching_definition_candidate"
        else:
            assert flow["source_data_flow_id"] is None
            assert flow["resolution"] == "no_prior_local_definition_on_path"
    redacted = analyze([module1("Dim x As Integer", "y = x")], include_source=False)
    assert [f["variable"] for f in redacted[FLOWS]] == ["variable_0"]


CLASS1 = unit("Class1.cls", "Public Sub Run(n)", "End Sub")
CALLER = module1("Dim c As Class1", "Dim d As Class1", "Dim k As Integer", "Set c = d", "c.Run k")


def test_a_member_call_through_an_alias_dispatches_to_the_sources_class():
    document = analyze([CLASS1, CALLER])
    (alias,) = document[ALIASES]
    assert {k: alias[k] for k in ("module", "procedure", "target", "source", "condition_count")} \
        == {"module": "Module1", "procedure": "P", "target": "c", "source": "d",
            "condition_count": 0}
    assert len(alias) == 11
    (dispatch,) = document[DISPATCHES]
    assert list(dispatch) == [
        "call_id", "alias_data_flow_id", "path_id", "path_position", "module", "procedure",
        "receiver", "alias_source", "member", "dispatch_candidates", "resolution", "conditions",
        "condition_count", "feasibility", "path_complete",
    ]
    assert {k: dispatch[k] for k in ("receiver", "alias_source", "member", "dispatch_candidates",
                                     "resolution")} == {
        "receiver": "c", "alias_source": "d", "member": "Run",
        "dispatch_candidates": ["Class1.Run"],
        "resolution": "path_alias_typed_member_dispatch_candidate",
    }
    assert dispatch["alias_data_flow_id"] == alias["data_flow_id"]
    assert document["calls"][dispatch["call_id"]]["target"] == "Run"
    # The dispatch stands where the call's argument fact stands on the path.
    (argument,) = [
        p for p in document["data_flow_paths"]
        if document["data_flow_candidates"][p["data_flow_id"]]["transfer"]
        == "procedure_argument_input_candidate"
    ]
    assert dispatch["path_position"] == argument["path_position"] > alias["path_position"]


def test_redacted_alias_lists_carry_position_ids():
    document = analyze([CLASS1, CALLER], include_source=False)
    (alias,) = document[ALIASES]
    assert (alias["target"], alias["source"]) == ("alias_target_0", "alias_source_0")
    (dispatch,) = document[DISPATCHES]
    assert (dispatch["receiver"], dispatch["alias_source"], dispatch["member"]) == (
        "receiver_0", "alias_source_0", "member_0")
    assert dispatch["dispatch_candidates"] == ["dispatch_candidate_0"]
    assert "Class1.Run" not in json.dumps(document[DISPATCHES])
