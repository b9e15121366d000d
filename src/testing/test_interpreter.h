#pragma once
// Test and benchmark helper: a small analysed project with the interpreter's
// view of it (the project, its facts and call records), contexts for its
// procedures, and expression texts evaluated there. Included only by tests
// and benchmarks.

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/interpreter.h"
#include "testing/test_constant_support.h"
#include "testing/test_project.h"

namespace test_interpreter {

// A source unit of a standard module named `name`.
inline SourceUnit module_unit(std::string name, std::string_view body) {
  std::string text = "Attribute VB_Name = \"" + name + "\"\n";
  text += body;
  return SourceUnit{name + ".bas", std::move(text)};
}

// The project and everything an EvalContext views. It stays where it was
// made: the views point into it.
struct Interpreted {
  std::unique_ptr<test_project::Project> project;
  std::map<std::string, std::string> facts;
  std::vector<CallResolution> calls;
  std::optional<EvalProject> eval;
  CallRecords records;

  const Module* module(std::string_view name) const {
    const size_t m = project->module_named(name);
    return m == project->modules.size() ? nullptr : &project->modules[m];
  }
  const Procedure* procedure(std::string_view module_name, std::string_view name) const {
    const Module* m = module(module_name);
    if (!m) return nullptr;
    for (const Procedure& p : m->procedures) {
      if (p.name == name) return &p;
    }
    return nullptr;
  }
  // The context of a procedure of a module (module level for an empty
  // procedure name), with the project and the call records.
  EvalContext context(std::string_view module_name, std::string_view procedure_name = {}) const {
    EvalContext context;
    context.module = module(module_name);
    context.procedure = procedure_name.empty() ? nullptr : procedure(module_name, procedure_name);
    context.project = &*eval;
    context.resolution_records = &records;
    return context;
  }
  StaticScope scope(std::string_view module_name, std::string_view procedure_name) const {
    return StaticScope{*eval, project->module_named(module_name),
                       procedure(module_name, procedure_name)};
  }
};

inline std::unique_ptr<Interpreted> interpreted(std::vector<SourceUnit> units,
                                                std::vector<CallResolution> calls = {},
                                                std::map<std::string, std::string> facts = {},
                                                std::optional<std::string> project_name = {}) {
  auto result = std::make_unique<Interpreted>();
  result->project = test_project::analyzed(std::move(units));
  result->facts = std::move(facts);
  result->calls = std::move(calls);
  result->eval.emplace(
      build_eval_project(result->project->index, std::move(project_name), result->facts));
  result->records = build_call_records(result->calls);
  return result;
}

// The parsed text; throws when it is not one expression.
inline Expression parsed(std::string_view text) {
  std::optional<Expression> expression = parse_expression_text(text);
  if (!expression) throw std::runtime_error("not one expression: " + std::string(text));
  return std::move(*expression);
}

// The display text of the value of `text` in a context ("Unknown" when it
// has none).
inline std::string value_of(const EvalContext& context, std::string_view text) {
  return test_constant::describe(evaluate_top_level(parsed(text), context));
}

// One expression text and the display text of its expected value.
struct ValueCase {
  std::string_view text;
  std::string_view value;
};
// A line "text: got X, expected Y" for every case whose value in the
// context differs; empty when all agree.
inline std::string mismatched_values(const EvalContext& context,
                                     const std::vector<ValueCase>& cases) {
  std::string mismatches;
  for (const ValueCase& c : cases) {
    const std::string got = value_of(context, c.text);
    if (got == c.value) continue;
    mismatches += std::string(c.text) + ": got " + got + ", expected " + std::string(c.value) + "\n";
  }
  return mismatches;
}

inline const char* show(StaticAnswer answer) {
  switch (answer) {
    case StaticAnswer::no: return "no";
    case StaticAnswer::yes: return "yes";
    case StaticAnswer::unknown: return "unknown";
  }
  return "?";
}

}  // namespace test_interpreter
