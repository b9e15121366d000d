// Hostile modules inside small Office files: one module whose compressed
// source inflates to 60 MiB of line feeds, of comment lines, of short
// statements, of one-token statements, of undecided #If chains, of #If
// blocks that each name a constant of their own, of the continued lines of
// one call that passes every line's argument to a ParamArray, of the
// parameters of one Function, each read by a statement of its body, or of
// calls nested in one another. Each
// case inspects the file as the Python functions do and reports the outcome
// (the error text or the size of the document), the time and the peak
// resident memory of a child process that does only that inspection. Lines
// of up to 16 bytes compress to a few literals and one copy token per 4 KB
// chunk, so the first four files stay under 200 KB.
//
// Every case runs twice: at the given size, which the token budget refuses,
// and with as many lines as the default budget of 4,000,000 tokens still
// admits, which is analysed whole. The admitted statement cases also run as
// source text (the analysis document of analyze_sources_json), whose peak
// holds the analysis and its document without the container's work.
//
// Usage: hostile_module_bench [MiB of module text, default 60] [name filter]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_child.h"
#include "report/documents.h"
#include "testing/test_cfb_writer.h"

namespace {

constexpr size_t kTokenBudget = 4'000'000;

struct Case {
  const char* name;
  const char* header;  // before the repeated line
  const char* line;    // repeated until the text reaches its size; "{}" is the line's number
  size_t line_tokens;  // tokens of one repeated line (and its second), newlines included
  const char* footer;
  bool as_source_text;  // also analysed as source text at the budget
  // When given: after the repeated lines, `middle`, then `second_line` as
  // often as `line`, before the footer.
  const char* middle = nullptr;
  const char* second_line = nullptr;
};

// `lines` copies of `line`, each "{}" in it the copy's number.
void append_numbered_lines(std::string& text, std::string_view line, size_t lines) {
  const size_t number_at = line.find("{}");
  for (size_t i = 0; i < lines; ++i) {
    if (number_at == std::string_view::npos) {
      text += line;
    } else {
      text += line.substr(0, number_at);
      text += std::to_string(i);
      text += line.substr(number_at + 2);
    }
  }
}

// The module text of a case: the header, `lines` repeated lines (and their
// second lines), the footer.
std::string module_text(const Case& c, size_t lines) {
  std::string text = "Attribute VB_Name = \"Module1\"\r\n";
  text += c.header;
  text.reserve(text.size() + lines * std::strlen(c.line) + std::strlen(c.footer));
  append_numbered_lines(text, c.line, lines);
  if (c.second_line != nullptr) {
    text += c.middle;
    append_numbered_lines(text, c.second_line, lines);
  }
  text += c.footer;
  return text;
}

// A compound file holding a VBA project of that one module.
std::string office_file(const std::string& source) {
  test_cfb::ProjectSpec spec;
  spec.modules.push_back({"Module1", source, {}, true});
  const test_cfb::Bytes file = test_cfb::build_project(spec);
  return std::string(file.begin(), file.end());
}

// One line: the time since `start` and the document's size or the error.
void print_outcome(const std::string& label, std::chrono::steady_clock::time_point start,
                   const Result<std::string>& document) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (document.ok()) {
    std::printf("%-28s %7.2f s  document of %.1f MB\n", label.c_str(), seconds,
                static_cast<double>(document.value().size()) / (1024.0 * 1024.0));
  } else {
    std::printf("%-28s %7.2f s  error: %s\n", label.c_str(), seconds, document.error().c_str());
  }
  std::fflush(stdout);
}

enum class Output { Json, Sarif, Markdown };

void inspect_once(const std::string& label, const std::string& file, Output output) {
  const auto start = std::chrono::steady_clock::now();
  Result<std::string> document = output == Output::Json    ? inspect_json_document(file, true)
                                 : output == Output::Sarif ? inspect_sarif_document(file, "f")
                                                           : inspect_markdown_document(file);
  print_outcome(label, start, document);
}

