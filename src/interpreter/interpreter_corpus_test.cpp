// The constant interpreter on the VBA projects of real Office files: every
// expression and every module-level Const is evaluated with and without the
// remembered constant values (the answers agree and the guard is left empty),
// and the Integer values of Consts agree with the declaration folding's.
// The built-in calls folded on real code are counted by function.
// Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/inspection.h"
#include "interpreter/interpreter.h"
#include "testing/test_constant_support.h"
#include "testing/test_corpus.h"
#include "testing/test_project.h"
#include "types/constfold.h"

namespace {

using test_constant::describe;

// The answer with and without remembered values, which must agree.
MaybeConstValue evaluate_both_ways(const Expression& expression, const EvalContext& context,
                                   const std::string& where) {
  // `remembering` keeps the default remember_constants, while `plain` turns it off. The two
  // answers must render the same, and afterwards both guards must hold no keys, so every key taken
  // during evaluation has been released.
  EvalGuard remembering;
  EvalGuard plain;
  plain.remember_constants = false;
  MaybeConstValue with = evaluate_expression(expression, 0, context, remembering, false);
  const MaybeConstValue without = evaluate_expression(expression, 0, context, plain, false);
  EXPECT_EQ(describe(with), describe(without)) << where;
  EXPECT_TRUE(remembering.keys.empty() && plain.keys.empty()) << where;
  return with;
}

TEST(InterpreterCorpus, ExpressionsAndConstantsOfEveryProject) {
  size_t expressions = 0;
  size_t known = 0;
  size_t constants_compared = 0;
  size_t known_with_call = 0;
  std::map<std::string, size_t> folded_builtins;  // callee key -> known calls
  // The callback runs once for each analyzed project, and the count it returns is zero when no
  // corpus is found, which leads to the skip below.
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject& extracted, const AnalysisResult& analysis) {
    const std::vector<Module>& modules = analysis.modules;
    // The index, the evaluation project and the call records are built once per project and shared
    // by all its modules.
    const ProjectIndex index = build_project_index(modules);
    const EvalProject project = build_eval_project(index, extracted.project_name,
                                                   analysis.project_facts);
    const CallRecords records = build_call_records(analysis.calls);
    for (size_t m = 0; m < modules.size(); ++m) {
      const Module& module = modules[m];
      const std::string file = path.filename().string() + " " + module.name;
      // One context is reused per module. Only `procedure` changes between procedures, and it is
      // cleared before the module's Consts are evaluated.
      EvalContext context;
      context.module = &module;
      context.project = &project;
      context.resolution_records = &records;
      for (const Procedure& procedure : module.procedures) {
        context.procedure = &procedure;
        std::vector<const Expression*> slots;
        test_project::collect_expressions(procedure.statements, slots);
        for (const Expression* e : slots) {
          const std::string where =
              file + "." + procedure.name + ": " + expression_source_text(module.preprocessed_text, *e);
          // The tally by callee counts only expressions that are themselves a call to a plain name
          // and folded to a value. Calls nested deeper are counted only in known_with_call.
          if (evaluate_both_ways(*e, context, where)) {
            ++known;
            if (expression_contains_call(*e)) ++known_with_call;
            if (const Call* call = e->get_if<Call>()) {
              if (const Identifier* callee = call->callee->get_if<Identifier>()) {
                ++folded_builtins[ascii_identifier_key(callee->name)];
                // When the SHOWFOLD environment variable is set, each folded call is printed
                // together with its evaluated value.
                if (getenv("SHOWFOLD")) std::printf("FOLD %s = %s\n", where.c_str(), describe(evaluate_top_level(*e, context)).c_str());
              }
            }
          }
          // A fresh guard shows that is_constant_evaluable also gives back every key it takes.
          EvalGuard guard;
          is_constant_evaluable(*e, context, guard);
          EXPECT_TRUE(guard.keys.empty()) << where;
          ++expressions;
        }
      }
      context.procedure = nullptr;
      for (const Declaration& declaration : module.declarations) {
        if (declaration.kind != DeclarationKind::kConstant) continue;
        // Each Const is evaluated through a made-up Identifier expression that names it, so lookup
        // follows the same path as a reference in code.
        const MaybeConstValue value =
            evaluate_both_ways(Expression(Identifier{declaration.name, {}}), context,
                               file + " Const " + declaration.name);
        // Only Integer results are compared. When eval_size_constant yields no value, the Const is
        // skipped rather than counted as a mismatch.
        const auto* integer = value ? std::get_if<const_value::Integer>(&*value) : nullptr;
        if (!integer) continue;
        const std::optional<int64_t> folded =
            eval_size_constant(index, m, nullptr, declaration);
        if (!folded) continue;
        EXPECT_EQ(integer->value, *folded) << file << " Const " << declaration.name;
        ++constants_compared;
      }
    }
  });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  std::printf("interpreter corpus: %zu projects, %zu expressions (%zu known), %zu Consts compared\n",
              projects, expressions, known, constants_compared);
  std::printf("interpreter corpus: %zu known expressions with a call;", known_with_call);
  for (const auto& [key, count] : folded_builtins) std::printf(" %s %zu", key.c_str(), count);
  std::printf("\n");
  // The lower bound guards against a corpus walk that silently finds too few expressions.
  EXPECT_GT(expressions, 10'000u);
  EXPECT_GT(known, 0u);
}

}  // namespace
