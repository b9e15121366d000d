// Unqualified calls at scale: the analysis document's time, peak memory and
// growth exponent between sizes (near 1 when the work grows linearly).
//
// - N modules (50 to 400): standard modules whose procedures call each
//   other without qualifier (own module and the next one), Functions whose
//   results are assigned, ByRef parameters written back, Declares called
//   from their module, and classes that raise events to WithEvents handlers
//   of the next class;
// - one module with 1,250 to 10,000 sites «x = F(a)»: each call binds,
//   looks up F's result assignments and written ByRef parameters, which
//   must come from indexes built once, not from a scan per call;
// - one module with 1,250 to 10,000 default-member and CallByName sites;
// - one module with 1,250 to 10,000 member calls written with a leading dot
//   inside With blocks.
//
// Usage: calls_bench [rounds, default 3] [largest N, default 400]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_document.h"
#include "report/documents.h"

namespace {

constexpr size_t kProceduresPerModule = 40;

std::string standard_name(size_t i) { return "Calls" + std::to_string(i); }
std::string class_name(size_t i) { return "Source" + std::to_string(i); }

std::string standard_module(size_t i, size_t pairs) {
  const std::string next = std::to_string((i + 1) % pairs);
  std::string text = "Attribute VB_Name = \"" + standard_name(i) + "\"\r\nOption Explicit\r\n";
  text += "Private Declare PtrSafe Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\r\n";
  text += "Public Function Twice" + std::to_string(i) +
          "(ByVal a As Long) As Long\r\n    Twice" + std::to_string(i) +
          " = a * 2\r\nEnd Function\r\n";
  text += "Public Sub Bump" + std::to_string(i) + "(ByRef n As Long)\r\n    n = n + 1\r\nEnd Sub\r\n";
  for (size_t p = 0; p < kProceduresPerModule; ++p) {
    const std::string n = std::to_string(p);
    text += "Public Function Work" + std::to_string(i) + "_" + n + "(ByVal a As Long) As Long\r\n";
    text += "    Dim total As Long, k As Long\r\n";
    text += "    total = Twice" + std::to_string(i) + "(a) + Twice" + next + "(a + 1)\r\n";
    text += "    Bump" + std::to_string(i) + " total\r\n";
    text += "    Call Bump" + next + "(k)\r\n";
    text += "    If total > 3 Then Sleep 1\r\n";
    if (p > 0) {
      text += "    k = Work" + std::to_string(i) + "_" + std::to_string(p - 1) + "(k)\r\n";
    }
    text += "    MsgBox CStr(total + k)\r\n";
    text += "    Work" + std::to_string(i) + "_" + n + " = total + k\r\n";
    text += "End Function\r\n";
  }
  return text;
}

std::string class_module(size_t i, size_t pairs) {
  const std::string next = class_name((i + 1) % pairs);
  std::string text = bench_document::class_module_header(class_name(i));
  text += "Public Event Ticked(ByRef count As Long)\r\n";
  text += "Private WithEvents peer As " + next + "\r\n";
  text += "Private Sub peer_Ticked(ByRef count As Long)\r\n    count = count + 1\r\nEnd Sub\r\n";
  for (size_t p = 0; p < kProceduresPerModule; ++p) {
    text += "Public Sub Fire" + std::to_string(p) + "(ByVal k As Long)\r\n";
    text += "    Dim total As Long\r\n    total = k\r\n    RaiseEvent Ticked(total)\r\n";
    text += "End Sub\r\n";
  }
  return text;
}

std::vector<SourceUnit> project(size_t modules) {
  return bench_document::paired_project(modules, "Calls", "Source", standard_module, class_module);
}

// One module: F, and procedures of 25 call sites each up to `sites` sites.
std::vector<SourceUnit> call_sites(size_t sites) {
  std::string text =
      "Attribute VB_Name = \"Sites1\"\r\nOption Explicit\r\n"
      "Public Function F(ByRef a As Long) As Long\r\n    a = a + 1\r\n    F = a * 2\r\n"
      "End Function\r\n";
  for (size_t p = 0; p * 25 < sites; ++p) {
    text += "Public Sub Caller" + std::to_string(p) + "()\r\n    Dim x As Long, a As Long\r\n";
    for (size_t s = 0; s < 25; ++s) text += "    x = F(a)\r\n";
    text += "End Sub\r\n";
  }
  return {SourceUnit{"Sites1.bas", text}};
}

// One module with a class whose default member is Item, and procedures of
// 25 sites each: indexed reads «y = c(k)», indexed assignments «c(k) = y»,
// bang reads «y = c!Key» and CallByName calls on the typed receiver. Each
// site looks up the record the token pass made at its place, which must
// come from the record locator, not from a scan of the lists.
std::vector<SourceUnit> default_member_sites(size_t sites) {
  const std::string item =
      bench_document::class_module_header("Bag") +
      "Public Property Get Item(ByVal k As Variant) As Variant\r\n"
      "Attribute Item.VB_UserMemId = 0\r\n    Item = k\r\nEnd Property\r\n"
      "Public Property Let Item(ByVal k As Variant, ByVal v As Variant)\r\nEnd Property\r\n"
      "Public Function Total(ByRef n As Long) As Long\r\n    n = n + 1\r\n    Total = n\r\n"
      "End Function\r\n";
  std::string text = "Attribute VB_Name = \"Sites1\"\r\nOption Explicit\r\n";
  static constexpr const char* kSites[] = {
      "    y = c(k)\r\n",
      "    c(k) = y\r\n",
      "    y = c!Key\r\n",
      "    y = CallByName(c, \"Total\", VbMethod, k)\r\n",
      "    y = CallByName(c, \"Item\", VbGet, k)\r\n",
  };
  for (size_t p = 0; p * 25 < sites; ++p) {
    text += "Public Sub Caller" + std::to_string(p) +
            "()\r\n    Dim c As New Bag, y As Variant, k As Long\r\n";
    for (size_t s = 0; s < 25; ++s) text += kSites[s % 5];
    text += "End Sub\r\n";
  }
  return {SourceUnit{"Bag.cls", item}, SourceUnit{"Sites1.bas", text}};
}

// One module with a class and procedures of 25 calls each written with a
// leading dot inside With blocks: «.Run k», «y = .Total(k)» (a function
// result), «.Inc k» (a ByRef write-back) and a nested With. Each site finds
// its member token by binary search and the records at its place through the
// record locator, not by a scan of the tokens or the lists.
std::vector<SourceUnit> with_member_sites(size_t sites) {
  const std::string worker =
      bench_document::class_module_header("Worker") +
      "Public Sub Run(ByVal k As Long)\r\nEnd Sub\r\n"
      "Public Function Total(ByVal k As Long) As Long\r\n    Total = k * 2\r\nEnd Function\r\n"
      "Public Sub Inc(ByRef n As Long)\r\n    n = n + 1\r\nEnd Sub\r\n"
      "Public Function Child(ByVal k As Long) As Worker\r\n    Set Child = Me\r\n"
      "End Function\r\n";
  std::string text = "Attribute VB_Name = \"Sites1\"\r\nOption Explicit\r\n";
  static constexpr const char* kSites[] = {
      "        .Run k\r\n",
      "        y = .Total(k)\r\n",
      "        .Inc k\r\n",
      "        With .Child(k)\r\n            .Run y\r\n        End With\r\n",
  };
  for (size_t p = 0; p * 25 < sites; ++p) {
    text += "Public Sub Caller" + std::to_string(p) +
            "()\r\n    Dim w As New Worker, y As Long, k As Long\r\n    With w\r\n";
    // The nested With holds two sites.
    for (size_t s = 0, k = 0; s < 25; ++k) {
      text += kSites[k % 4];
      s += k % 4 == 3 ? 2 : 1;
    }
    text += "    End With\r\nEnd Sub\r\n";
  }
  return {SourceUnit{"Worker.cls", worker}, SourceUnit{"Sites1.bas", text}};
}

}  // namespace

int main(int argc, char** argv) {
  const bench_document::SeriesArguments arguments = bench_document::series_arguments(argc, argv);
  const int rounds = arguments.rounds;
  const size_t largest = arguments.largest;

  if (!bench_document::series("N modules", 50, largest, rounds, project)) return 1;
  if (!bench_document::series("x = F(a) sites", 1250, 10000, rounds, call_sites)) return 1;
  if (!bench_document::series("default-member and CallByName sites", 1250, 10000, rounds,
                              default_member_sites)) {
    return 1;
  }
  if (!bench_document::series("With-member sites", 1250, 10000, rounds, with_member_sites)) {
    return 1;
  }
  return 0;
}
