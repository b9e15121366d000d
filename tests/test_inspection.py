"""Inspection of Office files: the inspection JSON document, the SARIF 2.1.0
log and the Markdown report, on real files of the shared corpus (skipped when
it is absent) and on small containers made by inspection_fixtures."""

import io
import json
import pathlib
import zipfile

import pytest

import inspection_fixtures as fixtures
from vba_vantrel import (
    inspect_macro_file_json,
    inspect_macro_file_markdown,
    inspect_macro_file_sarif,
)

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / ".." / "shared" / "corpus" / "office"
SARIF_SCHEMA = ROOT / ".." / "shared" / "schemas" / "sarif-schema-2.1.0.json"

UNRECOGNIZED = (
    "inspection failed: unrecognized macro container format "
    "(expected ZIP or CFB/OLE header)"
)
ENCRYPTED = (
    "inspection failed: encrypted Office container detected (contains "
    "EncryptedPackage/EncryptionInfo); password decryption required to inspect macros"
)
MARKDOWN_SECTIONS = [
    "# Comprehensive Macro Container Inspection\n",
    "# VBA Stomping & Tampering Inspection Report\n",
    "# VBA P-Code Disassembly Report\n",
]


def corpus_files():
    """The corpus files that carry a VBA project. Samples of another macro
    analysis tool are left out."""
    manifest = CORPUS / "manifest.jsonl"
    if not manifest.is_file():
        return []
    files = []
    for line in manifest.read_text(encoding="utf-8").splitlines():
        entry = json.loads(line)
        if not entry["has_vba"] or entry.get("negative") or entry["file"].startswith("decalage2+"):
            continue
        files.append(entry)
    return files


CORPUS_FILES = corpus_files()
needs_corpus = pytest.mark.skipif(not CORPUS_FILES, reason="shared corpus absent")


def sarif_validator():
    jsonschema = pytest.importorskip("jsonschema")
    if not SARIF_SCHEMA.is_file():
        pytest.skip("SARIF schema absent")
    schema = json.loads(SARIF_SCHEMA.read_text(encoding="utf-8"))
    return jsonschema.validators.validator_for(schema)(schema)


def check_inspection_document(text):
    document = json.loads(text)
    assert list(document) == ["schema_version", "project_name", "analysis", "stomping", "pcode"]
    analysis = document["analysis"]
    assert analysis["input_kind"] == "xlsm_vba_project"
    assert analysis["host_profile"] == "excel"
    stomping = document["stomping"]
    assert stomping["module_count"] == len(stomping["modules"])
    caches = analysis["compiled_representation"]["module_caches"]
    assert len(caches) == len(stomping["modules"])
    assert document["pcode"]["module_count"] == len(document["pcode"]["modules"])
    return document


@needs_corpus
@pytest.mark.parametrize("entry", CORPUS_FILES, ids=lambda entry: entry["file"])
def test_corpus_file_gives_all_three_texts(entry):
    path = CORPUS / entry["file"]
    document = check_inspection_document(inspect_macro_file_json(path))
    analysis = document["analysis"]
    # One analysed module per VBA module with its source text.
    extracted = [cache["module"] for cache in analysis["compiled_representation"]["module_caches"]]
    assert analysis["modules"]
    for module in analysis["modules"]:
        assert module["name"] in extracted
        assert "Attribute VB_Name" in module["source"]
    assert document["project_name"] == (analysis["compiled_representation"]["project_name"] or "")

    log = json.loads(inspect_macro_file_sarif(path))
    assert len(log["runs"]) == 1
    assert len(log["runs"][0]["tool"]["driver"]["rules"]) == 10

    report = inspect_macro_file_markdown(path)
    positions = [report.find(section) for section in MARKDOWN_SECTIONS]
    assert positions[0] == 0 and positions == sorted(positions)


ZIP_PACKAGES = [entry for entry in CORPUS_FILES if entry["container"] == "zip"]


