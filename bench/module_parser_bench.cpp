// Module parser benchmark: whole-module parse time and peak memory on large
// generated inputs, each at two sizes so that the growth can be read off.
//
// Every case runs in a child process of its own, so the peak resident size
// that the child reports (getrusage of the child) belongs to that case alone.
//
//   module_parser_bench            all cases
//   module_parser_bench NAME       the cases whose name contains NAME

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "syntax/parser_module.h"

namespace {

// One procedure of ordinary code, about 40 lines, using every block kind.
std::string procedure_text(size_t index) {
  std::string n = std::to_string(index);
  return "Public Function Compute" + n + "(ByVal items As Collection, Optional ByVal limit As Long = 10) As Long\n"
         "    Dim i As Long, total As Long\n"
         "    Dim item As Variant\n"
         "    On Error GoTo Failed\n"
         "    For i = 1 To limit Step 1\n"
         "        If i Mod 2 = 0 Then\n"
         "            total = total + i\n"
         "        ElseIf i Mod 3 = 0 Then\n"
         "            total = total - i\n"
         "        Else\n"
         "            total = total * 2\n"
         "        End If\n"
         "    Next i\n"
         "    For Each item In items\n"
         "        Select Case item\n"
         "            Case 1 To 5, Is > 100\n"
         "                total = total + 1\n"
         "            Case \"x\": total = 0\n"
         "            Case Else\n"
         "                Debug.Print item\n"
         "        End Select\n"
         "    Next\n"
         "    With ThisWorkbook.Worksheets(\"Data\")\n"
         "        .Range(\"A1\").Value = total\n"
         "        .Cells(2, 1).Value = .Name & \" \" & CStr(limit)\n"
         "    End With\n"
         "    Do While total > 1000\n"
         "        total = total \\ 2\n"
         "    Loop\n"
         "    Do\n"
         "        total = total + 1\n"
         "    Loop Until total > 5\n"
         "    While total < 0\n"
         "        total = -total\n"
         "    Wend\n"
         "    If total = 0 Then total = 1 Else total = total + 1\n"
         "    Compute" + n + " = total\n"
         "    Exit Function\n"
         "Failed:\n"
         "    Compute" + n + " = -1\n"
         "End Function\n"
         "\n";
}

std::string module_of_lines(size_t lines) {
  std::string text = "Attribute VB_Name = \"Big\"\nOption Explicit\nPrivate mCount As Long\n";
  size_t index = 0;
  size_t count = 3;
  while (count < lines) {
    text += procedure_text(index++);
    count += 42;
  }
  return text;
}

// A single logical line of `tokens` tokens in one procedure: simple
// statements joined by ":".
std::string joined_simple_line(size_t tokens) {
  std::string text = "Sub S()\n";
  for (size_t t = 0; t < tokens; t += 4) text += "x = 1: ";
  text += "\nEnd Sub\n";
  return text;
}

// The same with block statements written on one line, which the parser
// separates into lines of their own.
std::string joined_block_line(size_t tokens) {
  std::string text = "Sub S()\n";
  for (size_t t = 0; t < tokens; t += 16) text += "Do: x = x + 1: Loop Until x > 3: For i = 1 To 2: Next: ";
  text += "\nEnd Sub\n";
  return text;
}

// Many uses of one With object, nested With blocks at the depth limit, and
// a chain of «With .a» blocks.
std::string with_heavy(size_t uses) {
  std::string text = "Sub S()\nWith Application.Workbooks(\"Book1\").Worksheets(\"Sheet1\").Range(\"A1:Z100\")\n";
  for (size_t i = 0; i < uses; ++i) text += "  .Cells(1, 2).Value = .Offset(1, 0).Value + .Rows.Count\n";
  text += "End With\n";
  for (int i = 0; i < 500; ++i) text += "With .m\n";
  for (size_t i = 0; i < uses / 10; ++i) text += ".v = .w\n";
  for (int i = 0; i < 500; ++i) text += "End With\n";
  text += "End Sub\n";
  return text;
}

// Procedures whose blocks nest to the depth limit.
std::string deep_nesting(size_t procedures) {
  std::string text;
  for (size_t p = 0; p < procedures; ++p) {
    text += "Sub Deep" + std::to_string(p) + "()\n";
    for (int i = 0; i < 256; ++i) text += "If a Then\nFor i = 1 To 2\n";
    text += "x = 1\n";
    for (int i = 0; i < 256; ++i) text += "Next\nEnd If\n";
    text += "End Sub\n";
  }
  return text;
}

struct Case {
  std::string name;
  std::function<std::string()> make;
};

void run_case(const Case& c) {
  std::string text = c.make();
  size_t line_count = 1;
  for (char ch : text) line_count += ch == '\n';
  auto start = std::chrono::steady_clock::now();
  Module module = parse_module("Big", "Big.bas", text, 4'000'000, 512);
  auto elapsed = std::chrono::steady_clock::now() - start;
  double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  size_t statements = 0;
  for (const Procedure& p : module.procedures) statements += p.statements.size();
  std::printf("%-28s %9zu lines %10zu bytes %9.1f ms %8.1f MB/s  procs %zu  top stmts %zu  diags %zu\n",
              c.name.c_str(), line_count, text.size(), ms,
              text.size() / 1e6 / (ms / 1e3), module.procedures.size(), statements,
              module.diagnostics.size());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* filter = argc > 1 ? argv[1] : "";
  std::vector<Case> cases = {
      {"module 25000 lines", [] { return module_of_lines(25'000); }},
      {"module 50000 lines", [] { return module_of_lines(50'000); }},
      {"one line 50000 tokens", [] { return joined_simple_line(50'000); }},
      {"one line 100000 tokens", [] { return joined_simple_line(100'000); }},
      {"block line 50000 tokens", [] { return joined_block_line(50'000); }},
      {"block line 100000 tokens", [] { return joined_block_line(100'000); }},
      {"with 25000 uses", [] { return with_heavy(25'000); }},
      {"with 50000 uses", [] { return with_heavy(50'000); }},
      {"nesting 512 deep x 25", [] { return deep_nesting(25); }},
      {"nesting 512 deep x 50", [] { return deep_nesting(50); }},
  };
  for (const Case& c : cases) {
    if (std::strstr(c.name.c_str(), filter) == nullptr) continue;
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 1;
    }
    if (child == 0) {
      run_case(c);
      _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) < 0) {
      std::perror("wait4");
      return 1;
    }
    std::printf("%-28s peak resident %.1f MB%s\n", "", usage.ru_maxrss / 1024.0,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (child failed)");
    std::fflush(stdout);
  }
  return 0;
}
