"""The "workbook_structure" section of inspections: the workbook read from a
package, checked against Python's own ZIP and XML readers on the real files
of the shared corpus (skipped when it is absent), and on workbooks built by
inspection_fixtures."""

import json
import pathlib
import posixpath
import xml.etree.ElementTree as ET
import zipfile

import pytest

import inspection_fixtures as fixtures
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


# Formula references of cells and defined names.

NR_B2_D3 = (
    '[{"start_byte":0,"end_byte":16,"reference":"Sheet1!$B$2:$D$3","reference_kind":"cell_range_reference",'
    '"defined_name_id_candidate":null,"defined_name_resolution":null,"table_id_candidate":null,'
    '"table_column_id_candidate":null,"table_resolution":null,"table_section":null,"sheet_selector":"Sheet1",'
    '"sheet_index_candidate":0,"sheet_name_candidate":"Sheet1","sheet_resolution":'
    '"workbook_worksheet_name_candidate","cell_range_bounds":{"first_row":2,"first_column":2,"last_row":3,'
    '"last_column":4},"workbook_cell_ids":[3,4,5,6,7,8],"workbook_cell_match_count":6,'
    '"workbook_cell_matches_truncated":false}]'
)


def by_name(structure):
    return {n["name"]: n for n in structure["defined_names"]}


def cell_at(structure, sheet_name, ref):
    return next(c for c in structure["cells"] if c["sheet_name"] == sheet_name and c["cell_ref"] == ref)


@needs_corpus
def test_defined_names_and_cells_of_test_names():
    path = corpus_file("2283c7bbffb9-testNames.xlsm")
    text = analysis_text(path)
    assert '"name":"nr_B2_D3","formula":"Sheet1!$B$2:$D$3"' in text
    assert '"formula_reference_candidates":' + NR_B2_D3 + "}" in text
    structure = workbook_structure(path)
    names = by_name(structure)
    assert [c["workbook_cell_ids"] for c in names["nr_A1"]["formula_reference_candidates"]] == [[0]]
    offset = names["nr_OFFSET"]["formula_reference_candidates"]
    assert [(c["start_byte"], c["reference_kind"], c["workbook_cell_ids"]) for c in offset] == [
        (0, "dynamic_reference_function_candidate", []),
        (7, "cell_reference", [0]),
        (23, "cell_reference", []),
    ]
    assert offset[0]["reference"] == "OFFSET"
    assert names["n_array"]["formula_reference_candidates"] == []
    assert names["n_array"]["formula_reference_resolution"] == "partial_formula_reference_scan"
    a9 = cell_at(structure, "Sheet1", "A9")
    assert a9["formula"] == "SUM(nr_B2_D3)/nr_A1"
    assert a9["formula_reference_source_cell_id"] == 13 == a9["index"]
    assert [(c["reference"], c["reference_kind"], c["defined_name_id_candidate"], c["defined_name_resolution"])
            for c in a9["formula_reference_candidates"]] == [
        ("nr_B2_D3", "defined_name_candidate", 3, "workbook_defined_name_candidate"),
        ("nr_A1", "defined_name_candidate", 2, "workbook_defined_name_candidate"),
    ]


@needs_corpus
def test_quoted_cyrillic_sheet_in_a_defined_name():
    structure = workbook_structure(corpus_file("34779a3208c1-ExcelWithAttachments.xlsm"))
    (candidate,) = by_name(structure)["language"]["formula_reference_candidates"]
    assert candidate["reference"] == "'Страница 1'!$A$2"
    assert (candidate["start_byte"], candidate["end_byte"]) == (0, 25)
    assert candidate["sheet_selector"] == "Страница 1"
    assert candidate["sheet_resolution"] == "workbook_worksheet_name_candidate"
    assert candidate["workbook_cell_ids"] == [1]


