"""The analysis document of analyze_sources_json: its frame, the redacted form,
the driver's findings about units, options and DefType lines, and what the
modules section prints of them."""

import json

import pytest

from vba_vantrel import _native

MODULE = ("Module1.bas", 'Attribute VB_Name = "Module1"\r\nSub A()\r\nEnd Sub\r\n')

HEADER_KEYS = [
    "schema_version",
    "input_kind",
    "host_profile",
    "code_executed",
    "external_network_used",
    "semantic_analysis_complete",
    "path_enumeration_truncated",
    "data_flow_paths_truncated",
    "data_flow_path_unassociated_count",
    "interprocedural_data_flow_paths_truncated",
    "interprocedural_argument_value_paths_truncated",
    "interprocedural_argument_composition_paths_truncated",
    "interprocedural_return_paths_truncated",
    "interprocedural_return_compositions_truncated",
    "interprocedural_byref_write_paths_truncated",
    "interprocedural_byref_value_paths_truncated",
    "interprocedural_error_paths_truncated",
    "data_access_paths_truncated",
    "data_access_path_unassociated_count",
    "path_value_flows_truncated",
    "path_aliases_truncated",
    "path_alias_dispatches_truncated",
    "data_access_value_flows_truncated",
    "data_access_predicate_unassociated_count",
]

TOP_LEVEL_KEYS = [
    "workbook_structure",
    "compiled_representation",
    "selected_compile_constants",
    "modules",
    "calls",
    "references",
    "data_access_candidates",
    "excel_worksheet_access_candidates",
    "data_flow_candidates",
    "data_flow_paths",
    "interprocedural_data_flow_paths",
    "interprocedural_argument_value_paths",
    "interprocedural_argument_composition_paths",
    "interprocedural_return_paths",
    "interprocedural_return_compositions",
    "interprocedural_byref_write_paths",
    "interprocedural_byref_value_paths",
    "interprocedural_error_paths",
    "path_value_flows",
    "path_aliases",
    "path_alias_dispatches",
    "data_access_paths",
    "data_access_value_flows",
    "data_access_predicates",
    "type_facts",
    "error_handling",
    "control_flow",
    "entry_points",
    "paths",
    "decision_table",
    "diagnostics",
]

COMPILED_WITHOUT_PROJECT = (
    '  "compiled_representation": {\n'
    '    "status": "not_present_in_source_input",\n'
    '    "pcode_disassembled": false,\n'
    '    "pcode_verified": false\n'
    "  },\n"
)


def analyze(sources, include_source=True):
    text = _native.analyze_sources_json(sources, include_source)
    return text, json.loads(text, object_pairs_hook=_keep_order)


def _keep_order(pairs):
    keys = [key for key, _ in pairs]
    assert len(keys) == len(set(keys)), keys
    return dict(pairs)


def findings(document):
    return [(d["code"], d["message"], d["source"], d["line"]) for d in document["diagnostics"]]


def module_source(*lines):
    return "".join(line + "\r\n" for line in lines)


# ---------------------------------------------------------------------------
# Frame


