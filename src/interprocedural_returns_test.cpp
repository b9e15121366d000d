/*
 * Runs the analysis on three small one-module projects and prints the interprocedural return paths
 * and compositions from the report, the compositions also in the redacted form; it checks nothing.
 */
#include "interprocedural_returns.h"

#include <gtest/gtest.h>

#include "analyze.h"
#include "report.h"
#include "test_project.h"

namespace {

// Module source as the analysis reads it: a VB_Name attribute line first, every line ended by
// CRLF.
std::string module_text(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = "Attribute VB_Name = \"" + name + "\"\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The text from the quoted key to the next newline, or empty when the key is absent; on the last
// line, find gives npos and substr takes the rest.
std::string list_of(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "";
  const size_t end = json.find('\n', at);
  return json.substr(at, end - at);
}

TEST(ReturnScratch, Dump) {
  // A constant return tested in the caller, a chain A to B to C ending in 7, and an argument
  // doubled by the callee.
  for (const auto& lines : std::vector<std::vector<std::string>>{
           {"Sub A()", "Dim x As Integer", "x = F()", "If x = 5 Then", "y = 1", "End If", "End Sub",
            "Function F()", "F = 3", "End Function"},
           {"Sub A()", "x = B()", "End Sub", "Function B()", "B = C()", "End Function",
            "Function C()", "C = 7", "End Function"},
           {"Sub A()", "Dim a As Integer", "a = 21", "x = F(a)", "If x = 40 Then", "End If",
            "End Sub", "Function F(n)", "F = n * 2", "End Function"}}) {
    AnalysisResult r = test_project::analysis_of({SourceUnit{"Module1.bas", module_text("Module1", lines)}});
    const std::string json = write_analysis_json(r, nullptr, true);
    std::cout << list_of(json, "interprocedural_return_paths") << "\n";
    std::cout << list_of(json, "interprocedural_return_compositions") << "\n";
    const std::string redacted = write_analysis_json(r, nullptr, false);
    std::cout << list_of(redacted, "interprocedural_return_compositions") << "\n\n";
  }
}

}  // namespace