@needs_corpus
def test_shared_formula_follower_gets_the_masters_columns():
    structure = workbook_structure(
        corpus_file("8108853394e1-0-www-crossref-org.lib.rivier.edu_education-files_suffix-generator.xlsm"))
    master = cell_at(structure, "Data_sheet", "C12")
    follower = cell_at(structure, "Data_sheet", "C13")
    assert follower["formula_reference_resolution"] == "shared_formula_relative_candidates_translated"
    assert follower["formula_reference_source_cell_id"] == master["index"]
    sheet = next(s["index"] for s in structure["sheets"] if s["name"] == "Data_sheet")
    assert [(c["reference"], c["start_byte"], c["end_byte"], c["reference_kind"], c["sheet_index_candidate"],
             c["sheet_resolution"], c["cell_range_bounds"]) for c in follower["formula_reference_candidates"]] == [
        ("A:A", 0, 3, "whole_column_reference", sheet, "formula_worksheet_candidate",
         {"first_row": 1, "first_column": 1, "last_row": 1048576, "last_column": 1}),
        ("B:B", 8, 11, "whole_column_reference", sheet, "formula_worksheet_candidate",
         {"first_row": 1, "first_column": 2, "last_row": 1048576, "last_column": 2}),
    ]


@needs_corpus
@pytest.mark.parametrize("entry", XLSM, ids=lambda entry: entry["file"])
def test_no_formula_stays_unscanned(entry):
    structure = workbook_structure(CORPUS / entry["file"])
    for record in structure["cells"] + structure["defined_names"]:
        assert record["formula_reference_resolution"] != "unscanned", record
        assert record["formula_reference_count"] == len(record["formula_reference_candidates"])


def extraction_notes(data):
    document = json.loads(inspect_macro_file_json(data))
    return [d["message"] for d in document["analysis"]["diagnostics"] if d["code"] == "EXTRACT"]


def test_large_sheet_keeps_the_cells_read_and_scans_them():
    """30,000 rows of 10 numbers (7 MB of XML) pass the 100,000-cell budget:
    the cells read are kept and flagged as cut, and a DDE formula in A1 is
    still found."""
    rows = ['<row r="1"><c r="A1"><f>cmd|\'/c calc\'!A1</f></c>'
            + "".join(f'<c r="{col}1"><v>1</v></c>' for col in "BCDEFGHIJ") + "</row>"]
    rows += [f'<row r="{r}">' + "".join(f'<c r="{col}{r}"><v>{r}</v></c>' for col in "ABCDEFGHIJ") + "</row>"
             for r in range(2, 30_001)]
    small = fixtures.worksheet_xml('<row r="1"><c r="A1"><v>7</v></c></row>')
    package = fixtures.workbook_package(fixtures.sample_project(),
                                        [("Small", "worksheet", small),
                                         ("Big", "worksheet", fixtures.worksheet_xml("".join(rows)))])
    structure = workbook_structure(package)
    assert structure["workbook_cell_count"] == 100_000
    assert structure["workbook_cells_truncated"] is True
    assert [(c["sheet_name"], c["cell_ref"]) for c in structure["cells"][:2]] == [("Small", "A1"), ("Big", "A1")]
    assert structure["cells"][-1]["cell_ref"] == "I10000"
    assert ("Security warning: Potential DDE execution formula in cell 'Big'!A1: 'cmd|'/c calc'!A1'"
            in extraction_notes(package))


def test_excel_4_macro_sheet_cells_are_read_and_scanned():
    """Excel writes a macro sheet's root as xm:macrosheet in its own namespace
    with SpreadsheetML children; its cells are read as a worksheet's."""
    cells = '<row r="1"><c r="A1"><f>EXEC("calc.exe")</f></c></row><row r="2"><c r="A2"><f>HALT()</f></c></row>'
    for namespace in ("http://schemas.microsoft.com/office/excel/2006/main", None):
        sheet = fixtures.worksheet_xml(cells, root="macrosheet", root_namespace=namespace)
        package = fixtures.workbook_package(fixtures.sample_project(), [("Macro1", "macrosheet", sheet)])
        structure = workbook_structure(package)
        assert [(c["cell_ref"], c["formula"]) for c in structure["cells"]] == [
            ("A1", 'EXEC("calc.exe")'), ("A2", "HALT()")], namespace
        assert extraction_notes(package) == [
            "Security warning: Workbook contains Excel 4.0 (XLM) macro sheet 'Macro1' (state: visible)",
            "Security warning: Potential Excel 4.0 (XLM) macro execution formula in cell 'Macro1'!A1: "
            "'EXEC(\"calc.exe\")'",
            "Security warning: Potential Excel 4.0 (XLM) macro execution formula in cell 'Macro1'!A2: 'HALT()'",
        ], namespace
