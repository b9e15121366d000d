// Hostile modules inside small Office files: one module whose compressed
// source inflates to 60 MiB of line feeds, of comment lines or of short
// statements, in a compound file of under 200 KB (the lines are short, so
// each 4 KB chunk compresses to a few literals and one copy token). Each
// case inspects the file as the Python functions do and reports the outcome
// (the error text or the size of the document), the time and the peak
// resident memory of a child process that does only that inspection.
//
// Usage: hostile_module_bench [MiB of module text, default 60] [name filter]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib_entry.h"
#include "test_cfb_writer.h"

namespace {

struct Case {
  const char* name;
  const char* header;  // before the repeated line
  const char* line;    // repeated until the text reaches its size
  const char* footer;
};

// The module text of a case: the header, the repeated line up to `bytes`,
// the footer.
std::string module_text(const Case& c, size_t bytes) {
  std::string text = "Attribute VB_Name = \"Module1\"\r\n";
  text += c.header;
  const size_t line_length = std::strlen(c.line);
  text.reserve(bytes + line_length + std::strlen(c.footer));
  while (text.size() + line_length <= bytes) text += c.line;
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

void inspect_once(const Case& c, const std::string& file) {
  const auto start = std::chrono::steady_clock::now();
  Result<std::string> document = inspect_json_document(file, true);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (document.ok()) {
    std::printf("%-16s %7.2f s  document of %.1f MB\n", c.name, seconds,
                static_cast<double>(document.value().size()) / (1024.0 * 1024.0));
  } else {
    std::printf("%-16s %7.2f s  error: %s\n", c.name, seconds, document.error().c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mebibytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const char* filter = argc > 2 ? argv[2] : "";
  const Case cases[] = {
      {"line feeds", "", "\n", ""},
      {"comment lines", "", "' x\n", ""},
      {"short statements", "Sub S()\n", "x = 1\n", "End Sub\n"},
  };
  for (const Case& c : cases) {
    if (std::strstr(c.name, filter) == nullptr) continue;
    // The text is released before the child starts, so the child's peak is
    // the inspection's alone (plus the small file).
    std::string file = office_file(module_text(c, mebibytes * 1024 * 1024));
    std::printf("%-16s file of %.1f KB, module text of %zu MiB\n", c.name,
                static_cast<double>(file.size()) / 1024.0, mebibytes);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      inspect_once(c, file);
      std::_Exit(0);
    }
    if (child < 0) {
      std::perror("fork");
      return 1;
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) < 0) {
      std::perror("wait4");
      return 1;
    }
    std::printf("%-16s peak resident memory %.1f MB%s\n", c.name,
                static_cast<double>(usage.ru_maxrss) / 1024.0,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (child failed)");
    std::fflush(stdout);
  }
  return 0;
}
