// Parse throughput: MB/s of VBA source through lexing and statement building
// (label splitting, classification, expressions, declarations) on a large
// generated module.
//
//   parser_bench [megabytes]   (default 32)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parser.h"

namespace {

// A procedure body's worth of typical statements; `i` varies the names.
void append_procedure(std::string& out, size_t i) {
  std::string n = std::to_string(i);
  out += "Public Function Compute" + n + "(ByVal a As Long, Optional b As String = \"x\") As Long\n";
  out += "    Dim total As Long, items() As Variant, ws As Object\n";
  out += "    Const LIMIT As Long = 100\n";
  out += "    Set ws = ThisWorkbook.Worksheets(\"Sheet" + n + "\")\n";
  out += "    total = (a + 2) * 3 ^ 2 - a Mod 7 \\ 2\n";
  out += "    ReDim Preserve items(1 To total + 1) As Variant\n";
  out += "    ws.Cells(1, 2).Value = \"Total: \" & CStr(total) & \" of \" & b\n";
  out += "    If Not ws Is Nothing And total > LIMIT Or Len(b) = 0 Then total = 0\n";
  out += "    MsgBox \"Result \" & total, vbOKOnly + vbInformation, \"Title\"\n";
  out += "    Call Helper" + n + "(total, items, key:=\"k\" & n)\n";
  out += "    On total GoTo 10, 20, Done\n";
  out += "10  total = total + 1: Debug.Print total\n";
  out += "20  Erase items\n";
  out += "Done:\n";
  out += "    Compute" + n + " = IIf(TypeOf ws Is Excel.Worksheet, total, -1)\n";
  out += "End Function\n";
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
  if (megabytes == 0) megabytes = 1;
  std::string text;
  text.reserve(megabytes * 1024 * 1024 + 4096);
  for (size_t i = 0; text.size() < megabytes * 1024 * 1024; ++i) append_procedure(text, i);
  const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);

  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  LexResult lexed = tokenize(text, 100'000'000);
  auto t1 = Clock::now();

  // Logical lines, then statements: declaration lines at module level would
  // go through parse_declaration_line; every line here goes through the
  // statement builder, which also recognises declarations.
  size_t statements = 0;
  size_t parsed = 0;
  std::vector<Token> line;
  auto flush = [&]() {
    if (line.empty()) return;
    for (const Statement& s : parse_simple_line(line)) {
      ++statements;
      if (s.parsed_expression) ++parsed;
    }
    line.clear();
  };
  for (const Token& t : lexed.tokens) {
    if (t.kind == TokenKind::Newline || t.kind == TokenKind::End) {
      flush();
    } else {
      line.push_back(t);
    }
  }
  auto t2 = Clock::now();

  auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  double lex_s = seconds(t0, t1);
  double build_s = seconds(t1, t2);
  std::printf("source: %.1f MB, %zu tokens, %zu statements (%zu with a parsed expression)\n", mb,
              lexed.tokens.size(), statements, parsed);
  std::printf("lexing:             %8.1f MB/s (%.3f s)\n", mb / lex_s, lex_s);
  std::printf("statement building: %8.1f MB/s (%.3f s)\n", mb / build_s, build_s);
  std::printf("lexing + building:  %8.1f MB/s (%.3f s)\n", mb / (lex_s + build_s), lex_s + build_s);
  return 0;
}
