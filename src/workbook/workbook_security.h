#pragma once
// The security scan of a workbook package: the sheets, defined names and
// cell formulas that run code or fetch data without VBA (Excel 4.0 macro
// sheets, very hidden sheets, auto-running names, DDE, XLM macro functions,
// remote workbook links, web requests, hyperlinks to executable content).
// Each finding is one note appended to the project's warnings; the scan
// never fails and changes nothing else.

#include <string>
#include <string_view>

#include "container/extract.h"

// Appends the notes for the project's workbook, sheets first, then defined
// names, then cells, each in workbook order.
void scan_workbook_security(ExtractedProject& project);

// U+FF01 to U+FF5E become the ASCII characters U+0021 to U+007E and U+3000
// a space; every other character stays.
std::string fold_fullwidth_ascii(std::string_view text);

// Some occurrence of `name` in `text` is not preceded by an ASCII letter or
// digit, "_" or ".", and is followed, after any white space, by "(".
bool find_call_of_name(std::string_view text, std::string_view name);
