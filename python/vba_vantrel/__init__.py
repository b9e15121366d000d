"""Static analysis of VBA macro projects and the Office files that carry them."""

from ._native import (
    analyze_sources_json,
    inspect_macro_file_json,
    inspect_macro_file_markdown,
    inspect_macro_file_sarif,
    version,
)

__all__ = [
    "inspect_macro_file_json",
    "inspect_macro_file_markdown",
    "inspect_macro_file_sarif",
    "analyze_sources_json",
    "version",
]
__version__ = version()