def test_document_frame_for_one_module():
    text, document = analyze([MODULE])
    assert text.startswith(
        '{\n  "schema_version": "0.1",\n'
        '  "input_kind": "exported_vba_text",\n'
        '  "host_profile": "unknown",\n'
    )
    assert text.endswith("]\n}\n")
    lines = text.split("\n")
    header = lines[1:25]
    assert [line.split('"')[1] for line in header] == HEADER_KEYS
    assert all(line.startswith('  "') and line.endswith(",") for line in header)
    assert list(document) == HEADER_KEYS + TOP_LEVEL_KEYS
    assert lines[25] == '  "workbook_structure": null,'
    assert COMPILED_WITHOUT_PROJECT in text
    assert document["code_executed"] is False
    assert document["external_network_used"] is False
    assert document["semantic_analysis_complete"] is False
    assert document["selected_compile_constants"] == []
    for key in TOP_LEVEL_KEYS[4:]:
        if key not in ("control_flow", "paths", "decision_table"):
            assert document[key] == [], key
    [graph] = document["control_flow"]
    assert (graph["module"], graph["procedure"], graph["complete"]) == ("Module1", "A", True)
    assert graph["edges"] == [{"from": 0, "to": 1, "condition": None}]
    [path] = document["paths"]
    assert (path["nodes"], path["stop_reason"], path["complete"]) == ([0, 1], "exit", True)
    [row] = document["decision_table"]
    assert (row["actions"], row["outcome"]) == ([], "exit")
    assert '\n  "diagnostics": []\n}\n' in text
    assert "EXTRACT" not in text

    [module] = document["modules"]
    assert module["name"] == "Module1"
    assert module["source_name"] == "Module1.bas"
    assert module["source"] == MODULE[1]
    assert [p["name"] for p in module["procedures"]] == ["A"]
    assert module["procedures"][0]["kind"] == "Sub"
    assert module["procedures"][0]["line"] == 2


def test_redacted_form_keeps_the_header_and_drops_names_and_texts():
    sources = [
        MODULE,
        ("Module1.bas", 'Attribute VB_Name = "module1$"\r\nx = 1\r\n'),
    ]
    full_text, full = analyze(sources, True)
    redacted_text, redacted = analyze(sources, False)
    assert redacted_text.split("\n")[:26] == full_text.split("\n")[:26]
    assert list(redacted) == list(full)
    assert [m["name"] for m in redacted["modules"]] == ["module_0", "module_1"]
    assert all("source" not in m for m in redacted["modules"])
    assert all(m["source_name"] is None for m in redacted["modules"])
    assert redacted["modules"][0]["procedures"][0]["name"] == "procedure_0"
    assert "Module1" not in redacted_text and "x = 1" not in redacted_text
    assert len(redacted["diagnostics"]) == len(full["diagnostics"]) == 2
    for kept, hidden in zip(full["diagnostics"], redacted["diagnostics"]):
        assert hidden["message"] is None and hidden["source"] is None
        assert (hidden["code"], hidden["severity"], hidden["line"], hidden["column"]) == (
            kept["code"],
            kept["severity"],
            kept["line"],
            kept["column"],
        )


def test_module_name_with_control_characters_is_escaped():
    # A doubled quote inside the VB_Name string is one quote of the name.
    name_line = 'Attribute VB_Name = "q""b\\t\tf\x0c\u00e9"'
    text, document = analyze([("x.bas", name_line + "\r\n")])
    assert document["modules"][0]["name"] == 'q"b\\t\tf\x0c\u00e9'
    assert '"name": "q\\"b\\\\t\\tf\\u000c\u00e9"' in text


# ---------------------------------------------------------------------------
# Driver findings


DUPLICATE = "duplicate module name 'module1$'"


@pytest.mark.parametrize(
    "sources, expected",
    [
        (
            [
                MODULE,
                ("lib/Other.bas", 'Attribute VB_Name = "module1$"\r\n'),
            ],
            [("VBA2001", DUPLICATE, "lib/Other.bas", 0)],
        ),
        (
            [("M.bas", module_source("Option Compare Text", "Option Compare Binary"))],
            [("VBA2067", "Option Compare appears more than once in the module", "M.bas", 2)],
        ),
        (
            [("M.bas", module_source("Option Base 2"))],
            [("VBA2069", "Option Base must be either 0 or 1", "M.bas", 1)],
        ),
        (
            [("M.bas", module_source("DefInt A-Z", "DefLng B"))],
            [("VBA2081", "DefType letter specs overlap within the module", "M.bas", 2)],
        ),
        (
            [("M.bas", module_source("Sub A()", "End Sub", "Option Explicit"))],
            [("VBA2066", "module Option statements must appear before all procedures", "M.bas", 3)],
        ),
        (
            [("M.bas", module_source("Dim x As Long", "DefStr S"))],
            [
                (
                    "VBA2082",
                    "DefType directives must appear at module level before declarations "
                    "and procedures",
                    "M.bas",
                    2,
                )
            ],
        ),
        # The kind comes from the extension of the last "." only.
        (
            [("a.b.CLS", module_source("Option Private Module"))],
            [("VBA2070", "Option Private Module is not permitted in an object module", "a.b.CLS", 1)],
        ),
        ([("a.b.bas", module_source("Option Private Module"))], []),
    ],
)
def test_driver_findings(sources, expected):
    _, document = analyze(sources)
    assert findings(document) == expected


