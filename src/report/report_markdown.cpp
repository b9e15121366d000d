// The Markdown report of an inspection. Every text taken from the file (the
// project and module names, finding descriptions, procedure names, literals
// and the p-code listing) comes from a possibly hostile document, so it is
// made harmless before it is placed: valid UTF-8, control characters
// replaced, markup escaped outside code, code spans and fences longer than
// any backtick run inside them. Clean names come out unchanged.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "report/report_inspection.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct SeverityDisplay {
  std::string_view assessment;
  std::string_view display;
  std::string_view icon;
  std::string_view upper;
};

const SeverityDisplay& display_of(StompingSeverity severity) {
  static const SeverityDisplay kDisplays[] = {
      {"\xF0\x9F\x9F\xA2 **CLEAN**", "\xF0\x9F\x9F\xA2 Clean", "\xE2\x84\xB9\xEF\xB8\x8F", "CLEAN"},
      {"\xF0\x9F\x94\xB5 **LOW RISK**", "\xF0\x9F\x94\xB5 Low", "\xE2\x84\xB9\xEF\xB8\x8F", "LOW"},
      {"\xF0\x9F\x9F\xA1 **MEDIUM RISK**", "\xF0\x9F\x9F\xA1 Medium", "\xF0\x9F\x9F\xA1",
       "MEDIUM"},
      {"\xF0\x9F\x9F\xA0 **HIGH RISK (LIKELY STOMPED)**", "\xF0\x9F\x9F\xA0 High",
       "\xF0\x9F\x9F\xA0", "HIGH"},
      {"\xF0\x9F\x94\xB4 **CRITICAL (STOMPED / TAMPERED)**", "\xF0\x9F\x94\xB4 Critical",
       "\xF0\x9F\x94\xB4", "CRITICAL"},
  };
  const size_t index = static_cast<size_t>(severity);
  if (index >= std::size(kDisplays)) throw InternalError("stomping severity out of range");
  return kDisplays[index];
}

bool is_ascii_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The longest run of backticks in `text`.
size_t longest_backtick_run(std::string_view text) {
  size_t longest = 0;
  size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

void append_count(std::string& out, uint64_t value) { out += std::to_string(value); }

// "a, b, c" with each item formatted by `item`; "none" for an empty list.
template <class Format>
void append_joined(std::string& out, const std::vector<std::string>& items, Format item) {
  if (items.empty()) {
    out += "none";
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += item(items[i]);
  }
}

// A string literal as the report shows it: in double quotes inside a code
// span, its backticks turned into apostrophes.
std::string literal_span(std::string_view literal) {
  std::string quoted = "\"";
  quoted += literal;
  quoted += '"';
  std::replace(quoted.begin(), quoted.end(), '`', '\'');
  return markdown_code_span(quoted, false);
}

void append_finding_line(std::string& out, const StompingFinding& finding,
                         const std::string* module_name) {
  const SeverityDisplay& display = display_of(finding.severity);
  out += "- ";
  out += display.icon;
  out += " **[";
  out += display.upper;
  out += "]** ";
  if (module_name != nullptr) {
    out += '[';
    out += markdown_code_span(*module_name, false);
    out += "] ";
  }
  out += markdown_text(finding.description);
  out += '\n';
}

void append_container_summary(std::string& out, const InspectionResult& result) {
  out += "# Comprehensive Macro Container Inspection\n\n";
  out += "- **Project Name:** ";
  out += markdown_code_span(result.project.project_name ? *result.project.project_name : "unnamed",
                            false);
  out += "\n- **Input Kind:** ";
  out += markdown_code_span(result.analysis.input_kind, false);
  out += "\n- **Modules:** ";
  append_count(out, result.project.modules.size());
  out += "\n- **Stomping Severity:** `";
  out += stomping_severity_text(result.stomping.overall_severity);
  out += "`\n\n";
}

void append_stomping_report(std::string& out, const StompingReport& stomping) {
  out += "# VBA Stomping & Tampering Inspection Report\n\n";
  out += "- **Overall Assessment:** ";
  out += display_of(stomping.overall_severity).assessment;
  out += "\n- **Tampering Detected:** ";
  out += stomping.has_stomping ? "YES" : "NO";
  out += "\n- **Total Modules Inspected:** ";
  append_count(out, stomping.modules.size());
  out += "\n\n";

  if (!stomping.project_findings.empty()) {
    out += "### Project-Level Indicators\n\n";
    for (const StompingFinding& finding : stomping.project_findings) {
      append_finding_line(out, finding, nullptr);
    }
    out += '\n';
  }

  out += "| Module Name | Severity | Score | Source Lines | P-Code Lines | Findings |\n";
  out += "| :--- | :--- | :--- | :--- | :--- | :--- |\n";
  bool any_finding = false;
  for (const ModuleStompingReport& module : stomping.modules) {
    any_finding = any_finding || !module.findings.empty();
    out += "| ";
    out += markdown_code_span(module.module_name, true);
    out += " | ";
    out += display_of(module.severity).display;
    out += " | ";
    append_count(out, module.confidence_score);
    out += "% | ";
    append_count(out, module.source_lines);
    out += " | ";
    append_count(out, module.pcode_lines);
    out += " | ";
    append_count(out, module.findings.size());
    out += " |\n";
  }
  out += '\n';

  if (any_finding) {
    out += "### Detailed Findings\n\n";
    for (const ModuleStompingReport& module : stomping.modules) {
      for (const StompingFinding& finding : module.findings) {
        append_finding_line(out, finding, &module.module_name);
      }
    }
    out += '\n';
  }
}

void append_disassembly(std::string& out, const ModuleDisassembly& module) {
  out += "## Module: ";
  out += markdown_code_span(module.module_name, false);
  out += "\n\n- **Declared Procedures (";
  append_count(out, module.declared_procedures.size());
  out += "):** ";
  append_joined(out, module.declared_procedures, markdown_text);
  out += "\n- **Called Procedures (";
  append_count(out, module.called_procedures.size());
  out += "):** ";
  append_joined(out, module.called_procedures, markdown_text);
  out += "\n- **String Literals (";
  append_count(out, module.string_literals.size());
  out += "):** ";
  append_joined(out, module.string_literals, literal_span);
  out += "\n\n";

  std::string listing;
  for (const PcodeLine& line : module.lines) listing += markdown_clean(line.text, true);
  // The closing fence must start a line of its own.
  if (!listing.empty() && listing.back() != '\n') listing += '\n';
  const std::string fence(std::max<size_t>(3, longest_backtick_run(listing) + 1), '`');
  out += fence;
  out += "vba-pcode\n";
  out += listing;
  out += fence;
  out += "\n\n";
}

}  // namespace

