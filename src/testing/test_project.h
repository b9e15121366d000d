#pragma once
// Test and benchmark helper: a small project run through the analysis
// driver's front end (module kinds from the unit extensions, attributes,
// DefType rules) with its project index, and the expression typing of a text
// in one of its procedures. Included only by tests and benchmarks.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/options.h"
#include "driver/analyze.h"
#include "report/report.h"
#include "types/typecheck.h"

namespace test_project {

// The index views the modules, so a Project stays where it was made.
struct Project {
  std::vector<Module> modules;
  ProjectIndex index;

  size_t module_named(std::string_view name) const {
    for (size_t m = 0; m < modules.size(); ++m) {
      if (modules[m].name == name) return m;
    }
    return modules.size();
  }
};

// An integer constant as "Integer 5", "Long -1" or "Byte 200"; "none" for
// an expression that is not constant.
inline std::string show(const std::optional<IntegerConstant>& c) {
  if (!c) return "none";
  const char* width = c->width == IntegerWidth::Byte      ? "Byte"
                      : c->width == IntegerWidth::Integer ? "Integer"
                                                          : "Long";
  return std::string(width) + " " + std::to_string(c->value);
}

// Analyses the units (name, text) as source text; empty modules when the
// driver refuses them. `module_kinds` gives modules their kinds by lower-cased
// name, as an extracted project does.
inline std::unique_ptr<Project> analyzed(std::vector<SourceUnit> units,
                                         const ModuleKindMap& module_kinds = {}) {
  auto project = std::make_unique<Project>();
  Result<AnalysisResult> result =
      analyze_project(units, default_analysis_options(HostProfile::Unknown), std::nullopt,
                      kInputKindExportedText, module_kinds);
  if (result.ok()) project->modules = std::move(result.value().modules);
  project->index = build_project_index(project->modules);
  return project;
}

// The whole analysis of the units (name, text) as source text under
// `profile`; an empty result, and a test failure, when the driver refuses
// them.
// The printed list of `key` in the analysis document of `result`: its line
// of the document without the key; empty when the key is not printed.
inline std::string printed_list(const AnalysisResult& result, std::string_view key,
                                bool include_source = true) {
  const std::string document = write_analysis_json(result, nullptr, include_source);
  const std::string head = "\"" + std::string(key) + "\": ";
  const size_t start = document.find(head);
  if (start == std::string::npos) return {};
  const size_t end = document.find('\n', start);
  return document.substr(start + head.size(), end - start - head.size());
}

inline AnalysisResult analysis_of(const std::vector<SourceUnit>& units,
                                  HostProfile profile = HostProfile::Unknown) {
  Result<AnalysisResult> result = analyze_project(units, default_analysis_options(profile),
                                                  std::nullopt, kInputKindExportedText, {});
  EXPECT_TRUE(result.ok());
  return result.ok() ? std::move(result.value()) : AnalysisResult{};
}

// The calls, references and call findings the pass made for the member
// `name`: each call «resolution: arguments [dispatch candidates]» (the
// candidates only when there are any), the resolution of each reference
// inside a procedure (a declaration's own name is classified too), and
// every VBA2020, VBA2021 and VBA2022 as «code message».
struct MemberRecords {
  std::vector<std::string> calls;
  std::vector<std::string> references;
  std::vector<std::string> diagnostics;
};

inline MemberRecords member_records(const AnalysisResult& result, std::string_view name) {
  MemberRecords records;
  for (const CallResolution& c : result.calls) {
    if (c.target != name) continue;
    std::string text = c.resolution + ":";
    for (const std::string& argument : c.arguments) text += " " + argument;
    for (size_t k = 0; k < c.dispatch_candidates().size(); ++k) {
      text += (k == 0 ? " [" : " ") + c.dispatch_candidates()[k];
    }
    if (!c.dispatch_candidates().empty()) text += "]";
    EXPECT_EQ(c.argument_count, c.arguments.size());
    records.calls.push_back(text);
  }
  for (const NameReference& r : result.references) {
    if (r.name == name && r.procedure) records.references.emplace_back(r.resolution);
  }
  for (const Diagnostic& d : result.diagnostics) {
    if (d.code == "VBA2020" || d.code == "VBA2021" || d.code == "VBA2022") {
      records.diagnostics.push_back(d.code + " " + d.message);
    }
  }
  return records;
}

// A standard module and a class module as exported source text.
inline SourceUnit standard_unit(const std::string& name, const std::string& lines) {
  return {name + ".bas", "Attribute VB_Name = \"" + name + "\"\n" + lines};
}

inline SourceUnit class_unit(const std::string& name, const std::string& lines,
                             bool predeclared = false) {
  return {name + ".cls", "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1  'True\nEND\n"
                         "Attribute VB_Name = \"" + name + "\"\n" +
                             (predeclared ? "Attribute VB_PredeclaredId = True\n" : "") + lines};
}

// A member of Class1 called from Sub Main of Module1, and the records the
// pass should make for it (see member_records).
struct MemberCase {
  const char* class1;  // the lines of Class1
  const char* caller;  // the body of Sub Main in Module1
  const char* member;
  std::vector<std::string> calls;
  std::vector<std::string> references;
  std::vector<std::string> diagnostics = {};
};

inline void expect_member_cases(std::span<const MemberCase> cases,
                                const std::vector<SourceUnit>& others = {}) {
  for (const MemberCase& c : cases) {
    std::vector<SourceUnit> units = others;
    units.push_back(class_unit("Class1", c.class1));
    units.push_back(standard_unit("Module1", std::string("Sub Main()\n") + c.caller + "\nEnd Sub\n"));
    const MemberRecords records = member_records(analysis_of(units), c.member);
    EXPECT_EQ(records.calls, c.calls) << c.caller;
    EXPECT_EQ(records.references, c.references) << c.caller;
    EXPECT_EQ(records.diagnostics, c.diagnostics) << c.caller;
  }
}

// The data flows of module `module` other than its assignments and
// expression reads (those of calls), each «transfer target <- inputs
// [callee module.callee] @line», the callee only when the flow has one.
inline std::vector<std::string> call_flow_texts(const AnalysisResult& result,
                                                std::string_view module) {
  std::vector<std::string> flows;
  for (const DataFlowCandidate& f : result.data_flow_candidates) {
    if (f.module != module || f.transfer == "assignment" ||
        f.transfer == "expression_read_candidate") {
      continue;
    }
    std::string text = f.transfer + " " + f.target + " <-";
    for (const std::string& input : f.inputs) text += " " + input;
    if (f.call_callee) text += " [" + f.call_callee->module + "." + f.call_callee->procedure + "]";
    flows.push_back(text + " @" + std::to_string(f.span.line));
  }
  return flows;
}

// The type of an expression text in procedure `procedure` of module `module`
// (at module level when `procedure` is empty); "unparsed" for a text that is
// not one expression, "no procedure" for a procedure that is not there.
inline std::string type_of(const Project& project, std::string_view module,
                           std::string_view procedure, std::string_view text,
                           bool excel_host = false) {
  const size_t m = project.module_named(module);
  if (m == project.modules.size()) return "no module";
  if (procedure.empty()) {
    std::optional<Expression> expression = parse_expression_text(text);
    if (!expression) return "unparsed";
    const TypeScope scope{project.index, m, empty_procedure()};
    return infer_expression_type(scope, *expression, excel_host);
  }
  std::optional<TypeText> type =
      infer_text_type_in_procedure(project.index, m, procedure, text, excel_host);
  return type ? *type : "unparsed or no procedure";
}

// Every expression slot of a statement tree (the statements' six slots and
// their Case clauses' three), in walk order.
inline void collect_expressions(const std::vector<Statement>& statements,
                                std::vector<const Expression*>& out) {
  for (const Statement& s : statements) {
    const LoopParts& loop = s.loop_parts();
    for (const Boxed<Expression>* slot :
         {&s.parsed_expression, &s.parsed_target, &loop.parsed_loop_start, &loop.parsed_loop_end,
          &loop.parsed_loop_step, &loop.parsed_post_condition}) {
      if (*slot) out.push_back(&**slot);
    }
    for (const CaseClause& c : s.case_clauses()) {
      for (const Boxed<Expression>* slot :
           {&c.parsed_expression, &c.parsed_start_value, &c.parsed_end_value}) {
        if (*slot) out.push_back(&**slot);
      }
    }
    collect_expressions(s.children, out);
  }
}

}  // namespace test_project
