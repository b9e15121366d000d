// The lists of function results followed across calls: return paths and
// return compositions. A record names its candidates and paths; names,
// expressions and condition texts are read from them here. Without source
// text names print as position ids, expressions and values as null, the
// post-return texts of a return path as null and every condition list as
// "{role}_condition_{record}_{j}" ids.

#include <array>

#include "report/report_conditions.h"
#include "report/report_interprocedural.h"

namespace {

// Prints the rendered constant only when source text is included and a value was resolved. In
// every other case it prints null.
void write_value(JsonWriter& w, const MaybeConstValue& value) {
  if (w.include_source() && value) {
    w.string(render_constant(*value));
  } else {
    w.null();
  }
}

// A null pointer prints null. Otherwise source_text writes the optional text.
void write_expression(JsonWriter& w, const std::optional<std::string>* expression) {
  if (expression) {
    w.source_text(*expression);
  } else {
    w.null();
  }
}

}  // namespace

// Writes one object per interprocedural return path. The record number n from write_numbered feeds
// the condition ids used without source text.
void write_interprocedural_return_paths(JsonWriter& w, const AnalysisDocumentContext& context) {
  const AnalysisResult& result = context.result;
  // A single RoleConditions over all paths serves every record and both the caller and the callee
  // side.
  RoleConditions conditions(result.paths);
  write_numbered(w, result.interprocedural_return_paths, [&](const ReturnPath& record, size_t n) {
    // The module, procedure and return expression names are looked up for this record among the
    // data flow candidates.
    const ReturnPathNames names = return_path_names(record, result.data_flow_candidates);
    w.key("caller_return_data_flow_id").number(record.caller_return_data_flow_id);
    w.key("callee_return_data_flow_id").number(record.callee_return_data_flow_id);
    w.key("caller_path_id").number(record.caller_path_id);
    w.key("caller_path_position").number(record.caller_path_position);
    w.key("callee_path_id").number(record.callee_path_id);
    w.key("callee_path_position").number(record.callee_path_position);
    write_procedure_side(w, context, "caller_module", "caller_procedure",
                         names.caller_module, names.caller_procedure);
    write_procedure_side(w, context, "callee_module", "callee_procedure",
                         names.callee_module, names.callee_procedure);
    // Every return path record carries this same relation string.
    w.key("relation").string("function_return_to_caller_assignment_candidate");
    w.key("caller_conditions");
    // The role "return_caller" and the record number n label the condition ids printed when source
    // text is left out.
    conditions.write(w, record.caller_path_id, record.caller_condition_count, "return_caller", n);
    w.key("callee_conditions");
    conditions.write(w, record.callee_path_id, record.callee_condition_count, "return_callee", n);
    w.key("callee_return_expression");
    write_expression(w, names.callee_return_expression);
    w.key("resolved_return_value");
    write_value(w, record.resolved_return_value);
    w.key("caller_post_return_conditions");
    // Unlike the condition lists above, the post-return texts take no role or record number, so
    // they have no id fallback.
    conditions.write_text_from(w, record.caller_path_id, record.caller_condition_count);
    w.key("post_return_feasibility").string(record.post_return_feasibility);
    // Both counts come from RoleConditions, using the path and the record's count, rather than
    // straight from the record field.
    w.key("caller_condition_count")
        .number(conditions.count(record.caller_path_id, record.caller_condition_count));
    w.key("callee_condition_count")
        .number(conditions.count(record.callee_path_id, record.callee_condition_count));
    w.key("feasibility").string(record.feasibility);
    w.key("caller_path_complete").boolean(record.caller_path_complete);
    w.key("callee_path_complete").boolean(record.callee_path_complete);
  });
}