std::string markdown_clean(std::string_view text, bool keep_line_feeds) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 1;
    const uint32_t cp = decode_utf8_at(text, i, &length);
    const bool invalid = cp == 0xFFFD && length == 1;
    if (invalid) {
      out += kReplacement;
    } else if ((cp == '\n' && keep_line_feeds) || cp == '\t') {
      out += static_cast<char>(cp);
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      // Line breaks would end a list item or a table row; other controls
      // are invisible or reach the terminal.
      out += kReplacement;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string markdown_text(std::string_view text) {
  const std::string clean = markdown_clean(text, false);
  std::string out;
  out.reserve(clean.size() + 8);
  for (size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    bool escape = false;
    switch (c) {
      // Everything that can open inline markup: emphasis, code, links and
      // images (an image needs "["), raw HTML and autolinks, strikethrough,
      // table cells. Entities only ever produce characters and stay.
      case '\\': case '`': case '*': case '[': case ']': case '<': case '>':
      case '|': case '~':
        escape = true;
        break;
      case '_': {
        // An underscore between letters or digits never starts emphasis, so
        // names like Workbook_Open stay as they are.
        const bool inside_word = i > 0 && i + 1 < clean.size() &&
                                 is_ascii_alphanumeric(clean[i - 1]) &&
                                 is_ascii_alphanumeric(clean[i + 1]);
        escape = !inside_word;
        break;
      }
      default:
        break;
    }
    if (escape) out += '\\';
    out += c;
  }
  return out;
}

std::string markdown_code_span(std::string_view text, bool in_table) {
  std::string content = markdown_clean(text, false);
  if (in_table) {
    // Inside a table a pipe ends the cell even in a code span; the escaped
    // form shows as a plain pipe.
    std::string escaped;
    escaped.reserve(content.size());
    for (char c : content) {
      if (c == '|') escaped += '\\';
      escaped += c;
    }
    content = std::move(escaped);
  }
  const std::string fence(longest_backtick_run(content) + 1, '`');
  // A span strips one space at each end when both ends have one, and a
  // backtick at an end would join the fence: pad with one space each side.
  const bool pad = !content.empty() &&
                   (content.front() == '`' || content.back() == '`' ||
                    (content.front() == ' ' && content.back() == ' ' &&
                     content.find_first_not_of(' ') != std::string::npos));
  std::string out = fence;
  if (pad) out += ' ';
  out += content;
  if (pad) out += ' ';
  out += fence;
  return out;
}

std::string render_markdown_report(const InspectionResult& result) {
  std::string out;
  append_container_summary(out, result);
  append_stomping_report(out, result.stomping);
  out += "# VBA P-Code Disassembly Report\n\n";
  for (const ModuleDisassembly& module : result.module_disassemblies) {
    append_disassembly(out, module);
  }
  return out;
}
