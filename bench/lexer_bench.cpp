// Lexes a generated multi-megabyte VBA text several times and reports the
// throughput and the memory that the token list takes per token.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "syntax/lexer.h"

namespace {

// A deterministic mix of the statements found in real modules, CRLF line ends.
std::string make_module_text(size_t target_bytes) {
  static const char* const kLines[] = {
      "Attribute VB_Name = \"Module1\"",
      "Option Explicit",
      "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long",
      "Public Const BASE_URL As String = \"https://example.invalid/api?id=\"",
      "' Reads the configuration sheet and fills the cache.",
      "Public Sub LoadSettings(ByVal sheetName As String, Optional ByRef count As Long = 0)",
      "    Dim ws As Worksheet, rng As Range, i As Long, total# , name$",
      "    Dim buffer() As Byte, lastRow&",
      "    Set ws = ThisWorkbook.Worksheets(sheetName)",
      "    lastRow = ws.Cells(ws.Rows.Count, 1).End(xlUp).Row",
      "    For i = 2 To lastRow Step 1 ' skip the header",
      "        If ws.Cells(i, 1).Value <> \"\" And Len(ws.Cells(i, 2).Value) > 0 Then",
      "            total = total + CDbl(ws.Cells(i, 3).Value) * 1.5E+2 / &H10",
      "            name = Trim$(ws.Cells(i, 1).Value) & \" said \"\"hello\"\" to \" & ws.Range(\"B\" & i)",
      "        ElseIf rs!Field = #12/31/1999# Then",
      "            Debug.Print \"row \"; i; \" skipped\": count = count + 1",
      "        End If",
      "    Next i",
      "    Open Environ$(\"TEMP\") & \"\\settings.txt\" For Output As #1",
      "    Print #1, total",
      "    Close #1",
      "    result = Application.Run(\"Helper.Compute\", total, _",
      "        name, count)",
      "    Rem end of the loading step",
      "End Sub",
      "",
      "Private Function Compute(ByVal x As Double, ByVal y As Double) As Double",
      "    Compute = (x ^ 2 + y ^ 2) ^ 0.5 + [Named Range].Value",
      "    Select Case Compute",
      "        Case Is < 0: Compute = 0",
      "        Case 1 To 10, 20: Compute = Compute * 2",
      "        Case Else",
      "    End Select",
      "End Function",
      "",
  };
  std::string text;
  // The loop stops after the first line that reaches the target, so it overshoots by at most one
  // line and its CRLF; the extra 256 bytes cover that, and the buffer is not reallocated while it
  // is filled.
  text.reserve(target_bytes + 256);
  size_t n = sizeof(kLines) / sizeof(kLines[0]);
  // Cycles through the lines in a fixed order until the target size is reached, so every run lexes
  // the same text; the empty entries add a bare CRLF, giving blank lines.
  for (size_t i = 0; text.size() < target_bytes; ++i) {
    text += kLines[i % n];
    text += "\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  // strtoul and atoi return 0 for text that is not a number, so zero, negative or unreadable
  // arguments fall back to the defaults.
  if (megabytes == 0) megabytes = 8;
  if (rounds <= 0) rounds = 10;
  // The shift turns mebibytes into bytes, e.g. 8 << 20 = 8388608.
  std::string text = make_module_text(megabytes << 20);

  std::vector<double> seconds;
  size_t tokens = 0;
  size_t owned_bytes = 0;
  size_t owned_count = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    LexResult result = tokenize(text, UINT64_MAX);
    auto stop = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
    // Every round lexes the same text, so the counts are reset each round and the last round's
    // values are the ones reported.
    tokens = result.tokens.size();
    owned_bytes = 0;
    owned_count = 0;
    for (const std::string& s : result.owned_texts) {
      owned_bytes += s.size();
      ++owned_count;
    }
  }
  // After sorting, the front is the fastest round and index size / 2 is the median (the upper
  // middle for an even count, e.g. index 5 of 10 rounds).
  std::sort(seconds.begin(), seconds.end());
  // Reported in decimal megabytes, so the default 8 MiB text prints as about 8.39 MB.
  double mb = static_cast<double>(text.size()) / 1e6;
  // The per-token cost is the fixed size of a Token plus the bytes of the owned texts spread
  // evenly over all tokens.
  double per_token =
      static_cast<double>(sizeof(Token)) + static_cast<double>(owned_bytes) / tokens;
  std::printf("text: %.2f MB, %zu tokens, %zu owned texts (%zu bytes)\n", mb, tokens, owned_count,
              owned_bytes);
  std::printf("lexing: best %.1f MB/s, median %.1f MB/s over %d rounds\n", mb / seconds.front(),
              mb / seconds[seconds.size() / 2], rounds);
  std::printf("token storage: %.2f bytes per token (sizeof(Token) = %zu)\n", per_token,
              sizeof(Token));
  return 0;
}
