/*
 * Appends security warnings to an extracted project by scanning its sheets, then its defined
 * names, then its cell formulas, in that fixed order; existing warnings are kept and nothing else
 * in the project is changed. Sheets are flagged by kind and state, defined names by auto-run names
 * and formula text, and cells by the first formula test that matches. Every formula is first
 * normalised by prepare_formula: fullwidth ASCII is folded, outer whitespace and leading sign
 * characters are removed, then the _xlfn. and _xlws. prefixes are dropped and the text is
 * lowercased for searching. find_call_of_name spots a function call by name for several of these
 * tests.
 */
#include "workbook/workbook_security.h"

#include <vector>

#include "base/identifier.h"
#include "container/source.h"

namespace {

// Programs a DDE formula may start: the shorter list for defined names, the
// longer one for cells.
constexpr std::string_view kDefinedNamePrograms[] = {
    "cmd",     "pwsh",     "msdt",     "wmic",     "mshta",    "msxsl",     "cscript", "wscript",
    "msiexec", "control",  "rundll32", "regsvr32", "certutil", "explorer", "bitsadmin", "powershell"};
constexpr std::string_view kCellPrograms[] = {
    "hh",       "sh",       "wt",       "at",       "sc",        "cmd",        "wsl",      "tar",
    "reg",      "net",      "pwsh",     "bash",     "curl",      "msdt",       "wmic",     "net1",
    "mshta",    "excel",    "msxsl",    "python",   "finger",    "nltest",     "whoami",   "cscript",
    "wscript",  "certreq",  "msiexec",  "msexcel",  "python3",   "pythonw",    "conhost",  "control",
    "rundll32", "regsvr32", "certutil", "schtasks", "explorer",  "tasklist",   "taskkill", "bitsadmin",
    "powershell", "systeminfo"};

// Matched as calls by find_call_of_name in the lowercased scan text, so "run(" counts but "rerun("
// does not.
constexpr std::string_view kXlmCellFunctions[] = {
    "exec",     "call",      "register", "register.id", "run",  "formula", "alert", "halt", "popen",
    "fcall",    "fopen",     "fwrite",   "fclose",      "initiate", "terminate", "request", "poke"};
// Plain substrings, with the opening parenthesis included, searched anywhere in a defined name's
// scan text.
constexpr std::string_view kXlmNameCalls[] = {"exec(", "call(", "register(", "run("};
// Found as substrings; cell_finding also needs a ']' somewhere in the formula before it reports a
// remote link.
constexpr std::string_view kRemoteLinkOpenings[] = {
    "[http://", "[https://", "[ftp://", "['http://", "['https://", "['ftp://", "['\\\\", "[\\\\"};
// Searched as substrings anywhere in the scan text of a formula that calls hyperlink, so an entry
// need not end the target.
constexpr std::string_view kExecutableTargets[] = {
    ".exe", ".scr", ".vbs", ".vbe", ".js",  ".jse", ".wsf", ".wsh", ".hta", ".bat", ".cmd", ".ps1", ".iso",
    ".img", ".vhd", ".vhdx", ".zip", ".dll", ".com", ".pif", ".cpl", ".msc", ".inf", ".reg", ".lnk", ".chm",
    ".jar", "ms-appinstaller:", "search-ms:", "ms-officecmd:", "ms-excel:", "ms-word:", "ms-powerpoint:",
    "shell:", "file://", "file:\\\\"};
// Matched exactly after lowercasing and removing one _xlnm. prefix.
constexpr std::string_view kAutoRunNames[] = {"auto_open", "auto_close", "auto_activate",
                                                          "auto_deactivate"};

// contains_any finds a needle anywhere, is_listed needs the whole word to equal an entry, and
// calls_any needs a call of the name.
template <size_t N>
bool contains_any(std::string_view text, const std::string_view (&needles)[N]) {
  for (std::string_view needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

template <size_t N>
bool is_listed(std::string_view word, const std::string_view (&list)[N]) {
  for (std::string_view entry : list) {
    if (word == entry) return true;
  }
  return false;
}

template <size_t N>
bool calls_any(std::string_view text, const std::string_view (&names)[N]) {
  for (std::string_view name : names) {
    if (find_call_of_name(text, name)) return true;
  }
  return false;
}

// Drops every non-overlapping occurrence in one left-to-right pass, e.g. "_xlfn._xlfn.x" becomes
// "x". what must not be empty: an empty pattern is found again at the same offset, and the loop
// never ends.
void remove_all(std::string& text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    out.append(text, from, at - from);
    from = at + what.size();
  }
  out.append(text, from);
  text = std::move(out);
}

// A formula with its leading signs and white space taken off (its letter
// case as written), and the scan text the tests search.
struct PreparedFormula {
  std::string stripped;
  std::string scan;
};

// Folding fullwidth ASCII first lets fullwidth letters and signs meet the same ASCII tests as
// plain ones.
PreparedFormula prepare_formula(std::string_view formula) {
  const std::string folded = fold_fullwidth_ascii(formula);
  std::string_view text = trim_unicode_whitespace(folded);
  // Signs are stripped one at a time, with whitespace trimmed after each, so "= + cmd|x" becomes
  // "cmd|x".
  while (!text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == '=' || text[0] == '@')) {
    text = trim_unicode_whitespace(text.substr(1));
  }
  PreparedFormula prepared{std::string(text), {}};
  std::string scan = prepared.stripped;
  // The prefixes are removed before lowercasing, so "_xlfn.WEBSERVICE(" scans as "webservice(" and
  // the call tests see the bare name.
  remove_all(scan, "_xlfn.");
  remove_all(scan, "_xlws.");
  prepared.scan = ascii_lowercase(scan);
  return prepared;
}

// The text with white space, double quotes and apostrophes taken off both
// ends.
std::string_view trim_quotes_and_space(std::string_view text) {
  // Repeats until a pass removes nothing, because quotes and spaces may alternate: a
  // double-quoted, space-padded 'cmd' needs two shrinking passes to become cmd.
  for (;;) {
    const std::string_view before = text;
    text = trim_unicode_whitespace(text);
    while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    if (text.size() == before.size()) return text;
  }
}

// DDE through an application name: the program before the first "|" is one
// of the list, or the formula holds "|'".
template <size_t N>
bool pipe_test(const PreparedFormula& formula, const std::string_view (&programs)[N]) {
  const size_t bar = formula.stripped.find('|');
  if (bar == std::string::npos) return false;
  std::string program = ascii_lowercase(trim_quotes_and_space(std::string_view(formula.stripped).substr(0, bar)));
  const size_t separator = program.find_last_of("/\\");
  if (separator != std::string::npos) program.erase(0, separator + 1);
  if (program.ends_with(".exe")) program.resize(program.size() - 4);
  if (is_listed(program, programs)) return true;
  // Otherwise any "|'" in the formula counts, whatever the program.
  return formula.scan.find("|'") != std::string::npos;
}

void scan_sheets(ExtractedProject& project) {
  for (const WorkbookSheet& sheet : project.sheets) {
    // A macro sheet gets only the macro warning, even when it is also veryHidden, and its state
    // reads visible when absent.
    if (ascii_iequals(sheet.kind, "macrosheet")) {
      project.warnings.push_back("Security warning: Workbook contains Excel 4.0 (XLM) macro sheet '" + sheet.name +
                                 "' (state: " + sheet.state.value_or("visible") + ")");
    } else if (sheet.state && ascii_iequals(*sheet.state, "veryHidden")) {
      project.warnings.push_back("Security warning: Worksheet '" + sheet.name +
                                 "' is set to 'veryHidden' (hidden from standard Excel UI)");
    }
  }
}

bool is_auto_run_name(std::string_view name) {
  std::string key = ascii_lowercase(name);
  // Only one leading _xlnm. is removed, so "_xlnm.Auto_Open" matches but "Auto_Open1" does not.
  if (key.starts_with("_xlnm.")) key.erase(0, 6);
  return is_listed(key, kAutoRunNames);
}

void scan_defined_names(ExtractedProject& project) {
  for (const WorkbookDefinedName& name : project.defined_names) {
    // The auto-run warning is independent of the formula tests below, so one name can give two
    // warnings.
    if (is_auto_run_name(name.name)) {
      project.warnings.push_back("Security warning: Workbook defined name '" + name.name +
                                 "' triggers auto-execution on open/close (target: '" + name.formula +
                                 "', hidden: " + (name.hidden.value_or(false) ? "true" : "false") + ")");
    }
    const PreparedFormula formula = prepare_formula(name.formula);
    // DDE and XLM findings exclude each other, with DDE tested first.
    if (pipe_test(formula, kDefinedNamePrograms)) {
      project.warnings.push_back("Security warning: Potential DDE execution formula in defined name '" + name.name +
                                 "': '" + name.formula + "'");
    } else if (contains_any(formula.scan, kXlmNameCalls)) {
      project.warnings.push_back("Security warning: Potential Excel 4.0 (XLM) macro execution formula in defined name '" +
                                 name.name + "': '" + name.formula + "'");
    }
  }
}

// The wording of the first finding a cell formula gives, or none.
std::optional<std::string_view> cell_finding(const PreparedFormula& formula) {
  // The tests run in a fixed order and the first match wins, so a formula that calls both exec and
  // hyperlink reports XLM.
  const std::string_view scan = formula.scan;
  if (find_call_of_name(scan, "dde") || find_call_of_name(scan, "dde.execute") || pipe_test(formula, kCellPrograms)) {
    return "Potential DDE execution formula";
  }
  if (calls_any(scan, kXlmCellFunctions)) return "Potential Excel 4.0 (XLM) macro execution formula";
  // A remote opening and a ']' anywhere in the text are both needed.
  if (contains_any(scan, kRemoteLinkOpenings) && scan.find(']') != std::string_view::npos) {
    return "Potential remote workbook link injection";
  }
  if (find_call_of_name(scan, "webservice") || find_call_of_name(scan, "filterxml")) {
    return "Potential external data request / exfiltration formula";
  }
  if (find_call_of_name(scan, "hyperlink") && contains_any(scan, kExecutableTargets)) {
    return "Suspicious executable download hyperlink";
  }
  return std::nullopt;
}

void scan_cells(ExtractedProject& project) {
  for (const WorkbookCell& cell : project.cells) {
    if (!cell.formula) continue;
    const std::optional<std::string_view> finding = cell_finding(prepare_formula(*cell.formula));
    if (!finding) continue;
    // The note quotes the formula as written, not the prepared text.
    std::string note = "Security warning: ";
    note += *finding;
    note += " in cell '" + cell.sheet_name + "'!" + cell.cell_ref + ": '" + *cell.formula + "'";
    project.warnings.push_back(std::move(note));
  }
}

bool is_name_boundary(char c) {
  // Only ASCII letters, digits, '_' and '.' continue a name. Any other byte ends one, including
  // each byte of a multibyte UTF-8 character, so "a.exec(" is not a call of exec but "+exec(" is.
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.');
}

}  // namespace

