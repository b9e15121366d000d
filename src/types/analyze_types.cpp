// The type-check phase of the analysis driver.

#include "types/analyze_types.h"

#include <unordered_map>

#include "base/identifier.h"

namespace {

// Runs `check` over every procedure of the project into a list of its own,
// then appends that list: each pass's findings stay together.
template <class Check>
void run_pass(const AnalyzedProject& project, std::vector<Diagnostic>& diagnostics, Check check) {
  std::vector<Diagnostic> found;
  const std::span<const Module> modules = project.modules();
  // The checks take the module's position in project.modules(), so the loop walks modules by index
  // rather than by reference.
  for (size_t m = 0; m < modules.size(); ++m) {
    for (const Procedure& procedure : modules[m].procedures) check(m, procedure, found);
  }
  diagnostics.insert(diagnostics.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
}

// One row of the Let-coercion report table: the fact status it matches, with the diagnostic code
// and severity to report it under.
struct LetCoercionRule {
  std::string_view status;
  KindText code;
  Severity severity;
};

// In the order the findings are reported.
constexpr LetCoercionRule kLetCoercionRules[] = {
    {TypeFactStatus::kInvalidLongLong, "VBA2086", Severity::Error},
    {TypeFactStatus::kInvalidUdtLet, "VBA2127", Severity::Error},
    {TypeFactStatus::kInvalidClassDefaultLet, "VBA2132", Severity::Error},
    {TypeFactStatus::kNothingLet, "VBA2128", Severity::Warning},
    {TypeFactStatus::kNullLet13, "VBA2131", Severity::Warning},
    {TypeFactStatus::kStringLiteralNumeric, "VBA2135", Severity::Warning},
    {TypeFactStatus::kInvalidObjectLet, "VBA2129", Severity::Error},
    {TypeFactStatus::kInvalidArrayLet, "VBA2130", Severity::Error},
};

// Picks the wording by status; a missing target_type reads as "the declared type". A status that
// none of the earlier branches matches falls through to the array wording, which is how
// kInvalidArrayLet, the table's last row, gets its text.
std::string let_coercion_message(std::string_view status, const TypeFact& fact) {
  const std::string target_type = fact.target_type.value_or("the declared type");
  if (status == TypeFactStatus::kInvalidLongLong) {
    return "LongLong value assigned to '" + fact.target + "' cannot be implicitly Let-coerced to " +
           target_type;
  }
  if (status == TypeFactStatus::kInvalidUdtLet) {
    return "Value of declared type " + fact.value_type + " cannot be Let-coerced to '" +
           fact.target + "' of type " + target_type;
  }
  if (status == TypeFactStatus::kInvalidClassDefaultLet) {
    return "Class expression has no default member value that can be Let-coerced to '" +
           fact.target + "' of type " + target_type;
  }
  if (status == TypeFactStatus::kNothingLet) {
    return "Let-assignment of Nothing to '" + fact.target + "' can raise runtime error 91";
  }
  // Both Null statuses share one wording and differ only in the runtime error number: kNullLet94
  // gives "94", kNullLet13 gives "13".
  if (status == TypeFactStatus::kNullLet13 || status == TypeFactStatus::kNullLet94) {
    return "Let-coercion from Null to '" + fact.target + "' can raise runtime error " +
           (status == TypeFactStatus::kNullLet13 ? "13" : "94");
  }
  if (status == TypeFactStatus::kStringLiteralNumeric) {
    return "String literal Let-coercion to '" + target_type + "' can raise runtime error 13";
  }
  if (status == TypeFactStatus::kInvalidObjectLet) {
    return "Value of declared type " + fact.value_type + " cannot be Let-coerced to object target '" +
           fact.target + "' of type " + target_type;
  }
  return "Array Let-coercion between value type " + fact.value_type + " and target '" +
         fact.target + "' is statically invalid";
}

}  // namespace

// Counts first, then collects: the first pass sums each procedure's count, so the list is reserved
// once before any fact is appended.
std::vector<TypeFact> collect_project_type_facts(const AnalyzedProject& project, bool excel_host) {
  std::vector<TypeFact> facts;
  const std::span<const Module> modules = project.modules();
  // Growing by doubling would hold the old and the new list at once.
  size_t count = 0;
  for (const Module& module : modules) {
    for (const Procedure& procedure : module.procedures) {
      count += count_type_facts(procedure.statements);
    }
  }
  facts.reserve(count);
  // The second pass visits procedures in the same module and procedure order as the count, passing
  // the module's position so each fact can be tied to its module.
  for (size_t m = 0; m < modules.size(); ++m) {
    for (const Procedure& procedure : modules[m].procedures) {
      collect_type_facts(project, m, procedure, procedure.statements, excel_host, facts);
    }
  }
  return facts;
}

void run_type_checks(const AnalyzedProject& project, bool excel_host,
                     const std::vector<TypeFact>& type_facts,
                     std::vector<Diagnostic>& diagnostics) {
  // The three passes run in this order, and run_pass appends each pass's findings as one block, so
  // Set findings always precede loop and built-in call findings, which precede With findings.
  run_pass(project, diagnostics, [&](size_t m, const Procedure& procedure, auto& found) {
    check_set_assignments(project, m, procedure, procedure.statements, excel_host, found);
  });
  run_pass(project, diagnostics, [&](size_t m, const Procedure& procedure, auto& found) {
    check_loops_and_builtin_calls(project, m, procedure, procedure.statements, found);
  });
  run_pass(project, diagnostics, [&](size_t m, const Procedure& procedure, auto& found) {
    check_with_expressions(project, m, procedure, procedure.statements, excel_host, found);
  });
  // Let-coercion findings are read from the facts collected beforehand, not from a fresh walk, and
  // come after all three passes.
  append_let_coercion_diagnostics(project.modules(), type_facts, diagnostics);
}

void append_let_coercion_diagnostics(std::span<const Module> modules,
                                     const std::vector<TypeFact>& type_facts,
                                     std::vector<Diagnostic>& diagnostics) {
  // The first module of each name, A to Z folded.
  std::unordered_map<std::string, size_t> module_by_name;
  // emplace does not overwrite, so when two modules fold to the same name the earlier one keeps
  // the slot.
  for (size_t m = 0; m < modules.size(); ++m) {
    module_by_name.emplace(ascii_lowercase(modules[m].name), m);
  }
  // Reused across facts so each lowercasing can keep the buffer of the last.
  std::string lowered;
  // Rules outer, facts inner: the fact list is scanned once per row, which groups findings by
  // status in table order. Facts [Nothing, LongLong] report the LongLong one (VBA2086) first.
  for (const LetCoercionRule& rule : kLetCoercionRules) {
    // The Null row reports both of its statuses.
    const bool null_row = rule.status == TypeFactStatus::kNullLet13;
    for (const TypeFact& fact : type_facts) {
      if (fact.status != rule.status && !(null_row && fact.status == TypeFactStatus::kNullLet94)) {
        continue;
      }
      lowered = ascii_lowercase(fact.module);
      const auto found = module_by_name.find(lowered);
      // A fact whose module matches no module name gets an empty source view.
      const std::string_view source =
          found == module_by_name.end() ? std::string_view() : modules[found->second].source_name;
      // The message takes fact.status rather than rule.status, so a kNullLet94 fact found under
      // the Null row reads error 94 while keeping VBA2131 and Warning.
      diagnostics.push_back(make_diagnostic(rule.code, rule.severity,
                                            let_coercion_message(fact.status, fact), source,
                                            fact.span));
    }
  }
}
