// Preprocesses generated VBA texts and reports the throughput: an ordinary
// module with conditional blocks, and shapes a hostile text might take (deep
// nesting, long conditions, many directives, heavy string work).

#include <chrono>
#include <cstdio>
#include <string>

#include "syntax/preprocessor.h"

namespace {

std::string make_module_text(size_t target_bytes) {
  static const char* const kBlock =
      "#If VBA7 And Win64 Then\r\n"
      "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As LongPtr\r\n"
      "#ElseIf VBA7 Then\r\n"
      "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\r\n"
      "#Else\r\n"
      "Private Declare Function GetTickCount Lib \"kernel32\" () As Long\r\n"
      "#End If\r\n"
      "Public Sub Work(ByVal n As Long)\r\n"
      "    Dim i As Long, s As String ' a comment with a quote \" inside\r\n"
      "    For i = 1 To n\r\n"
      "        s = s & \"value \" & CStr(i) & _\r\n"
      "            \" more\"\r\n"
      "#If DEBUG_MODE = 1 And #Jan 2 2000# < CDate(40000) Then\r\n"
      "        Debug.Print s\r\n"
      "#End If\r\n"
      "    Next i\r\n"
      "End Sub\r\n";
  // DEBUG_MODE is defined by a #Const inside the text rather than through `constants`, and the #If
  // DEBUG_MODE test in every block reads it.
  std::string text = "Option Explicit\r\n#Const DEBUG_MODE = 1\r\n";
  while (text.size() < target_bytes) text += kBlock;
  return text;
}

// Preprocesses the same text `rounds` times, so the printed time is the mean of one pass, and the
// diagnostic count is the per-round average by integer division.
void measure(const char* label, const std::string& text, const CompileConstantMap& constants,
             int rounds) {
  size_t diagnostics = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    const PreprocessResult result = preprocess_conditional_compilation("Bench.bas", text, constants);
    diagnostics += result.diagnostics.size();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / rounds;
  std::printf("%-40s %9.2f MB  %8.3f s  %8.1f MB/s  (%zu diagnostics)\n", label,
              text.size() / 1e6, seconds, text.size() / 1e6 / seconds, diagnostics / rounds);
}

}  // namespace

int main() {
  // With VBA7 and Win64 both true, each block keeps its first branch and skips the #ElseIf and
  // #Else.
  const CompileConstantMap constants = {{"VBA7", "True"}, {"Win64", "True"}};
  measure("module with conditional blocks", make_module_text(32'000'000), constants, 3);

  // No #End If follows, so all 571,429 lines of 14 bytes stay open at once.
  std::string nested;
  while (nested.size() < 8'000'000) nested += "#If True Then\n";
  measure("unterminated nested #If", nested, {}, 3);

  // Four million opening parentheses around one literal.
  measure("one condition of deep parentheses",
          "#If " + std::string(4'000'000, '(') + "1" + std::string(4'000'000, ')') + " Then\n", {}, 3);

  // Each " + 1" adds four bytes, so the condition holds about two million terms.
  std::string chain = "#If 1";
  while (chain.size() < 8'000'000) chain += " + 1";
  measure("one long flat condition", chain + " Then\n", {}, 3);

  std::string strings = "#Const S = \"" + std::string(400, 'a') + "\"\n";
  // The opening test is 19 characters and each added test is 18, so eleven are appended (217
  // characters) and every line makes twelve Like matches against the 400-character constant.
  std::string line = "#If S Like \"a*a*a*\"";
  while (line.size() < 200) line += " And S Like \"a*a*\"";
  while (strings.size() < 8'000'000) strings += line + " Then\n#End If\n";
  measure("string constant matched on every line", strings, {}, 3);

  // Eight million empty lines.
  std::string blank(8'000'000, '\n');
  measure("bare line feeds", blank, {}, 3);

  std::string continued;
  while (continued.size() < 8'000'000) continued += "x = 1 _\r\n";
  // Each line ends in " _", so the text after the #If False line forms one logical line.
  measure("one endless continued line", "#If False Then\n" + continued, {}, 3);
  return 0;
}