@needs_corpus
@pytest.mark.parametrize("entry", ZIP_PACKAGES, ids=lambda entry: entry["file"])
def test_package_gives_the_same_modules_as_its_own_vba_project_part(entry):
    """The package path (ZIP, relationships, part names) must give exactly what
    the compound file of its vbaProject.bin part gives, that part taken out
    by Python's zipfile rather than by our own reader."""
    path = CORPUS / entry["file"]
    with zipfile.ZipFile(path) as package:
        names = [name for name in package.namelist() if name.lower().endswith("vbaproject.bin")]
        assert len(names) == 1, names
        part = package.read(names[0])

    def modules(data):
        analysis = json.loads(inspect_macro_file_json(data))["analysis"]
        return [(module["name"], module["source"]) for module in analysis["modules"]]

    assert modules(path) == modules(part)


@needs_corpus
def test_corpus_sarif_logs_validate_against_the_published_schema():
    validator = sarif_validator()
    for entry in CORPUS_FILES:
        log = json.loads(inspect_macro_file_sarif(CORPUS / entry["file"], file_uri=entry["file"]))
        errors = sorted(validator.iter_errors(log), key=str)
        assert not errors, (entry["file"], errors[:3])


@needs_corpus
@pytest.mark.parametrize("container", ["zip", "cfb"])
def test_path_bytes_and_bytearray_give_the_same_text(container):
    entry = next(e for e in CORPUS_FILES if e["container"] == container)
    path = CORPUS / entry["file"]
    data = path.read_bytes()
    for function in (inspect_macro_file_json, inspect_macro_file_markdown, inspect_macro_file_sarif):
        texts = {function(form) for form in (path, str(path), data, bytearray(data))}
        assert len(texts) == 1, function.__name__


def test_redacted_document_keeps_the_stomping_assessment_without_names():
    project = fixtures.sample_project()
    full = json.loads(inspect_macro_file_json(project))
    redacted = json.loads(inspect_macro_file_json(project, include_source=False))
    assert full["project_name"] == "VBAProject"
    assert redacted["project_name"] is None
    # Everything but the module names and the findings' descriptions stays as
    # it is in the full form.
    assert [m.pop("module_name") for m in full["stomping"]["modules"]] == ["Greeting", "Constants"]
    assert [m.pop("module_name") for m in redacted["stomping"]["modules"]] == \
        ["module_0", "module_1"]
    full_findings = [f for m in full["stomping"]["modules"] for f in m["findings"]]
    redacted_findings = [f for m in redacted["stomping"]["modules"] for f in m["findings"]]
    assert [f["kind"] for f in full_findings] == ["performance_cache_purged"]
    assert "'Greeting'" in full_findings[0]["description"]
    for finding in full_findings:
        finding["description"] = None
    assert redacted_findings == full_findings
    assert redacted["stomping"] == full["stomping"]
    assert redacted["pcode"] == full["pcode"]
    assert "source" not in redacted["analysis"]["modules"][0]
    assert redacted["analysis"]["compiled_representation"]["project_name"] is None
    assert [c["module"] for c in redacted["analysis"]["compiled_representation"]["module_caches"]] \
        == ["module_0", "module_1"]


@pytest.mark.parametrize("data", [b"abc", b"PK\x05\x06" + b"\0" * 18, b"", b"\xd0\xcf\x11\xe0"])
def test_unrecognized_inputs(data):
    for function in (inspect_macro_file_json, inspect_macro_file_markdown, inspect_macro_file_sarif):
        with pytest.raises(ValueError) as caught:
            function(data)
        assert str(caught.value) == UNRECOGNIZED


def test_encrypted_container_is_refused():
    for function in (inspect_macro_file_json, inspect_macro_file_markdown, inspect_macro_file_sarif):
        with pytest.raises(ValueError) as caught:
            function(fixtures.encrypted_container())
        assert str(caught.value) == ENCRYPTED


