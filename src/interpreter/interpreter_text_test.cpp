/*
 * Checks the interpreter's constant evaluation of the VBA text built-ins Len, LenB, Left, Mid,
 * Trim, InStr, InStrRev and Replace. Each test builds a project from module source with
 * interpreted and takes an evaluation context for procedure P. It then gives mismatched_values
 * pairs of expression text and expected result, and comparing the return to the empty string makes
 * a pass mean that no pair disagreed. "Unknown" marks an expression the evaluator must leave
 * unresolved, and "Null" marks a VBA Null result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "testing/test_interpreter.h"

namespace {

using test_interpreter::interpreted;
using test_interpreter::mismatched_values;
using test_interpreter::module_unit;
using test_interpreter::value_of;

// P's locals give Len a size from their declared type alone: String * 10 is 10 characters and 20
// bytes, Long is 4, Integer 2, Byte 1, and Date and Currency 8. The variable-length t and the
// Variant x have no size until a value is known.
constexpr std::string_view kModule =
    "Dim x\n"
    "Dim fixed As String * 4\n"
    "Sub P(ByVal mode As Long)\n"
    "  Dim s As String * 10\n"
    "  Dim n As Long\n"
    "  Dim i As Integer\n"
    "  Dim b As Byte\n"
    "  Dim d As Date\n"
    "  Dim c As Currency\n"
    "  Dim t As String\n"
    "End Sub\n";

TEST(TextBuiltins, LengthsOfTextsAndVariables) {
  auto project = interpreted({module_unit("Module1", kModule)});
  EXPECT_EQ(mismatched_values(project->context("Module1", "P"), {
      {"Len(\"abc\")", "3"},
      {"LenB(\"abc\")", "6"},
      {"Len(\"\")", "0"},
      {"Len(Null)", "Null"},
      // VBA counts UTF-16 units: é is one, a character beyond U+FFFF two.
      {"Len(\"\xC3\xA9\")", "1"},
      {"LenB(\"\xC3\xA9\")", "2"},
      {"Len(\"\xF0\x9F\x98\x80\")", "2"},
      {"Len(String(16384, \"a\"))", "16384"},
      {"LenB(String(16384, \"a\"))", "Unknown"},
      {"Len(s)", "10"},
      {"LenB(s)", "20"},
      {"Len(fixed)", "4"},
      {"Len(n)", "4"},
      {"LenB(n)", "4"},
      {"Len(i)", "2"},
      {"Len(b)", "1"},
      {"Len(d)", "8"},
      {"Len(c)", "8"},
      {"Len(t)", "Unknown"},
      {"Len(x)", "Unknown"},
      {"Len(mode)", "4"},
      {"Len(5)", "Unknown"},
      {"Len(undeclared)", "Unknown"},
      {"Len(\"a\", \"b\")", "Unknown"},
  }), "");
}

TEST(TextBuiltins, FixedLengthStringsKeepTheirLength) {
  auto project = interpreted({module_unit("Module1", kModule)});
  EvalContext context = project->context("Module1", "P");
  // The values a path assigned: a fixed-length String holds "abc" padded
  // to its length.
  ParameterConstantMap assigned;
  assigned["s"] = std::make_shared<Expression>(test_interpreter::parsed("\"abc\""));
  assigned["t"] = std::make_shared<Expression>(test_interpreter::parsed("\"abc\""));
  assigned["n"] = std::make_shared<Expression>(test_interpreter::parsed("12345"));
  // The context holds only a pointer, so assigned must outlive every evaluation below. With the
  // values bound, s still reports 10 because the fixed length wins over "abc", t now reports 3,
  // and n stays at its Long size of 4.
  context.parameter_constants = &assigned;
  EXPECT_EQ(mismatched_values(context, {
      {"Len(s)", "10"},
      {"Len(t)", "3"},
      {"Len(n)", "4"},
  }), "");
}

// Cuts resolve only for ASCII text and valid counts. A negative length, a missing argument, a
// non-text first argument or a text holding é all stay Unknown. Mid's start must be at least 1:
// Mid("abc", 0) is Unknown, while Mid("abc", 5) is the empty string.
TEST(TextBuiltins, CutsAndTrims) {
  auto project = interpreted({module_unit("Module1", kModule)});
  EXPECT_EQ(mismatched_values(project->context("Module1", "P"), {
      {"Left(\"abcdef\", 2)", "\"ab\""},
      {"Left$(\"abcdef\", 0)", "\"\""},
      {"Right(\"abc\", 10)", "\"abc\""},
      {"Right(\"abcdef\", 2)", "\"ef\""},
      {"Left(\"abc\", -1)", "Unknown"},
      {"Left(\"abc\", x)", "Unknown"},
      {"Left(\"abc\")", "Unknown"},
      {"Left(Null, x)", "Null"},
      // The $ forms return Strings: a Null text raises an error.
      {"Left$(Null, 1)", "Unknown"},
      {"Mid$(Null, 1)", "Unknown"},
      {"Left(x, 1)", "Unknown"},
      {"Left(\"\xC3\xA9\", 1)", "Unknown"},
      {"Left(5, 1)", "Unknown"},
      {"Mid(\"abcdef\", 3)", "\"cdef\""},
      {"Mid(\"abcdef\", 2, 3)", "\"bcd\""},
      {"Mid(\"abcdef\", 5, 10)", "\"ef\""},
      {"Mid(\"abc\", 5)", "\"\""},
      {"Mid(\"abc\", 0)", "Unknown"},
      {"Mid(\"abc\", 1, -1)", "Unknown"},
      {"Mid(Null, 0)", "Null"},
      {"Mid(\"abc\", Val(\"9999999999\"))", "Unknown"},
      {"Trim(\" a \")", "\"a\""},
      {"LTrim(\" a \")", "\"a \""},
      {"RTrim(\" a \")", "\" a\""},
      {"Trim(\"   \")", "\"\""},
      {"Trim(Chr(9) & \"a \")", "\"\ta\""},
      {"Trim(Null)", "Null"},
      {"Trim$(Null)", "Unknown"},
      {"Trim$(\" a \")", "\"a\""},
      {"Trim(x)", "Unknown"},
      {"Trim(\" \xC3\xA9 \")", "Unknown"},
  }), "");
}

// The second module sets Option Compare Text, so only binary comparisons resolve. In Module1, 0
// and vbUseCompareOption mean binary, while 1 and vbTextCompare stay Unknown. In TextMode only an
// explicit 0 resolves, and Left, which compares nothing, is unaffected.
TEST(TextBuiltins, SearchesAndReplacementsCompareInBinary) {
  auto project = interpreted({
      module_unit("Module1", kModule),
      module_unit("TextMode", "Option Compare Text\nSub P()\nEnd Sub\n"),
  });
  const EvalContext binary = project->context("Module1", "P");
  // Replace scans left to right without overlapping matches, so "aaa" with "aa" replaced by "b"
  // gives "ba". Results are bounded: 8192 characters doubled to 16384 resolve, while 8193 doubled
  // to 16386 stay Unknown.
  EXPECT_EQ(mismatched_values(binary, {
      {"InStr(\"abcabc\", \"c\")", "3"},
      {"InStr(4, \"abcabc\", \"c\")", "6"},
      {"InStr(7, \"abc\", \"c\")", "0"},
      {"InStr(\"\", \"x\")", "0"},
      {"InStr(\"abc\", \"x\")", "0"},
      {"InStr(2, \"abc\", \"\")", "2"},
      {"InStr(4, \"abc\", \"\")", "Unknown"},
      {"InStr(0, \"abc\", \"a\")", "Unknown"},
      {"InStr(1, \"abc\", \"B\", 1)", "Unknown"},
      {"InStr(1, \"abc\", \"b\", 0)", "2"},
      {"InStr(1, \"abc\", \"b\", vbBinaryCompare)", "2"},
      {"InStr(1, \"abc\", \"b\", vbUseCompareOption)", "2"},
      {"InStr(1, \"abc\", \"b\", vbTextCompare)", "Unknown"},
      {"InStr(1, \"abc\", \"b\", mode)", "Unknown"},
      {"InStr(1, \"abc\", \"b\", \"0\")", "Unknown"},
      {"InStr(Null, \"a\")", "Null"},
      {"InStr(\"a\", Null)", "Null"},
      {"InStr(Null, x)", "Null"},
      {"InStr(x, \"a\")", "Unknown"},
      {"InStr(\"a\", x)", "Unknown"},
      {"InStr(\"\xC3\xA9\", \"a\")", "Unknown"},
      {"InStr(Val(\"9999999999\"), \"abc\", \"a\")", "Unknown"},
      {"InStrRev(\"abcabc\", \"c\")", "6"},
      {"InStrRev(\"abcabc\", \"c\", 5)", "3"},
      {"InStrRev(\"abcabc\", \"bc\", 4)", "2"},
      {"InStrRev(\"abc\", \"c\", 4)", "0"},
      {"InStrRev(\"abc\", \"x\")", "0"},
      {"InStrRev(\"abc\", \"\")", "Unknown"},
      {"InStrRev(\"abc\", \"\", 2)", "2"},
      {"InStrRev(\"abc\", \"a\", 0)", "Unknown"},
      {"InStrRev(\"abc\", \"a\", -1, 0)", "1"},
      {"InStrRev(\"\", \"a\")", "0"},
      {"Replace(\"aXbXc\", \"X\", \"--\")", "\"a--b--c\""},
      {"Replace(\"aaa\", \"aa\", \"b\")", "\"ba\""},
      {"Replace(\"abc\", \"\", \"z\")", "\"abc\""},
      {"Replace(\"abc\", \"b\", \"\")", "\"ac\""},
      {"Replace(Null, \"a\", \"b\")", "Unknown"},
      {"Replace(\"abc\", x, \"b\")", "Unknown"},
      {"Len(Replace(String(8192, \"a\"), \"a\", \"bb\"))", "16384"},
      {"Replace(String(8193, \"a\"), \"a\", \"bb\")", "Unknown"},
      {"Len(Replace(String(8192, \"a\"), \"a\", \"b\"))", "8192"},
  }), "");
  EXPECT_EQ(mismatched_values(project->context("TextMode", "P"), {
      {"InStr(\"abc\", \"b\")", "Unknown"},
      {"InStr(1, \"abc\", \"b\", 0)", "2"},
      {"InStr(1, \"abc\", \"b\", vbUseCompareOption)", "Unknown"},
      {"InStrRev(\"abc\", \"b\")", "Unknown"},
      {"Replace(\"abc\", \"b\", \"x\")", "Unknown"},
      {"Left(\"abc\", 1)", "\"a\""},
  }), "");
}

}  // namespace
