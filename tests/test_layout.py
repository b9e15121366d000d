"""The layout check of src/: includes run down the pipeline, by folder."""

import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECK = ROOT / "scripts" / "check_layout.py"


def run_check(tree: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), str(tree)],
                          capture_output=True, text=True, check=False)


def write_tree(root: pathlib.Path, files: dict) -> pathlib.Path:
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return root


BASE = {"base/result.h": "#pragma once\n", "syntax/parser.h": '#include "base/result.h"\n'}


@pytest.mark.parametrize("files, problem", [
    ({"base/identifier.cpp": '#include "syntax/parser.h"\n'},
     "base/identifier.cpp:1: syntax/parser.h: base/ may not include syntax/"),
    ({"syntax/lexer.cpp": '#include "result.h"\n'},
     "syntax/lexer.cpp:1: result.h: name the header's folder"),
    ({"syntax/lexer.cpp": '#include "syntax/missing.h"\n'},
     "syntax/lexer.cpp:1: syntax/missing.h: no such header"),
    ({"syntax/lexer.cpp": '#include "testing/test_corpus.h"\n', "testing/test_corpus.h": ""},
     "syntax/lexer.cpp:1: testing/test_corpus.h: only tests include the test helpers"),
    ({"report/json.cpp": '#include "python/binding.h"\n', "python/binding.h": ""},
     "report/json.cpp:1: python/binding.h: report/ may not include python/"),
    ({"lexer.cpp": ""}, "lexer.cpp: not in a folder of the layout"),
])
def test_an_include_against_the_pipeline_fails(tmp_path, files, problem):
    result = run_check(write_tree(tmp_path, {**BASE, **files}))
    assert result.returncode == 1
    assert problem in result.stdout


def test_tests_and_helpers_reach_up_to_the_documents(tmp_path):
    tree = write_tree(tmp_path, {
        **BASE,
        "report/documents.h": "",
        "testing/test_project.h": '#include "report/documents.h"\n',
        "syntax/parser_test.cpp": '#include "testing/test_project.h"\n#include "report/documents.h"\n',
    })
    result = run_check(tree)
    assert result.returncode == 0, result.stdout
