// Argument inputs and function results over the VBA projects of real
// Office files: every Function and Property Get called once with a plain
// name per parameter. The results must resolve (no hang on real chains of
// locals) to those names or to dotted texts that say where a value stays
// inside the callee. Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "resolve/resolve_argument_inputs.h"
#include "testing/test_corpus.h"

namespace {

// Drives the argument-input and function-result builders over every analyzed corpus project, with
// each procedure of a module called once from that module's first procedure (or module level when
// it has none). Each required parameter gets the plain argument "argN" and Optional ones are left
// out, so omitted-Optional records show up too. Function-like callees also get their result
// records through build_callee_context, fed by the function-result assignments found in the
// growing list. Every new record's inputs must start with "arg" or contain a dot; anything else is
// gathered as unexpected. Counts per transfer are printed, and the test skips when no project was
// analyzed.
TEST(ArgumentInputsCorpus, EveryFunctionResolvesToItsArgumentsOrDottedNames) {
  std::map<std::string, size_t> transfers;
  size_t all_arguments = 0;
  std::vector<std::string> unexpected;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
        const ProjectIndex index = build_project_index(analysis.modules);
        ArgumentInputTables tables(index);
        // The list starts with the analysis's own records so the callee's result assignments and
        // writes are already in it when the index and callee facts look them up.
        std::vector<DataFlowCandidate> out = analysis.data_flow_candidates;
        for (size_t m = 0; m < analysis.modules.size(); ++m) {
          const Module& module = analysis.modules[m];
          const Procedure* caller = module.procedures.empty() ? nullptr : &module.procedures[0];
          for (const Procedure& callee : module.procedures) {
            std::vector<BoundArgument> bindings;
            for (size_t i = 0; i < callee.parameters.size(); ++i) {
              if (!callee.parameters[i].optional) {
                bindings.push_back({i, "arg" + std::to_string(i)});
              }
            }
            // Only the records from this position on belong to this call and are checked below.
            const size_t first_new = out.size();
            const SourceSpan span{m, m + 1, 1, 1};
            collect_argument_inputs(tables, ArgumentInputContext{index, m, caller},
                                    module.name + "." + callee.name, callee.parameters, bindings,
                                    DataFlowTransfer::kProcedureArgumentInputCandidate, span, out);
            if (is_function_like_kind(callee.kind)) {
              const std::vector<DataFlowCandidate> results = collect_matching_data_flows(
                  tables.function_results, out, module.name, callee.name);
              build_callee_context(tables, ReturnContext{index, m, caller, "result"}, m, callee,
                                   bindings, results, span, out);
            }
            for (size_t r = first_new; r < out.size(); ++r) {
              const DataFlowCandidate& record = out[r];
              ++transfers[std::string(record.transfer)];
              bool only_arguments = true;
              for (const std::string& input : record.inputs) {
                const bool argument = input.starts_with("arg");
                only_arguments = only_arguments && argument;
                // A bare name without a dot that is not one of the arguments means a callee-side
                // name escaped unresolved.
                if (!argument && input.find('.') == std::string::npos) {
                  unexpected.push_back(path.filename().string() + " " + module.name + "." +
                                       callee.name + " " + record.transfer + " <- " + input);
                }
              }
              // Counts results fed only by the arguments (an empty input list counts too), as
              // opposed to those kept as dotted names.
              if (record.transfer == DataFlowTransfer::kFunctionReturnCandidate &&
                  only_arguments) {
                ++all_arguments;
              }
            }
          }
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  for (const auto& [transfer, count] : transfers) {
    std::cout << "argument inputs corpus: " << transfer << " " << count << "\n";
  }
  std::cout << "argument inputs corpus: " << all_arguments
            << " function results resolved to arguments only\n";
  std::string listed;
  // At most the first 100 offending inputs are printed, so a large failure stays readable.
  for (size_t i = 0; i < unexpected.size() && i < 100; ++i) listed += unexpected[i] + "\n";
  EXPECT_TRUE(unexpected.empty()) << listed;
}

}  // namespace
