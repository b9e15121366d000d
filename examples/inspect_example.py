"""Inspect a macro-enabled Office file and print the Markdown report.

    python3 examples/inspect_example.py [path]

Without a path it inspects a macro-enabled workbook of the shared corpus
(../shared/corpus/office beside the project), or, where the corpus is absent,
a small vbaProject.bin made on the spot by tests/inspection_fixtures.py."""

import json
import pathlib
import sys

import vba_vantrel

here = pathlib.Path(__file__).resolve().parent
corpus = here.parent / ".." / "shared" / "corpus" / "office"
preferred = "VBA-tools+VBA-JSON/139a9b5036b8-VBA-JSONConverter - Specs.xlsm"


def corpus_workbook():
    """A macro-enabled workbook of the corpus, or None without the corpus."""
    if (corpus / preferred).is_file():
        return corpus / preferred
    manifest = corpus / "manifest.jsonl"
    if not manifest.is_file():
        return None
    for line in manifest.read_text(encoding="utf-8").splitlines():
        entry = json.loads(line)
        # Samples of another macro analysis tool are not used.
        if entry["file"].startswith("decalage2+"):
            continue
        if entry["has_vba"] and entry["file"].endswith(".xlsm") and not entry.get("negative"):
            return corpus / entry["file"]
    return None


def made_project():
    sys.path.insert(0, str(here.parent / "tests"))
    import inspection_fixtures

    return inspection_fixtures.sample_project()


if len(sys.argv) > 1:
    data = sys.argv[1]
else:
    data = corpus_workbook() or made_project()
try:
    print(vba_vantrel.inspect_macro_file_markdown(data), end="")
except (ValueError, OSError) as error:
    print(error, file=sys.stderr)
    sys.exit(1)
