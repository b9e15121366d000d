#!/usr/bin/env python3
"""Checks that the includes of src/ run one way, down the pipeline.

src/ holds one folder per subsystem, listed below in pipeline order. A source
file may include the headers of its own folder and of the folders before it,
always by folder ("syntax/parser.h"). Unit tests (*_test.cpp) and the shared
test helpers (src/testing/) may also include any folder up to report/: several
tests check a subsystem through the whole analysis or through its documents.
Nothing outside src/python/ includes the Python boundary.

Prints every include that breaks the order, names an unknown header, or leaves
out the folder, and exits with 1; exits with 0 and one line when all hold.

Usage: python3 scripts/check_layout.py [source directory, default src]
"""

import pathlib
import re
import sys

# Pipeline order: a folder may include itself and the folders before it.
LAYERS = [
    "base",         # results, diagnostics, identifiers, text and number helpers, limits
    "container",    # ZIP, DEFLATE, CFB, XML, OPC, MS-OVBA, extraction, source decoding
    "syntax",       # lexer, preprocessor, alternatives, parser, date literals
    "pcode",        # p-code disassembly, stomping
    "types",        # type checks, constant folding, declaration checks, options
    "resolve",      # names, calls, binding, entry points, macro targets
    "interpreter",  # constant values, operators, dates, built-ins
    "flow",         # flow graphs, On Error, paths and their feasibility
    "dataflow",     # facts on paths, interprocedural passes, value flows, aliases
    "workbook",     # workbook reading, formulas, code references, linking, security scan
    "driver",       # the analysis and inspection pipelines
    "report",       # the JSON writer, the analysis, inspection, SARIF and Markdown texts
    "python",       # the CPython boundary
]
TEST_HELPERS = "testing"
TEST_REACH = LAYERS.index("report")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def allowed_rank(folder: str, file_name: str) -> int:
    """The last layer `folder`'s file may include."""
    if folder == TEST_HELPERS:
        return TEST_REACH
    own = LAYERS.index(folder)
    if file_name.endswith("_test.cpp"):
        return max(own, TEST_REACH)
    return own


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    folders = set(LAYERS) | {TEST_HELPERS}
    headers = {p.relative_to(root).as_posix() for p in root.glob("*/*.h")}
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(root)
        if len(relative.parts) != 2 or relative.parts[0] not in folders:
            problems.append(f"{relative}: not in a folder of the layout")
            continue
        folder = relative.parts[0]
        last = allowed_rank(folder, path.name)
        text = path.read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            where = f"{relative}:{number}: {target}"
            if "/" not in target:
                problems.append(f"{where}: name the header's folder")
            elif target not in headers:
                problems.append(f"{where}: no such header in {root}")
            else:
                target_folder = target.split("/", 1)[0]
                if target_folder == TEST_HELPERS:
                    if folder != TEST_HELPERS and not path.name.endswith("_test.cpp"):
                        problems.append(f"{where}: only tests include the test helpers")
                elif LAYERS.index(target_folder) > last:
                    problems.append(f"{where}: {folder}/ may not include {target_folder}/")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layout: {len(problems)} include(s) break the layout", file=sys.stderr)
        return 1
    print(f"check_layout: the includes of {len(headers)} headers run down the pipeline")
    return 0


if __name__ == "__main__":
    sys.exit(main())