void analyze_once(const std::string& label, const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  Result<std::string> document =
      analyze_sources_document({SourceUnit{"Module1.bas", text}}, true);
  print_outcome(label, start, document);
}

// Inspects the file in a child process and prints its peak memory.
bool run_case(const std::string& label, const std::string& file, size_t text_bytes,
              Output output = Output::Json) {
  if (output == Output::Json) {
    std::printf("%-28s file of %.1f KB, module text of %.1f MiB\n", label.c_str(),
                static_cast<double>(file.size()) / 1024.0,
                static_cast<double>(text_bytes) / (1024.0 * 1024.0));
  }
  const double peak = run_in_child([&] { inspect_once(label, file, output); });
  if (peak < 0) return false;
  std::printf("%-28s peak resident memory %.1f MB\n", label.c_str(), peak);
  std::fflush(stdout);
  return true;
}

// Analyses the text as source text in a child process and prints its peak.
bool run_source_case(const std::string& label, const std::string& text) {
  const double peak = run_in_child([&] { analyze_once(label, text); });
  if (peak < 0) return false;
  std::printf("%-28s peak resident memory %.1f MB\n", label.c_str(), peak);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mebibytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const char* filter = argc > 2 ? argv[2] : "";
  const Case cases[] = {
      {"line feeds", "", "\n", 1, "", false},
      {"comment lines", "", "' x\n", 1, "", false},
      {"short statements", "Sub S()\n", "x = 1\n", 4, "End Sub\n", true},
      {"tiny statements", "Sub S()\n", "x\n", 2, "End Sub\n", true},
      {"undecided chains", "", "#If X\n#Else\n#End If\n", 3, "", false},
      // The directive lines are blanked: only their two line breaks count.
      {"undecided names", "", "#If X{} Then\n#End If\n", 2, "", false},
      {"ParamArray arguments", "Sub P(ParamArray a())\nEnd Sub\nSub S()\nP 0 _\n", ", 0 _\n", 3,
       ", 0\nEnd Sub\n", true},
      // Each parameter declared on a continued line, then read once.
      {"parameters read", "Function P(z As Long _\n", ", a{} As Long _\n", 9,
       "End Function\n", true, ")\n", "P = a{}\n"},
      // Calls nested in one continued line: the argument texts would copy
      // the line once per level.
      {"nested calls", "Sub S()\nx = _\n", "f{}( _\n", 6, "0\nEnd Sub\n", true, "1 _\n",
       ") + _\n"},
  };
  for (const Case& c : cases) {
    if (std::strstr(c.name, filter) == nullptr) continue;
    const size_t line_bytes =
        std::strlen(c.line) + (c.second_line != nullptr ? std::strlen(c.second_line) : 0);
    const size_t refused_lines = mebibytes * 1024 * 1024 / line_bytes;
    // The header, footer and end token take fewer than 16 tokens.
    const size_t admitted_lines = (kTokenBudget - 16) / c.line_tokens;
    const struct {
      const char* suffix;
      size_t lines;
    } sizes[] = {{"", refused_lines}, {", at the budget", admitted_lines}};
    for (const auto& [suffix, lines] : sizes) {
      // The text is released before the child starts, so the child's peak
      // is the inspection's alone (plus the small file).
      std::string text = module_text(c, lines);
      const size_t text_bytes = text.size();
      const std::string file = office_file(text);
      if (c.as_source_text && lines == admitted_lines &&
          !run_source_case(std::string(c.name) + ", source text", text)) {
        return 1;
      }
      std::string().swap(text);
      if (!run_case(std::string(c.name) + suffix, file, text_bytes)) return 1;
      // The SARIF log and the Markdown report of the modules the budget
      // admits: they do not run the source analysis.
      if (lines == admitted_lines &&
          (!run_case(std::string(c.name) + suffix + ", SARIF", file, text_bytes, Output::Sarif) ||
           !run_case(std::string(c.name) + suffix + ", Markdown", file, text_bytes,
                     Output::Markdown))) {
        return 1;
      }
    }
  }
  return 0;
}
