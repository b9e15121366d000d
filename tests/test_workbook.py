"""The "workbook_structure" section of inspections: the workbook read from a
package, checked against Python's own ZIP and XML readers on the real files
of the shared corpus (skipped when it is absent)."""

import json
import pathlib
import posixpath
import xml.etree.ElementTree as ET
import zipfile

import pytest

from vba_vantrel import inspect_macro_file_json

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / ".." / "shared" / "corpus" / "office"
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def corpus_entries():
    manifest = CORPUS / "manifest.jsonl"
    if not manifest.is_file():
        return []
    entries = [json.loads(line) for line in manifest.read_text(encoding="utf-8").splitlines()]
    return [e for e in entries
            if e["has_vba"] and not e.get("negative") and not e["file"].startswith("decalage2+")]


ENTRIES = corpus_entries()
needs_corpus = pytest.mark.skipif(not ENTRIES, reason="shared corpus absent")


def corpus_file(name):
    for entry in ENTRIES:
        if entry["file"].endswith("/" + name):
            return CORPUS / entry["file"]
    pytest.skip(name + " absent")


def analysis_text(data, include_source=True):
    """The analysis document as embedded, line by line."""
    text = inspect_macro_file_json(data, include_source=include_source)
    start = text.index('"analysis":') + len('"analysis":')
    end = text.index('\n,"stomping":', start) + 1
    return text[start:end]


def workbook_structure(data, include_source=True):
    return json.loads(analysis_text(data, include_source))["workbook_structure"]


MACRO02_LINE = (
    '  "workbook_structure": {"workbook_code_name":"MyWorkbook","sheet_count":1,"sheets":[{"index":0,'
    '"name":"Sheet1","code_name":"MySheet1","sheet_id":1,"state":null,"kind":"worksheet","relationship_id":'
    '"rId1","part_name":"xl/worksheets/sheet1.xml","resolution":"resolved_internal"}],"defined_name_count":0,'
    '"defined_names":[],"table_count":0,"tables_truncated":false,"tables":[],"workbook_cell_count":1,'
    '"workbook_cells_truncated":false,"cells":[{"index":0,"sheet_index":0,"sheet_name":"Sheet1","cell_ref":"A1",'
    '"row":1,"column":1,"cell_type":"n","formula":null,"formula_type":null,"formula_ref":null,'
    '"formula_shared_index":null,"stored_value":"123","value":"123","resolution":"stored_numeric_value",'
    '"formula_reference_resolution":"no_formula","formula_reference_source_cell_id":null,'
    '"formula_reference_count":0,"formula_references_truncated":false,"formula_reference_candidates":[]}]},'
)


@needs_corpus
def test_one_sheet_workbook_line():
    path = corpus_file("d7dadab1eefe-macro02.xlsm")
    assert MACRO02_LINE in analysis_text(path).split("\n")


@needs_corpus
def test_redacted_workbook_keeps_counts_ids_kinds_and_statuses():
    path = corpus_file("2283c7bbffb9-testNames.xlsm")
    full = workbook_structure(path)
    redacted = workbook_structure(path, include_source=False)
    assert redacted["tables"] is None and redacted["cells"] is None
    assert redacted["workbook_code_name"] is None
    for key in ("sheet_count", "defined_name_count", "table_count", "workbook_cell_count",
                "tables_truncated", "workbook_cells_truncated"):
        assert redacted[key] == full[key], key
    assert full["workbook_cell_count"] == 15
    for mine, theirs in zip(redacted["sheets"], full["sheets"]):
        assert mine["name"] is None and mine["part_name"] is None and mine["relationship_id"] is None
        for key in ("index", "sheet_id", "kind", "resolution"):
            assert mine[key] == theirs[key]
    for mine, theirs in zip(redacted["defined_names"], full["defined_names"]):
        assert mine["name"] is None and mine["formula"] is None
        assert mine["formula_reference_candidates"] is None
        for key in ("index", "local_sheet_id", "built_in", "scope_resolution"):
            assert mine[key] == theirs[key]
    text = analysis_text(path, include_source=False)
    assert "crapName" not in text and "nr_OFFSET" not in text


def workbook_part_lists(path):
    """Sheet names, defined names and, per sheet, the number of cells that have
    a formula or a value, read with zipfile and ElementTree."""
    with zipfile.ZipFile(path) as package:
        workbook = ET.fromstring(package.read("xl/workbook.xml"))
        relationships = ET.fromstring(package.read("xl/_rels/workbook.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in relationships.iter(PKG + "Relationship")}
        sheets = [s.get("name") for s in workbook.iter(MAIN + "sheet")]
        names = [n.get("name") for n in workbook.iter(MAIN + "definedName")]
        cells = 0
        for sheet in workbook.iter(MAIN + "sheet"):
            target = targets[sheet.get(REL + "id")]
            part = posixpath.normpath(posixpath.join("xl", target)) if not target.startswith("/") \
                else target.lstrip("/")
            root = ET.fromstring(package.read(part))
            for data in root.findall(MAIN + "sheetData"):
                for row in data.findall(MAIN + "row"):
                    for c in row.findall(MAIN + "c"):
                        if c.find(MAIN + "f") is not None or c.find(MAIN + "v") is not None:
                            cells += 1
    return sheets, names, cells


XLSM = [e for e in ENTRIES if e["file"].endswith(".xlsm")]


@needs_corpus
@pytest.mark.parametrize("entry", XLSM, ids=lambda entry: entry["file"])
def test_workbook_lists_match_the_workbook_part(entry):
    path = CORPUS / entry["file"]
    structure = workbook_structure(path)
    sheets, names, cells = workbook_part_lists(path)
    assert [s["name"] for s in structure["sheets"]] == sheets
    assert [n["name"] for n in structure["defined_names"]] == names
    assert all(s["resolution"] == "resolved_internal" for s in structure["sheets"])
    assert structure["workbook_cell_count"] == len(structure["cells"]) == cells


EMPTY_START = {"workbook_code_name": None, "sheet_count": 0, "sheets": [], "defined_name_count": 0,
               "defined_names": [], "table_count": 0, "tables_truncated": False,
               "workbook_cell_count": 0, "workbook_cells_truncated": False}


@needs_corpus
@pytest.mark.parametrize("entry", [e for e in ENTRIES if e["container"] == "cfb"],
                         ids=lambda entry: entry["file"])
def test_compound_files_print_the_empty_workbook(entry):
    path = CORPUS / entry["file"]
    assert workbook_structure(path) == dict(EMPTY_START, tables=[], cells=[])
    assert workbook_structure(path, include_source=False) == dict(EMPTY_START, tables=None, cells=None)


@needs_corpus
def test_binary_workbook_prints_the_empty_workbook():
    path = corpus_file("8c600e97d719-testVarious.xlsb")
    assert workbook_structure(path) == dict(EMPTY_START, tables=[], cells=[])