@pytest.mark.parametrize("relationships", [None, b"<Relationships"], ids=["missing", "broken"])
def test_package_without_relationships_is_read_from_its_vba_project_entry(relationships):
    package = fixtures.workbook_without_relationships(fixtures.sample_project(), relationships)
    document = check_inspection_document(inspect_macro_file_json(package))
    diagnostics = document["analysis"]["diagnostics"]
    extract = [d for d in diagnostics if d["code"] == "EXTRACT"]
    assert len(extract) == 1 and diagnostics[-1] == extract[0]
    assert extract[0]["message"].startswith("OPC resolution failed (")
    assert extract[0]["message"].endswith("); extracted directly from entry 'xl/vbaProject.bin'")
    assert [m["name"] for m in document["analysis"]["modules"]] == ["Greeting", "Constants"]
    # The note names a part of the file: without source text it is null.
    redacted = json.loads(inspect_macro_file_json(package, include_source=False))
    assert [d for d in redacted["analysis"]["diagnostics"] if d["code"] == "EXTRACT"] == [
        {"code": "EXTRACT", "severity": "warning", "message": None, "source": None, "line": 0, "column": 0}]


def extraction_notes(data, include_source=True):
    document = json.loads(inspect_macro_file_json(data, include_source=include_source))
    return [d["message"] for d in document["analysis"]["diagnostics"] if d["code"] == "EXTRACT"]


LOCKED_NOTE = ("VBA project has protection/lock attributes (CMG/DPB/GC); project may appear locked "
               "or unviewable in VBA IDE")


def test_a_second_vba_project_entry_is_named_in_its_note():
    """Two entries named xl/vbaProject.bin: one reader may take one project,
    another the other. The first is read, and the note says so."""
    shown = fixtures.vba_project([fixtures.CONSTANTS_MODULE])
    other = fixtures.vba_project([fixtures.GREETING_MODULE])
    sheet = fixtures.worksheet_xml('<row r="1"><c r="A1"><v>1</v></c></row>')
    package = fixtures.workbook_package(shown, [("Sheet1", "worksheet", sheet)], duplicate_project=other)
    document = json.loads(inspect_macro_file_json(package))
    assert [m["name"] for m in document["analysis"]["modules"]] == ["Constants"]
    assert extraction_notes(package) == [
        "OPC resolution failed (ambiguous duplicate ZIP part name: xl/vbaProject.bin); extracted "
        "directly from entry 'xl/vbaProject.bin', the first of 2 entries of that name in the ZIP directory"]


def test_only_a_project_with_a_password_or_hidden_is_locked():
    """The editor writes CMG, DPB and GC into every project it saves; decrypted,
    they tell a project without password, visible, from a locked one."""
    for options, locked in [({}, False), ({"saved_by_editor": True}, False), ({"locked": True}, True)]:
        data = fixtures.vba_project([fixtures.CONSTANTS_MODULE], **options)
        stomping = json.loads(inspect_macro_file_json(data))["stomping"]
        kinds = [f["kind"] for f in stomping["project_findings"]]
        assert kinds == (["project_locked_or_unviewable"] if locked else []), options
        assert stomping["overall_severity"] == ("medium" if locked else "clean"), options
        # A note of fixed wording keeps its text without source text too.
        for include_source in (True, False):
            assert extraction_notes(data, include_source) == ([LOCKED_NOTE] if locked else []), options


