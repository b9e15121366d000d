/*
 * Checks that label_key turns line-number labels and named labels into the keys that jump targets
 * are matched by, and that collect_label_keys finds labels at any depth of a parsed procedure. The
 * second test also pins the order in which visit_statements_preorder visits statements, and how
 * SkipChildren and Stop change that order.
 */
#include "syntax/label_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/parser_module.h"

namespace {

TEST(LabelKey, LineNumbersAndNamesNormalise) {
  struct Case { std::string text; std::string key; };
  // Three leading zeros drop and all 27 remaining digits stay, a value too large for 64 bits, so
  // the key has to keep it as digit text.
  const std::string thirty_digits = "000123456789012345678901234567";
  const Case cases[] = {
      {"10", "line:10"},
      {"10:", "line:10"},
      {"  10:  ", "line:10"},
      {"010", "line:10"},
      {"0010:", "line:10"},
      {"0", "line:0"},
      {"000", "line:0"},
      {"Fin", "name:fin"},
      {"FIN:", "name:fin"},
      {"fin$", "name:fin"},
      {" Fin ", "name:fin"},
      {"12$", "name:12"},
      {"$", "name:"},
      {":", "name:"},
      {"", "name:"},
      {"Fin :", "name:fin "},
      {"Foo:$", "name:foo:"},
      {"x%&::", "name:x"},
      {"\xC2\xA0" "Ende\xE3\x80\x80", "name:ende"},  // no-break and ideographic spaces
      {"\xC3\x84nd", "name:\xC3\x84nd"},             // only A to Z fold
      {"1 0", "name:1 0"},
      {thirty_digits, "line:123456789012345678901234567"},
      {"99999999999999999999999999999999", "line:99999999999999999999999999999999"},
  };
  // Each case names its input, so a failing row can be told apart from the others.
  for (const Case& c : cases) EXPECT_EQ(label_key(c.text), c.key) << c.text;
}

TEST(LabelKey, CollectsTheLabelsOfEveryNestedBlock) {
  const Module module = parse_module("M", "M.bas",
                                     "Sub P()\n"
                                     "Top:\n"
                                     "If a Then\n"
                                     "  For i = 1 To 2\n"
                                     "    With x\n"
                                     "Inner:\n"
                                     "    End With\n"
                                     "  Next\n"
                                     "Else\n"
                                     "0100 y = 1\n"
                                     "End If\n"
                                     "End Sub\n"
                                     "Sub Q()\n"
                                     "Other:\n"
                                     "End Sub\n",
                                     4'000'000, 512);
  LabelKeySet keys;
  collect_label_keys(module.procedures.at(0).statements, keys);
  // Top and Inner come from nested blocks and 0100 from a numbered line. Sub Q's Other is absent
  // because only the first procedure is collected.
  EXPECT_EQ(keys, (LabelKeySet{"name:top", "name:inner", "line:100"}));

  // The walk goes depth first, a statement before its children.
  std::vector<std::string> kinds;
  visit_statements_preorder(module.procedures.at(0).statements, [&](const Statement& s) {
    kinds.emplace_back(s.kind);
    // Skipping the For's children hides the With and the Inner label, but the walk still goes on
    // into the Else branch and its numbered line.
    return s.kind == "for" ? StatementWalk::SkipChildren : StatementWalk::Descend;
  });
  EXPECT_EQ(kinds, (std::vector<std::string>{"label", "if", "then_branch", "for", "else_branch",
                                              "label", "assignment"}));
  kinds.clear();
  visit_statements_preorder(module.procedures.at(0).statements, [&](const Statement& s) {
    kinds.emplace_back(s.kind);
    // Stop ends the whole walk: the With itself is recorded, but nothing after it, not even the
    // Else branch.
    return s.kind == "with" ? StatementWalk::Stop : StatementWalk::Descend;
  });
  EXPECT_EQ(kinds, (std::vector<std::string>{"label", "if", "then_branch", "for", "with"}));
}

}  // namespace