def test_options_and_rules_are_printed_for_the_module():
    _, document = analyze(
        [("M.bas", module_source("Option Compare Text", "Option Compare Binary", "DefInt A-Z", "DefLng B"))]
    )
    module = document["modules"][0]
    assert module["options"] == {
        "explicit": False,
        "compare_mode": "Text",
        "compare_explicit": True,
        "compare_valid": False,
        "array_base": 0,
        "array_base_explicit": False,
        "array_base_valid": True,
        "private_module": False,
    }
    assert module["implicit_type_rules"] == {
        "valid": False,
        "universal": True,
        "letter_count": 0,
        "by_initial": {},
    }


def test_class_header_is_blanked_without_moving_lines():
    text = (
        "VERSION 1.0 CLASS\r\n"
        "BEGIN\r\n"
        "  MultiUse = -1  'True\r\n"
        "END\r\n"
        'Attribute VB_Name = "Widget"\r\n'
        "x = 1\r\n"
    )
    _, document = analyze([("classes/Widget.cls", text)])
    module = document["modules"][0]
    assert module["name"] == "Widget"
    assert module["source"] == text
    assert [(d["code"], d["line"], d["column"]) for d in document["diagnostics"]] == [
        ("VBA1006", 6, 1)
    ]


def test_a_unit_name_gives_the_stem_as_default_module_name():
    _, document = analyze([("dir\\a.b.CLS", "Sub A()\r\nEnd Sub\r\n")])
    assert document["modules"][0]["name"] == "a.b"


# ---------------------------------------------------------------------------
# Modules section


def test_option_base_gives_the_lower_bound_of_an_array_dimension():
    _, document = analyze([("M.bas", module_source("Option Base 1", "Dim a(5)"))])
    [declaration] = document["modules"][0]["declarations"]
    assert declaration["array_dimensions_status"] == "dimension_bounds_parsed"
    [dimension] = declaration["array_dimensions"]
    assert dimension["lower_bound_present"] is False
    assert dimension["upper_bound"] == "5"
    assert dimension["lower_bound_source"] == "module_option_base"
    assert dimension["effective_lower_bound_expression"] == "1"


@pytest.mark.parametrize(
    "lines, effective",
    [
        ([], "Variant"),
        (["DefInt A-Z"], "Integer"),
        (["DefInt A-Z", "DefLng B"], None),  # rules not valid
    ],
)
def test_function_without_as_gets_its_effective_return_type(lines, effective):
    _, document = analyze([("M.bas", module_source(*lines, "Function F()", "End Function"))])
    [procedure] = document["modules"][0]["procedures"]
    assert procedure["return_type"] is None
    assert procedure["effective_return_type"] == effective


def test_for_loop_header_and_childless_statements():
    text, document = analyze(
        [("M.bas", module_source("Sub A()", "For i = 1 To 10", "x = i", "Next i", "End Sub"))]
    )
    [loop] = document["modules"][0]["procedures"][0]["statements"]
    assert loop["kind"] == "for"
    assert loop["loop_header_valid"] is True
    assert loop["loop_step_present"] is False
    assert loop["loop_step_omitted"] is True
    assert loop["children"]
    assert all("children" not in child for child in loop["children"])
    assert '"children":[]' not in text
