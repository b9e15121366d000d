#!/usr/bin/env python3
"""Generates src/base/unicode_data.cpp: the Unicode tables behind identifier keys
and the character classes of workbook formulas.

The data comes from the Unicode database of the Python interpreter that runs
this script (unicodedata.unidata_version), so every table names one version:

- full lower-case mapping (str.lower per code point): ranges of code points
  that map by a constant delta, with a stride of 1 or 2, plus the few code
  points whose lower-case form is more than one code point;
- Case_Ignorable and Cased, as the Final_Sigma rule uses them. unicodedata
  does not expose these two properties, so they are read off str.lower's own
  Final_Sigma handling, which uses exactly them;
- White_Space;
- Alphabetic. unicodedata does not expose this property either (it adds
  Other_Alphabetic, mostly combining vowel signs, to the letters and Nl), so
  it is taken from the Perl interpreter's Unicode tables, which must be of the
  same Unicode version and must hold every letter and Nl character;
- numeric: the general categories Nd, Nl and No.

Usage: python3 scripts/gen_unicode_data.py > src/base/unicode_data.cpp
"""

import subprocess
import sys
import unicodedata

MAX_CODE_POINT = 0x10FFFF
SIGMA = "\u03a3"
FINAL_SIGMA = "\u03c2"

# White_Space as listed in PropList.txt; unchanged since Unicode 6.3.
EXPECTED_WHITE_SPACE = (
    set(range(0x09, 0x0E)) | {0x20, 0x85, 0xA0, 0x1680} | set(range(0x2000, 0x200B))
    | {0x2028, 0x2029, 0x202F, 0x205F, 0x3000}
)


def code_points():
    for cp in range(MAX_CODE_POINT + 1):
        if 0xD800 <= cp <= 0xDFFF:
            continue  # surrogates never occur in well-formed UTF-8
        yield cp


def lower_mappings():
    simple = {}
    special = {}
    for cp in code_points():
        lower = chr(cp).lower()
        if lower == chr(cp):
            continue
        if len(lower) == 1:
            simple[cp] = ord(lower)
        else:
            special[cp] = [ord(c) for c in lower]
    return simple, special


def delta_ranges(simple):
    """Runs of code points first, first+stride, ..., last sharing one delta."""
    ranges = []
    for cp in sorted(simple):
        delta = simple[cp] - cp
        if ranges:
            first, last, stride, run_delta = ranges[-1]
            if run_delta == delta:
                if first == last and cp - last in (1, 2):
                    ranges[-1] = [first, cp, cp - last, delta]
                    continue
                if first != last and cp - last == stride:
                    ranges[-1][1] = cp
                    continue
        ranges.append([cp, cp, 1, delta])
    return ranges


def case_classes():
    """Splits the code points by the Final_Sigma rule's two properties.

    str.lower gives final sigma for U+03A3 when a cased character precedes it
    and none follows, case-ignorable characters skipped on both sides.
    Probing each code point c in three contexts reveals its class:
      c + SIGMA       final  <=> cased and not case-ignorable
      "A" + c + SIGMA final  <=> case-ignorable or cased
      "A" + SIGMA + c final  <=> case-ignorable or not cased
    A character that is both cased and case-ignorable is always skipped, so
    only "case-ignorable" and "cased, not case-ignorable" matter.
    """
    ignorable = []
    cased = []
    for cp in code_points():
        c = chr(cp)
        p1 = (c + SIGMA).lower()[-1] == FINAL_SIGMA
        p2 = ("A" + c + SIGMA).lower()[-1] == FINAL_SIGMA
        p3 = ("A" + SIGMA + c).lower()[1] == FINAL_SIGMA
        if p2 and p3 and not p1:
            ignorable.append(cp)
        elif p1 and p2 and not p3:
            cased.append(cp)
        elif not (p3 and not p1 and not p2):
            raise SystemExit(f"inconsistent case probes for U+{cp:04X}")
    return ignorable, cased


def white_space():
    result = set()
    for cp in code_points():
        c = chr(cp)
        category = unicodedata.category(c)
        if category in ("Zs", "Zl", "Zp"):
            result.add(cp)
        elif category == "Cc" and unicodedata.bidirectional(c) in ("WS", "B", "S"):
            # The information separators U+001C..U+001F are bidi B/S
            # controls without the White_Space property.
            if not 0x1C <= cp <= 0x1F:
                result.add(cp)
    if result != EXPECTED_WHITE_SPACE:
        raise SystemExit("White_Space derivation does not match the property list")
    return sorted(result)


