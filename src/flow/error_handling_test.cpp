/*
 * Checks that classify_error_statements gives each On Error and Resume form its policy text, its
 * label target and whether that label resolves. The first test parses whole procedures. The second
 * builds lone statements by hand to reach texts the parser does not write. The third checks the
 * pre-order search through nested blocks, and that each procedure resolves labels against its own
 * keys. Every result is compared through show, which flattens a record to one string.
 */
#include "flow/error_handling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/parser_module.h"

namespace {

// The records of every procedure of a module, as the driver makes them.
std::vector<ErrorHandlingStatement> classify(std::string_view text) {
  const Module module = parse_module("M", "M.bas", text, 4'000'000, 512);
  std::vector<ErrorHandlingStatement> out;
  for (const Procedure& procedure : module.procedures) {
    // Each procedure gets a fresh key set, so in the third test R's target Fin is not found among
    // P's labels.
    LabelKeySet keys;
    collect_label_keys(procedure.statements, keys);
    classify_error_statements("M", procedure.name, procedure.statements, keys, out);
  }
  return out;
}

// "operation target resolved" with "-" for an absent field.
std::string show(const ErrorHandlingStatement& r) {
  // An empty target still prints. "On Error GoTo ::" has the target "" and shows as "goto_label
  // false", with two spaces, while an absent target prints "-".
  std::string out = r.operation + " " + r.target.value_or("-") + " ";
  out += r.target_resolved ? (*r.target_resolved ? "true" : "false") : "-";
  return out;
}

TEST(ErrorHandlingClassification, EveryForm) {
  struct Case {
    std::string_view statement;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"On Error Resume Next", "resume_next - -"},
      {"on error resume next", "resume_next - -"},
      {"On Error GoTo 0", "disable - -"},
      {"On Error GoTo -1", "clear_active_error - -"},
      {"On Error GoTo ErrHandler:", "goto_label ErrHandler true"},
      {"On Error GoTo errhandler", "goto_label errhandler true"},
      {"On Error GoTo 100", "goto_label 100 true"},
      {"On Error GoTo Missing", "goto_label Missing false"},
      // Too short for Resume Next and no GoTo; GoTo with no label word.
      {"On Error Resume", "unknown_policy - -"},
      {"On Error GoTo", "unknown_policy - -"},
      {"Resume", "retry_fault - -"},
      {"Resume 0", "retry_fault - -"},
      {"Resume Next", "resume_next - -"},
      {"Resume ErrHandler", "resume_label ErrHandler true"},
      {"Resume 100", "resume_label 100 true"},
      {"Resume Elsewhere", "resume_label Elsewhere false"},
  };
  for (const Case& c : cases) {
    const std::vector<ErrorHandlingStatement> records = classify(
        "Sub P()\n" + std::string(c.statement) + "\nErrHandler:\n0100 x = 1\nEnd Sub\n");
    ASSERT_EQ(records.size(), 1u) << c.statement;
    EXPECT_EQ(show(records[0]), c.expected) << c.statement;
    EXPECT_EQ(records[0].module, "M");
    EXPECT_EQ(records[0].procedure, "P");
    EXPECT_FALSE(records[0].path_state_verified);
    EXPECT_EQ(records[0].span.line, 2u);
  }
}

// Texts the parser does not write: a tail after the On Error words, and
// Resume words that are not exactly "resume next".
TEST(ErrorHandlingClassification, OnErrorByPrefixResumeByWholeText) {
  struct Case {
    std::string_view kind;
    std::optional<std::string> text;
    std::string_view expected;
  };
  // Traced: "On Error GoTo " has no fourth word, so there is no target at all. A missing text
  // lowercases to empty: no On Error prefix matches it, and as a Resume it matches neither whole
  // form, so it becomes a label jump with no target. "Resume  Next" with two spaces and "Resume
  // Next " with a trailing space are not the whole text "resume next", so Next is taken as a
  // label.
  const std::vector<Case> cases = {
      {"on_error", "On Error Resume Next tail", "resume_next - -"},
      {"on_error", "On Error GoTo 0x", "disable - -"},
      {"on_error", "On Error GoTo - 1", "clear_active_error - -"},
      {"on_error", "On Error GoTo Fin: extra", "goto_label Fin true"},
      {"on_error", "On Error GoTo ::", "goto_label  false"},
      {"on_error", "On Error GoTo ", "goto_label - -"},
      {"on_error", std::nullopt, "unknown_policy - -"},
      {"resume", "Resume  Next", "resume_label Next false"},
      {"resume", "Resume Next ", "resume_label Next false"},
      {"resume", std::nullopt, "resume_label - -"},
  };
  // This is the only key, and the Fin cases resolve through it.
  const LabelKeySet keys{"name:fin"};
  for (const Case& c : cases) {
    Statement s;
    s.kind = c.kind;
    s.expression = c.text;
    std::vector<Statement> body;
    body.push_back(std::move(s));
    std::vector<ErrorHandlingStatement> out;
    classify_error_statements("M", "P", body, keys, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(show(out[0]), c.expected) << c.text.value_or("(none)");
  }
}

TEST(ErrorHandlingClassification, NestedStatementsAndPerProcedureLabels) {
  const std::vector<ErrorHandlingStatement> records = classify(
      "Sub P()\n"
      "If a Then On Error GoTo Fin\n"
      "For i = 1 To 2\n"
      "  Do\n"
      "    With x\n"
      "      Resume Next\n"
      "    End With\n"
      "  Loop\n"
      "Next\n"
      "Fin:\n"
      "End Sub\n"
      "Sub Q()\n"
      "x = 1\n"
      "End Sub\n"
      "Sub R()\n"
      "On Error GoTo Fin\n"
      "End Sub\n");
  // P gives two records: the GoTo inside the single-line If and the Resume Next three blocks deep.
  // Q gives none and R gives one.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(show(records[0]), "goto_label Fin true");
  EXPECT_EQ(records[0].span.line, 2u);
  EXPECT_EQ(show(records[1]), "resume_next - -");
  EXPECT_EQ(records[1].span.line, 6u);
  // P's label is not R's.
  EXPECT_EQ(records[2].procedure, "R");
  EXPECT_EQ(show(records[2]), "goto_label Fin false");
}

}  // namespace