def test_module_in_a_code_page_without_converter_is_analysed():
    """Mac Japanese (10001) has no converter: the module is analysed with
    ASCII kept and every other byte U+FFFD, and the note says so; the p-code
    and stomping checks see the module as one whose source failed to decode."""
    module = dict(fixtures.GREETING_MODULE,
                  source_bytes=b'Attribute VB_Name = "Greeting"\r\nPublic Sub Hello()\r\n'
                               b'    MsgBox "\x93\xfa\x96\x7b"\r\n    Shell "calc.exe"\r\nEnd Sub\r\n')
    data = fixtures.vba_project([module], code_page=10001)
    document = json.loads(inspect_macro_file_json(data))
    (analysed,) = document["analysis"]["modules"]
    assert analysed["name"] == "Greeting"
    assert 'MsgBox "\ufffd\ufffd\ufffd{"' in analysed["source"]
    assert [p["name"] for p in analysed["procedures"]] == ["Hello"]
    assert extraction_notes(data) == [
        "Greeting: unsupported source encoding: Windows code page 10001; its text is analysed with every "
        "byte outside ASCII read as U+FFFD"]
    assert extraction_notes(data, include_source=False) == [None]
    (stomped,) = document["stomping"]["modules"]
    assert (stomped["source_lines"], stomped["source_procedures"], stomped["findings"]) == (0, 0, [])


def test_sarif_without_findings_and_with_a_project_finding():
    validator = sarif_validator()
    clean = json.loads(inspect_macro_file_sarif(fixtures.vba_project([fixtures.CONSTANTS_MODULE])))
    assert clean["runs"][0]["results"] == []
    assert [r["id"] for r in clean["runs"][0]["tool"]["driver"]["rules"]] == \
        [f"VBA-STOMP-{n:03d}" for n in range(1, 11)]
    assert not list(validator.iter_errors(clean))

    uri = 'C:\\books\\"quoted" name.xlsm'
    locked = fixtures.vba_project([fixtures.CONSTANTS_MODULE], locked=True)
    text = inspect_macro_file_sarif(locked, file_uri=uri)
    assert '"level":"warning"' in text
    log = json.loads(text)
    assert not list(validator.iter_errors(log))
    (result,) = log["runs"][0]["results"]
    assert result["ruleId"] == "VBA-STOMP-009"
    location = result["locations"][0]
    assert location["logicalLocations"] == [{"name": "PROJECT", "kind": "project"}]
    assert location["physicalLocation"]["artifactLocation"]["uri"] == uri
    assert log["runs"][0]["artifacts"] == [{"location": {"uri": uri}}]


def test_markdown_of_a_nameless_project_and_a_hostile_module_name():
    hostile = "a`b|c <img src=x>"
    module = dict(fixtures.CONSTANTS_MODULE, name=hostile, name_bytes=b"Hostile")
    data = fixtures.vba_project([module], project_name=b"\xff", code_page=65001,
                                project_stream_name=False)
    report = inspect_macro_file_markdown(data)
    assert "- **Project Name:** `unnamed`\n" in report
    rows = [line for line in report.splitlines() if line.startswith("|")]
    assert len(rows) == 3
    for row in rows:
        unescaped = [i for i, c in enumerate(row) if c == "|" and row[i - 1:i] != "\\"]
        assert len(unescaped) == 7, row
    assert "| ``a`b\\|c <img src=x>`` |" in rows[2]
    # Outside code the tag is escaped (here in the hidden-module finding).
    assert "a\\`b\\|c \\<img src=x\\>" in report
    outside_code = report.replace("``a`b\\|c <img src=x>``", "").replace("``a`b|c <img src=x>``", "")
    assert outside_code.count("<img") == outside_code.count("\\<img")
    assert json.loads(inspect_macro_file_json(data))["project_name"] == ""


def test_invalid_bytes_in_a_module_name_still_give_str_results():
    module = dict(fixtures.CONSTANTS_MODULE, name_bytes=b"Mod\xff\xc3ule", unicode_name=False)
    data = fixtures.vba_project([module], code_page=65001)
    document = json.loads(inspect_macro_file_json(data))
    name = document["stomping"]["modules"][0]["module_name"]
    assert isinstance(name, str) and name
    assert isinstance(inspect_macro_file_sarif(data), str)
    assert isinstance(inspect_macro_file_markdown(data), str)