// Writes one object per composition. A composition is a chain of positions into
// interprocedural_return_paths, where each step's callee is the next step's caller.
void write_interprocedural_return_compositions(JsonWriter& w,
                                               const AnalysisDocumentContext& context) {
  const AnalysisResult& result = context.result;
  const std::vector<ReturnPath>& return_paths = result.interprocedural_return_paths;
  RoleConditions conditions(result.paths);
  // Returned for positions outside the list, so a lookup never indexes past return_paths. It is
  // static so that the reference returned by step_at stays valid.
  static const ReturnPath kNoReturnPath;
  const auto step_at = [&](uint64_t position) -> const ReturnPath& {
    return position < return_paths.size() ? return_paths[position] : kNoReturnPath;
  };
  // A chain of k steps has k + 1 procedures. The arrays are sized for that and rely on the chain
  // holding at most kMaxDepth steps.
  constexpr size_t kEntries = ReturnComposition::kMaxDepth + 1;
  write_numbered(w, result.interprocedural_return_compositions,
                 [&](const ReturnComposition& record, size_t n) {
    const std::span<const uint64_t> chain = record.return_paths();
    // An empty chain looks up position size(), so both outer and inner become kNoReturnPath.
    const ReturnPath& outer = step_at(chain.empty() ? return_paths.size() : chain.front());
    const ReturnPath& inner = step_at(chain.empty() ? return_paths.size() : chain.back());
    const ReturnPathNames outer_names = return_path_names(outer, result.data_flow_candidates);
    const ReturnPathNames inner_names = return_path_names(inner, result.data_flow_candidates);
    // The chain's entries: the outer caller, then each step's callee.
    std::array<uint64_t, kEntries> ids{};
    std::array<uint64_t, kEntries> path_ids{};
    std::array<uint64_t, kEntries> positions{};
    std::array<bool, kEntries> complete{};
    std::array<ReturnPathNames, kEntries> entry_names{};
    // For example, the chain {4, 7} gives 3 entries: the caller of path 4, the callee of path 4
    // and the callee of path 7.
    const size_t entries = chain.size() + 1;
    ids[0] = outer.caller_return_data_flow_id;
    path_ids[0] = outer.caller_path_id;
    positions[0] = outer.caller_path_position;
    complete[0] = outer.caller_path_complete;
    entry_names[0] = outer_names;
    bool intermediate_complete = true;
    for (size_t i = 0; i < chain.size(); ++i) {
      const ReturnPath& step = step_at(chain[i]);
      ids[i + 1] = step.callee_return_data_flow_id;
      path_ids[i + 1] = step.callee_path_id;
      positions[i + 1] = step.callee_path_position;
      complete[i + 1] = step.callee_path_complete;
      entry_names[i + 1] = return_path_names(step, result.data_flow_candidates);
      // ANDs the callee completeness of every step except the last, because the last callee is the
      // inner procedure.
      if (i + 1 < chain.size()) intermediate_complete &= step.callee_path_complete;
    }
    // With two steps, the single intermediate procedure is both the outer step's callee and the
    // inner step's caller. For {4, 7}, the loop's flag from path 4's callee is replaced by path
    // 4's callee AND path 7's caller, and entry 1 gets the same value.
    if (chain.size() == 2) {
      intermediate_complete = outer.callee_path_complete && inner.caller_path_complete;
      complete[1] = intermediate_complete;
    }
    // These lists feed both intermediate_conditions and intermediate_condition_count, so the two
    // always agree.
    const ChainConditionLists intermediate =
        intermediate_condition_lists(record, return_paths);

    w.key("outer_return_data_flow_id").number(outer.caller_return_data_flow_id);
    w.key("inner_return_data_flow_id").number(inner.callee_return_data_flow_id);
    w.key("composition_depth").number(record.depth);
    w.key("outer_path_id").number(outer.caller_path_id);
    w.key("outer_path_position").number(outer.caller_path_position);
    // The intermediate path is the outer step's callee side at every depth.
    w.key("intermediate_path_id").number(outer.callee_path_id);
    w.key("intermediate_path_position").number(outer.callee_path_position);
    w.key("inner_path_id").number(inner.callee_path_id);
    w.key("inner_path_position").number(inner.callee_path_position);
    write_procedure_side(w, context, "outer_module", "outer_procedure",
                         outer_names.caller_module, outer_names.caller_procedure);
    write_procedure_side(w, context, "intermediate_module", "intermediate_procedure",
                         outer_names.callee_module, outer_names.callee_procedure);
    write_procedure_side(w, context, "inner_module", "inner_procedure",
                         inner_names.callee_module, inner_names.callee_procedure);
    w.key("outer_conditions");
    conditions.write(w, outer.caller_path_id, outer.caller_condition_count, "return_comp_outer",
                     n);
    w.key("intermediate_conditions");
    conditions.write_concatenated(w, intermediate, "return_comp_intermediate", n);
    w.key("inner_conditions");
    conditions.write(w, inner.callee_path_id, inner.callee_condition_count, "return_comp_inner",
                     n);
    w.key("inner_return_expression");
    write_expression(w, inner_names.callee_return_expression);
    w.key("resolved_return_value");
    write_value(w, record.resolved_return_value);
    w.key("outer_post_return_conditions");
    // Unlike the return paths, the post-return conditions here go through write_from with their
    // own role "return_comp_post".
    conditions.write_from(w, outer.caller_path_id, outer.caller_condition_count,
                          "return_comp_post", n);
    w.key("post_return_feasibility").string(record.post_return_feasibility);
    w.key("outer_condition_count")
        .number(conditions.count(outer.caller_path_id, outer.caller_condition_count));
    w.key("intermediate_condition_count").number(conditions.count_concatenated(intermediate));
    w.key("inner_condition_count")
        .number(conditions.count(inner.callee_path_id, inner.callee_condition_count));
    w.key("outer_post_return_condition_count")
        .number(conditions.count_from(outer.caller_path_id, outer.caller_condition_count));
    w.key("feasibility").string(record.feasibility);
    w.key("outer_path_complete").boolean(outer.caller_path_complete);
    w.key("intermediate_path_complete").boolean(intermediate_complete);
    w.key("inner_path_complete").boolean(inner.callee_path_complete);
    // first(entries) drops the unused tail of each fixed-size array.
    w.key("chain_return_data_flow_ids").id_list(std::span<const uint64_t>(ids).first(entries));
    w.key("chain_modules").array([&] {
      for (size_t i = 0; i < entries; ++i) {
        // Entry 0 is the outer caller, and every later entry is the callee of its step.
        const std::string_view module =
            i == 0 ? entry_names[0].caller_module : entry_names[i].callee_module;
        w.source_string(module);
      }
    });
    w.key("chain_procedures").array([&] {
      for (size_t i = 0; i < entries; ++i) {
        const std::string_view procedure =
            i == 0 ? entry_names[0].caller_procedure : entry_names[i].callee_procedure;
        write_procedure_name_ref_json(w, context.redaction, "", procedure);
      }
    });
    w.key("chain_path_ids").id_list(std::span<const uint64_t>(path_ids).first(entries));
    w.key("chain_path_positions").id_list(std::span<const uint64_t>(positions).first(entries));
    w.key("chain_conditions").array([&] {
      // Each chain list gets the number 1000 * n + k. For example, record 2's second list is
      // numbered 2001.
      const ChainConditionLists lists = chain_condition_lists(record, return_paths);
      for (size_t k = 0; k < lists.size; ++k) {
        conditions.write(w, lists.lists[k].path_id, lists.lists[k].count, "return_comp_chain",
                         1000 * n + k);
      }
    });
    w.key("chain_path_complete").array([&] {
      // For a two-step chain, entry 1 prints the combined flag set above rather than the outer
      // callee's own flag.
      for (size_t i = 0; i < entries; ++i) w.boolean(complete[i]);
    });
  });
}
