// The analysis document of generated projects of N = 50, 100, 200 and 400
// modules (half standard modules, half classes), each with 50 procedures
// that call procedures of other modules and hold locals, conditions, With
// blocks, Declares, events and their handlers: the time, the peak memory and
// the growth exponent between sizes (near 1 when the analysis grows
// linearly with the project). Name resolution reads every module's tokens
// and looks names up across the project, so this is where a scan per name
// would show.
//
// Two more series stress the token pass inside one module: a module of
// 6,250 to 50,000 lines (names, labels, TypeOf tests, file statements,
// writes and conditions) and one line of 12,500 to 100,000 tokens whose
// statements are joined by ":".
//
// Usage: resolve_bench [rounds, default 3] [largest N, default 400]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_document.h"
#include "report/documents.h"

namespace {

constexpr size_t kProceduresPerModule = 50;

std::string standard_name(size_t i) { return "Mod" + std::to_string(i); }
std::string class_name(size_t i) { return "Cls" + std::to_string(i); }

// Standard module i: Public Subs and Functions that call their neighbours
// and the procedures of the next standard module (qualified and not), use a class of the
// project, a Declare, Application.OnTime and a public Main.
std::string standard_module(size_t i, size_t pairs) {
  const std::string next = standard_name((i + 1) % pairs);
  const std::string object_class = class_name(i);
  std::string text = "Attribute VB_Name = \"" + standard_name(i) + "\"\r\nOption Explicit\r\n";
  text += "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\r\n";
  text += "Public Counter" + std::to_string(i) + " As Long\r\n";
  text += "Public Function Helper" + std::to_string(i) + "() As Long\r\n    Helper" +
          std::to_string(i) + " = 1\r\nEnd Function\r\n";
  text += "Public Sub Main()\r\n    Application.OnTime Now, \"" + standard_name(i) +
          ".Step0\"\r\nEnd Sub\r\n";
  for (size_t p = 0; p < kProceduresPerModule; ++p) {
    const std::string n = std::to_string(p);
    const std::string later = std::to_string((p + 1) % kProceduresPerModule);
    if (p % 2 == 0) {
      text += "Public Sub Step" + n + "()\r\n";
    } else {
      text += "Public Function Step" + n + "(ByVal limit As Long, Optional ByRef note As String) As Long\r\n";
    }
    text += "    Dim total As Long, k As Long, item As " + object_class + "\r\n";
    text += "    Set item = New " + object_class + "\r\n";
    text += "    For k = 1 To 10\r\n";
    text += "        If k Mod 3 = 0 And total < 100 Then\r\n";
    text += "            total = total + " + next + ".Step1(k, \"x\")\r\n";
    text += "        ElseIf k = 5 Then\r\n";
    text += "            Call Step" + later + "\r\n";
    text += "        Else\r\n";
    text += "            total = total + GetTickCount() Mod 7 + Helper" +
            std::to_string((i + 1) % pairs) + "()\r\n";
    text += "        End If\r\n";
    text += "    Next k\r\n";
    text += "    With item\r\n";
    text += "        .Value = total\r\n";
    text += "        .Touch total, \"note\"\r\n";
    text += "    End With\r\n";
    text += "    Counter" + std::to_string(i) + " = Counter" + std::to_string(i) + " + total\r\n";
    if (p % 2 == 1) text += "    Step" + n + " = total\r\n";
    text += p % 2 == 0 ? "End Sub\r\n" : "End Function\r\n";
  }
  return text;
}

// Class i: an event, a property pair, a method that raises the event, and
// a WithEvents variable of the next class with its handler.
std::string class_module(size_t i, size_t pairs) {
  const std::string next = class_name((i + 1) % pairs);
  std::string text = bench_document::class_module_header(class_name(i));
  text += "Public Event Changed(ByVal amount As Long)\r\n";
  text += "Private WithEvents peer As " + next + "\r\n";
  text += "Private stored As Long\r\n";
  text += "Public Property Get Value() As Long\r\n    Value = stored\r\nEnd Property\r\n";
  text += "Public Property Let Value(ByVal v As Long)\r\n    stored = v\r\nEnd Property\r\n";
  text += "Public Sub Touch(ByVal amount As Long, ByVal note As String)\r\n";
  text += "    If amount > 0 Then RaiseEvent Changed(amount)\r\nEnd Sub\r\n";
  text += "Private Sub peer_Changed(ByVal amount As Long)\r\n    stored = stored + amount\r\n"
          "End Sub\r\n";
  text += "Private Sub Class_Initialize()\r\n    Set peer = New " + next + "\r\nEnd Sub\r\n";
  for (size_t p = 0; p < kProceduresPerModule - 5; ++p) {
    const std::string n = std::to_string(p);
    text += "Public Function Work" + n + "(ByVal a As Long) As Long\r\n";
    text += "    Dim local" + n + " As Long\r\n";
    text += "    local" + n + " = a * 2 + stored\r\n";
    text += "    If local" + n + " > 10 Then Touch local" + n + ", \"big\"\r\n";
    text += "    Work" + n + " = local" + n + " + Work" + std::to_string((p + 1) % 45) + "(a - 1)\r\n";
    text += "End Function\r\n";
  }
  return text;
}

std::vector<SourceUnit> project(size_t modules) {
  return bench_document::paired_project(modules, "Mod", "Cls", standard_module, class_module);
}

// One standard module of about `lines` lines: procedures of 25 lines each.
std::vector<SourceUnit> long_module(size_t lines) {
  std::string text = "Attribute VB_Name = \"Long1\"\r\nOption Explicit\r\nPublic Shared As Long\r\n";
  for (size_t p = 0; p * 25 < lines; ++p) {
    const std::string n = std::to_string(p);
    text += "Public Function Work" + n + "(ByVal a As Long) As Long\r\n";
    text += "    Dim total As Long, i As Long, buffer As String, items() As Long, o As Object\r\n";
    text += "    On Error GoTo Failed\r\n";
    text += "    Const LIMIT As Long = 10 * 2\r\n";
    text += "    ReDim items(LIMIT)\r\n";
    text += "    For i = 1 To LIMIT\r\n";
    text += "        If TypeOf o Is Collection Then total = total + 1\r\n";
    text += "        items(i) = total + a * i + Shared\r\n";
    text += "    Next i\r\n";
    text += "    Select Case total\r\n";
    text += "        Case 1 To LIMIT\r\n";
    text += "            total = total - Len(buffer)\r\n";
    text += "    End Select\r\n";
    text += "    Open \"data.bin\" For Binary As #1\r\n";
    text += "    Get #1, , buffer\r\n";
    text += "    Put #1, , total\r\n";
    text += "    Close #1\r\n";
    text += "    Erase items\r\n";
    text += "    Shared = Shared + total + undeclared" + n + "\r\n";
    text += "    Work" + n + " = total\r\n";
    text += "    Exit Function\r\n";
    text += "Failed:\r\n";
    text += "    Work" + n + " = -1\r\n";
    text += "End Function\r\n";
  }
  return {SourceUnit{"Long1.bas", text}};
}

// One procedure whose body is one line of about `tokens` tokens: short
// statements joined by ":".
std::vector<SourceUnit> long_line(size_t tokens) {
  std::string text =
      "Attribute VB_Name = \"Line1\"\r\nOption Explicit\r\nSub S()\r\n    Dim a As Long: a = 1";
  for (size_t t = 0; t * 8 < tokens; ++t) {
    text += t % 2 == 0 ? ": a = a + b" + std::to_string(t % 100) : ": Let a = Len(\"x\")";
  }
  text += "\r\nEnd Sub\r\n";
  return {SourceUnit{"Line1.bas", text}};
}

}  // namespace

int main(int argc, char** argv) {
  const bench_document::SeriesArguments arguments = bench_document::series_arguments(argc, argv);
  const int rounds = arguments.rounds;
  const size_t largest = arguments.largest;

  if (!bench_document::series("N modules", 50, largest, rounds, project)) return 1;
  if (!bench_document::series("lines", 6250, 50000, rounds, long_module)) return 1;
  if (!bench_document::series("tokens on one line", 12500, 100000, rounds, long_line)) return 1;
  return 0;
}