// Bytes outside the two folded forms are copied unchanged, one at a time.
std::string fold_fullwidth_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (i + 2 < text.size() && byte(0) == 0xEF && (byte(1) == 0xBC || byte(1) == 0xBD)) {
      // U+FF00 to U+FF7F: EF BC 80 to EF BD BF.
      const uint32_t code_point = 0xFF00u | (uint32_t(byte(1) & 1) << 6) | (byte(2) & 0x3Fu);
      // Only 0xFF01 to 0xFF5E fold, onto ASCII 0x21 to 0x7E by subtracting 0xFEE0, so 0xFF21
      // becomes 0x41; other code points in the block are copied unchanged.
      if (code_point >= 0xFF01 && code_point <= 0xFF5E) {
        out += static_cast<char>(code_point - 0xFEE0);
        i += 3;
        continue;
      }
    }
    // This three-byte sequence is written as one ASCII space.
    if (i + 2 < text.size() && byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
      out += ' ';
      i += 3;
      continue;
    }
    out += text[i++];
  }
  return out;
}

bool find_call_of_name(std::string_view text, std::string_view name) {
  // Searching resumes one byte past each hit, so a later occurrence is still checked when an
  // earlier one fails. Matching is case-sensitive, and callers pass lowercased scan text.
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    // The text before the name must end at a boundary. After the name only whitespace may come
    // before '(', so "execute(" is not a call of exec.
    if (at > 0 && !is_name_boundary(text[at - 1])) continue;
    size_t after = at + name.size();
    while (size_t n = unicode_whitespace_prefix(text.substr(after))) after += n;
    if (after < text.size() && text[after] == '(') return true;
  }
  return false;
}

void scan_workbook_security(ExtractedProject& project) {
  scan_sheets(project);
  scan_defined_names(project);
  scan_cells(project);
}
