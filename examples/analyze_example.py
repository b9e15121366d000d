"""Analyse the example module and print the analysis document."""

import pathlib
import sys

import vba_vantrel

here = pathlib.Path(__file__).resolve().parent
source = (here / "Example.bas").read_text(encoding="utf-8")
try:
    print(vba_vantrel.analyze_sources_json([("Example.bas", source)]))
except ValueError as error:
    print(error, file=sys.stderr)
    sys.exit(1)