LETTER_CATEGORIES = ("Lu", "Ll", "Lt", "Lm", "Lo", "Nl")
NUMERIC_CATEGORIES = ("Nd", "Nl", "No")

# Prints the Unicode version, then every Alphabetic code point as "first last"
# ranges, one per line.
PERL_ALPHABETIC = r"""
use Unicode::UCD;
print Unicode::UCD::UnicodeVersion(), "\n";
my $start = -1;
for my $cp (0 .. 0x10FFFF) {
    my $in = ($cp < 0xD800 || $cp > 0xDFFF) && chr($cp) =~ /\p{Alphabetic}/;
    if ($in && $start < 0) { $start = $cp; }
    if (!$in && $start >= 0) { print "$start ", $cp - 1, "\n"; $start = -1; }
}
print "$start 1114111\n" if $start >= 0;
"""


def alphabetic(version):
    lines = subprocess.run(
        ["perl", "-e", PERL_ALPHABETIC], check=True, capture_output=True, text=True
    ).stdout.split("\n")
    if lines[0] != version:
        raise SystemExit(f"Perl's Unicode {lines[0]} differs from Python's {version}")
    result = set()
    for line in lines[1:]:
        if line:
            first, last = map(int, line.split())
            result.update(range(first, last + 1))
    for cp in code_points():
        if unicodedata.category(chr(cp)) in LETTER_CATEGORIES and cp not in result:
            raise SystemExit(f"Alphabetic from Perl lacks the letter U+{cp:04X}")
    return sorted(result)


def numeric():
    return [cp for cp in code_points() if unicodedata.category(chr(cp)) in NUMERIC_CATEGORIES]


def to_ranges(points):
    ranges = []
    for cp in points:
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def emit_ranges(out, name, ranges):
    out.append(f"const UnicodeRange {name}[] = {{")
    for first, last in ranges:
        out.append(f"    {{0x{first:04X}, 0x{last:04X}}},")
    out.append("};")
    out.append(f"const size_t {name}_count =")
    out.append(f"    sizeof({name}) / sizeof({name}[0]);")
    out.append("")


def main():
    version = unicodedata.unidata_version
    simple, special = lower_mappings()
    lower = delta_ranges(simple)
    ignorable, cased = case_classes()
    spaces = white_space()
    letters = alphabetic(version)
    numbers = numeric()

    out = []
    out.append(f"// Unicode {version} data for identifier keys: full lower-case mapping,")
    out.append("// Case_Ignorable and Cased (for final sigma), White_Space; and for")
    out.append("// workbook formulas Alphabetic and the numeric categories Nd, Nl, No.")
    out.append("// Generated by scripts/gen_unicode_data.py from Python's unicodedata")
    out.append(f"// (unidata_version {version}) and Perl's Alphabetic; do not edit by hand.")
    out.append("")
    out.append('#include "base/unicode_data.h"')
    out.append("")
    out.append(f'const char unicode_data_version[] = "{version}";')
    out.append("")
    out.append("const UnicodeLowerRange unicode_lower_ranges[] = {")
    for first, last, stride, delta in lower:
        out.append(f"    {{0x{first:04X}, 0x{last:04X}, {stride}, {delta}}},")
    out.append("};")
    out.append("const size_t unicode_lower_ranges_count =")
    out.append("    sizeof(unicode_lower_ranges) / sizeof(unicode_lower_ranges[0]);")
    out.append("")
    out.append("const UnicodeSpecialLower unicode_special_lower[] = {")
    for cp in sorted(special):
        mapping = special[cp]
        if len(mapping) > 3:
            raise SystemExit(f"lower-case mapping of U+{cp:04X} is longer than three")
        cells = ", ".join(f"0x{m:04X}" for m in mapping + [0] * (3 - len(mapping)))
        out.append(f"    {{0x{cp:04X}, {len(mapping)}, {{{cells}}}}},")
    out.append("};")
    out.append("const size_t unicode_special_lower_count =")
    out.append("    sizeof(unicode_special_lower) / sizeof(unicode_special_lower[0]);")
    out.append("")
    emit_ranges(out, "unicode_case_ignorable", to_ranges(ignorable))
    emit_ranges(out, "unicode_cased", to_ranges(cased))
    emit_ranges(out, "unicode_white_space", to_ranges(spaces))
    emit_ranges(out, "unicode_alphabetic", to_ranges(letters))
    emit_ranges(out, "unicode_numeric", to_ranges(numbers))
    sys.stdout.write("\n".join(out).rstrip("\n") + "\n")


if __name__ == "__main__":
    main()
