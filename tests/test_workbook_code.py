"""Workbook references in VBA code: the sheet selectors and Names calls made
through ThisWorkbook among "references", and the Range, Cells, table and
defined-name accesses under "excel_worksheet_access_candidates", on real
workbooks of the shared corpus (skipped when it is absent)."""

import json

from test_workbook import analysis_text, corpus_file, needs_corpus
from vba_vantrel import analyze_sources_json

WORKBOOK_STATUSES = {
    "workbook_worksheet_name_candidate", "workbook_sheet_name_candidate",
    "workbook_sheet_metadata_candidate", "ambiguous_workbook_sheet_name",
    "unresolved_workbook_worksheet_name", "unresolved_workbook_sheet_name",
    "workbook_worksheet_index_candidate", "workbook_sheet_index_candidate",
    "workbook_sheet_index_metadata_candidate", "unresolved_workbook_worksheet_index",
    "unresolved_workbook_sheet_index", "invalid_workbook_sheet_index",
    "workbook_defined_name_candidate", "worksheet_scoped_defined_name_candidate",
    "workbook_defined_name_metadata_candidate", "ambiguous_workbook_defined_name",
    "unresolved_workbook_defined_name",
}


def analysis(name, include_source=True):
    return json.loads(analysis_text(corpus_file(name).read_bytes(), include_source))


def workbook_references(document):
    return [(r["module"], r["procedure"], r["name"], r["resolution"], r["line"])
            for r in document["references"] if r["resolution"] in WORKBOOK_STATUSES]


@needs_corpus
def test_installer_sheet_selectors_and_its_one_range_access():
    document = analysis("08a2f584b0e0-VBA-Web - Installer.xlsm")
    selectors = [(module, line) for module, _, name, resolution, line in workbook_references(document)
                 if name == "Install VBA-Web" and resolution == "workbook_sheet_name_candidate"]
    assert selectors == [("VBAWebInstaller", 31), ("Dev", 106), ("Dev", 107)]

    [access] = document["excel_worksheet_access_candidates"]
    expected = {
        "module": "Dev", "sheet_selector_kind": "name", "sheet_selector": "Install VBA-Web",
        "sheet_index_candidate": 0, "sheet_candidate": "Install VBA-Web",
        "sheet_resolution": "workbook_sheet_name_candidate", "access_kind": "range",
        "member_selector_candidate": "Version", "cell_range_bounds": None,
        "defined_name_candidate": "Version",
        "defined_name_resolution": "workbook_defined_name_selector_candidate",
        "table_id_candidate": None, "table_resolution": None, "table_section": None,
        "workbook_cell_ids": [], "workbook_cell_match_count": 0,
        "workbook_cell_matches_truncated": False, "line": 106, "column": 44,
    }
    assert {key: access[key] for key in expected} == expected
    assert len(access) == 27
    assert access["end_byte"] - access["start_byte"] == len("Range")


@needs_corpus
def test_installer_redacted_access_keeps_positions_and_statuses():
    [access] = analysis("08a2f584b0e0-VBA-Web - Installer.xlsm", False)[
        "excel_worksheet_access_candidates"]
    assert access["module"].startswith("module_")
    assert access["sheet_selector"] is None and access["sheet_candidate"] is None
    assert access["member_selector_candidate"] is None and access["defined_name_candidate"] is None
    assert access["workbook_cell_ids"] is None and access["workbook_cell_match_count"] is None
    assert access["sheet_index_candidate"] == 0
    assert access["defined_name_resolution"] == "workbook_defined_name_selector_candidate"
    assert (access["line"], access["column"]) == (106, 44)


@needs_corpus
def test_benchmarking_names_calls_and_a_dynamic_selector():
    document = analysis("018020b05588-Benchmarking.xlsm")
    found = workbook_references(document)
    names = sorted((name, line) for _, _, name, resolution, line in found
                   if resolution == "workbook_defined_name_candidate")
    assert names == [("KeyType", 56), ("KeyType", 590), ("VBInfo", 57)]
    # ThisWorkbook.Worksheets(arrOps(k)) names no sheet: no reference.
    assert not [r for r in found if r[4] == 60]
    assert document["excel_worksheet_access_candidates"] == []


def test_source_text_has_no_workbook_accesses():
    text = analyze_sources_json([(
        "M.bas", 'Sub P()\n  ThisWorkbook.Worksheets("Data").Range("A1").Value = 1\nEnd Sub\n')])
    assert '\n  "excel_worksheet_access_candidates": [],\n' in text
