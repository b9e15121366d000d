// ByRef write paths and ByRef value paths: a caller variable passed to a
// ByRef parameter, joined with the callee's writes of that parameter, and
// the value each write puts back, worked out from the caller's argument
// value at the call.
//
// The join looks everything up by key: the argument fact of a call and
// parameter by its call site, the occurrences of each candidate by its id,
// the writes of a parameter by (module, procedure, name); the value pass
// finds the argument values of a write path by (argument, caller path,
// position) and the nested write paths of a write by its id.

#include "dataflow/interprocedural_byref.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "dataflow/interprocedural_internal.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_vocabulary.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/vba_date.h"

namespace {

using interprocedural::Occurrences;
using interprocedural::PrefixVerdicts;
using interprocedural::StepBudget;

// Records end up with this marker or with kNotChecked; no code here ever marks a path feasible,
// and infeasibility on any side wins.
constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;

// These are the caller-side facts at a call saying that a ByRef argument may be written back; each
// one drives one round of the join below.
bool is_write_back_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kByrefArgumentWrite ||
         transfer == DataFlowTransfer::kDefaultMemberByrefWriteCandidate;
}

// These candidates bind a caller argument at a call site to a callee parameter; their target must
// split into three names (callee module, procedure, parameter) to be indexed.
bool is_argument_input_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kProcedureArgumentInputCandidate ||
         transfer == DataFlowTransfer::kPropertySetArgumentCandidate ||
         transfer == DataFlowTransfer::kDefaultMemberArgumentInputCandidate;
}

// The list includes both write-back kinds, so a write-back candidate inside a callee is indexed as
// a write of the name it targets, just like a plain assignment.
bool is_write_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kAssignment ||
         transfer == DataFlowTransfer::kObjectAssignment ||
         transfer == DataFlowTransfer::kFileReadCandidate ||
         transfer == DataFlowTransfer::kByrefArgumentWrite ||
         transfer == DataFlowTransfer::kRedimArrayWriteCandidate ||
         transfer == DataFlowTransfer::kRedimPreserveArrayWriteCandidate ||
         transfer == DataFlowTransfer::kEraseArrayWriteCandidate ||
         transfer == DataFlowTransfer::kLoopControlWriteCandidate ||
         transfer == DataFlowTransfer::kEventHandlerByrefWriteCandidate ||
         transfer == DataFlowTransfer::kDefaultMemberByrefWriteCandidate;
}

// The argument fact of one call site and parameter: caller module and
// procedure keys, the span's bytes, callee module, procedure and parameter
// keys.
std::string argument_site_key(std::string_view module, std::string_view procedure,
                              uint64_t start, uint64_t end, std::string_view callee_module,
                              std::string_view callee_procedure, std::string_view parameter) {
  // Names go through ascii_identifier_key so spellings that key alike meet, and '\0' separates
  // every part so the fields cannot run together: without it, start 1 end 23 and start 12 end 3
  // would both give "123".
  std::string key = ascii_identifier_key(module);
  key += '\0';
  key += ascii_identifier_key(procedure);
  key += '\0';
  key += std::to_string(start);
  key += '\0';
  key += std::to_string(end);
  for (std::string_view part : {callee_module, callee_procedure, parameter}) {
    key += '\0';
    key += ascii_identifier_key(part);
  }
  return key;
}

// Whether a data-flow path occurrence is infeasible on its own.
bool side_infeasible(const DataFlowPath& occurrence, PrefixVerdicts& verdicts) {
  // The verdicts object judges the leading condition_count conditions of the occurrence's
  // execution path; the data-flow path's own feasibility mark is checked first so no prefix is
  // judged when it already says infeasible.
  return occurrence.feasibility == kInfeasible ||
         verdicts.infeasible(occurrence.path_id, occurrence.condition_count);
}

}  // namespace

// Only the first non-newline token is inspected: "arr(2)" yields "arr", a target starting with any
// non-identifier token yields nothing, and an empty or all-newline target yields nothing.
std::optional<std::string> written_name(std::string_view target) {
  const std::string_view trimmed = trim_unicode_space(target);
  const LexResult lexed = tokenize(trimmed, 128);
  for (const Token& token : lexed.tokens) {
    if (token.kind == TokenKind::Newline) continue;
    if (token.kind != TokenKind::Identifier) return std::nullopt;
    return std::string(token.text);
  }
  return std::nullopt;
}

// Three indexes are built from the candidates and then joined. One step budget is shared by every
// phase, and running out at any point returns the records made so far, marked truncated.
PathPassResult<ByRefWritePath> compose_byref_write_paths(
    const ProjectIndex& project, std::span<const DataFlowCandidate> candidates,
    std::span<const DataFlowPath> data_flow_paths, std::span<const ExecutionPath> paths,
    uint64_t max_records, uint64_t max_steps) {
  PathPassResult<ByRefWritePath> result;
  StepBudget steps{0, max_steps};
  // Returns a copy of the partial result with the truncated flag set; every early exit goes
  // through here.
  const auto stop = [&] {
    result.truncated = true;
    return result;
  };

  // Argument index: the argument-input candidates by call site and parameter.
  std::unordered_map<std::string, std::vector<uint64_t>> arguments;
  for (size_t a = 0; a < candidates.size(); ++a) {
    const DataFlowCandidate& candidate = candidates[a];
    if (!is_argument_input_transfer(candidate.transfer)) continue;
    // A step is spent on each argument candidate before its target is checked, so skipped
    // candidates still cost budget.
    if (!steps.take()) return stop();
    const std::optional<std::array<std::string_view, 3>> target =
        split_three_part_name(candidate.target);
    if (!target || !candidate.procedure) continue;
    // Several candidates can land on one key; the join later uses a key only when exactly one
    // candidate sits under it.
    arguments[argument_site_key(candidate.module, *candidate.procedure, candidate.span.start,
                                candidate.span.end, (*target)[0], (*target)[1], (*target)[2])]
        .push_back(a);
  }

  // Path index: each candidate's occurrences.
  const std::optional<Occurrences> occurrences =
      interprocedural::index_occurrences(data_flow_paths, candidates.size(), steps);
  // No occurrence index means the budget ran out while building it.
  if (!occurrences) return stop();

  // Write index: the writes by (module, procedure, name written).
  ByRefWriteIndex writes;
  for (size_t w = 0; w < candidates.size(); ++w) {
    const DataFlowCandidate& candidate = candidates[w];
    if (!is_write_transfer(candidate.transfer)) continue;
    if (!steps.take()) return stop();
    const std::optional<std::string> name = written_name(candidate.target);
    if (!name || !candidate.procedure) continue;
    writes[ThreeNames{ascii_identifier_key(candidate.module),
                      ascii_identifier_key(*candidate.procedure), ascii_identifier_key(*name)}]
        .push_back(w);
  }

  // Join.
  PrefixVerdicts verdicts(paths);
  // One cached verdict per data-flow path position, so a caller or callee occurrence shared by
  // many records is judged once: 0 feasible, 1 infeasible.
  std::vector<uint8_t> side_verdicts(data_flow_paths.size(), 2);  // 2: not judged yet
  const auto infeasible = [&](uint64_t position) {
    uint8_t& verdict = side_verdicts[position];
    if (verdict == 2) verdict = side_infeasible(data_flow_paths[position], verdicts) ? 1 : 0;
    return verdict == 1;
  };
  // This index is shared by every write-back below and is passed to unique_parameter_position for
  // each callee.
  ParameterKeyIndex parameter_positions{&ascii_identifier_key, {}};
  for (size_t i = 0; i < candidates.size(); ++i) {
    const DataFlowCandidate& write_back = candidates[i];
    if (!is_write_back_transfer(write_back.transfer)) continue;
    if (!steps.take()) return stop();
    // inputs[1] is read as the callee parameter's name, so write-backs with fewer than two inputs
    // cannot be joined.
    if (!write_back.procedure || !write_back.call_callee || write_back.inputs.size() < 2) {
      continue;
    }
    // Callees that resolve to no procedure or to more than one are skipped.
    const std::optional<ProcedureRef> callee = find_unique_procedure_by_keys(
        project, write_back.call_callee->module, write_back.call_callee->procedure);
    if (!callee) continue;
    const Module& callee_module = project.modules[callee->module];
    const Procedure& callee_procedure = callee_module.procedures[callee->procedure];
    const std::string parameter_key = ascii_identifier_key(write_back.inputs[1]);
    // A parameter name that does not give exactly one position in the callee is skipped.
    const std::optional<size_t> parameter =
        unique_parameter_position(parameter_positions, callee_procedure, parameter_key);
    if (!parameter) continue;
    // The argument fact must carry the write-back's own module, procedure and span, i.e. the same
    // call expression, and the callee's declared names, keyed.
    const auto argument = arguments.find(argument_site_key(
        write_back.module, *write_back.procedure, write_back.span.start, write_back.span.end,
        callee_module.name, callee_procedure.name, write_back.inputs[1]));
    if (argument == arguments.end() || argument->second.size() != 1) continue;
    const uint64_t a = argument->second.front();
    // The callee's writes of the parameter are found by its keyed module, procedure and parameter
    // names; parameter_key is already keyed.
    const std::vector<uint64_t>* write_list = lookup_by_three_names(
        writes, ThreeNames{ascii_identifier_key(callee_module.name),
                           ascii_identifier_key(callee_procedure.name), parameter_key});
    const std::span<const uint64_t> caller_side = occurrences->of(i);
    const std::span<const uint64_t> argument_side = occurrences->of(a);
    if (write_list == nullptr || caller_side.empty() || argument_side.empty()) continue;

    // A caller occurrence counts only if the argument fact occurs at the same position of the same
    // execution path in the same module and procedure, so both facts describe one moment of one
    // run.
    for (uint64_t caller_position : caller_side) {
      const DataFlowPath& caller = data_flow_paths[caller_position];
      const bool confirmed =
          std::any_of(argument_side.begin(), argument_side.end(), [&](uint64_t position) {
            const DataFlowPath& at = data_flow_paths[position];
            return at.path_id == caller.path_id && at.path_position == caller.path_position &&
                   at.module == caller.module && at.procedure == caller.procedure;
          });
      if (!confirmed) continue;
      // Every confirmed caller occurrence is paired with every occurrence of every write; each
      // pair costs one step.
      for (uint64_t w : *write_list) {
        for (uint64_t callee_position : occurrences->of(w)) {
          if (!steps.take()) return stop();
          const DataFlowPath& write = data_flow_paths[callee_position];
          // The write index matched keyed names; here the occurrence must carry the callee's
          // declared module and procedure names exactly, and others are dropped.
          if (write.module != callee_module.name || write.procedure != callee_procedure.name) {
            continue;
          }
          // Each (write-back, caller occurrence, write, callee occurrence)
          // comes once: the lists walked hold each entry once, and the
          // argument is the one of the write-back's call.
          if (result.records.size() >= max_records) return stop();
          ByRefWritePath& record = result.records.emplace_back();
          record.caller_write_data_flow_id = i;
          record.argument_data_flow_id = a;
          record.callee_write_data_flow_id = w;
          record.caller_path_id = caller.path_id;
          record.caller_path_position = caller.path_position;
          record.callee_path_id = write.path_id;
          record.callee_path_position = write.path_position;
          record.callee = *callee;
          record.parameter_position = *parameter;
          record.caller_condition_count = caller.condition_count;
          record.callee_condition_count = write.condition_count;
          // Each side's verdict comes from the memo above; the callee side is judged only when the
          // caller side is not infeasible.
          record.feasibility = infeasible(caller_position) || infeasible(callee_position)
                                   ? kInfeasible
                                   : PathFeasibility::kNotChecked;
          record.caller_path_complete = caller.path_complete;
          record.callee_path_complete = write.path_complete;
        }
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// ByRef value paths
// ---------------------------------------------------------------------------

namespace {

// The value as an expression that reads back as the same value: a literal
// carries no sign, so a negative Integer is the negation of its magnitude.
ExpressionPtr value_expression_of(const ConstValue& value) {
  // The most negative int64 is left to constant_to_expression, since its magnitude does not fit;
  // e.g. -5 becomes Prefix("-", 5).
  const auto* integer = std::get_if<const_value::Integer>(&value);
  if (integer && integer->value < 0 && integer->value != std::numeric_limits<int64_t>::min()) {
    return make_expression(Prefix{
        "-", make_expression(constant_to_expression(const_value::Integer{-integer->value})), {}});
  }
  return std::make_shared<Expression>(constant_to_expression(value));
}

// Evaluates each callee write's expression with its parameter bound to a
// value, each write's text parsed once and each (write, value) evaluated
// once.
class WriteEvaluator {
 public:
  // Both caches live as long as the evaluator, which is created once for a whole value pass.
  WriteEvaluator(const EvalProject& project, std::span<const DataFlowCandidate> candidates)
      : project_(project), candidates_(candidates) {}

  // The write's expression text; null when the id names no candidate or the
  // candidate has none.
  const std::string* expression(uint64_t write) const {
    if (write >= candidates_.size() || !candidates_[write].value_expression) return nullptr;
    return &*candidates_[write].value_expression;
  }

  // The value written, with the parameter of the write path's callee bound
  // to `value`; Unknown when the text does not parse or does not fold.
  const MaybeConstValue& evaluate(const ByRefWritePath& path, const ConstValue& value) {
    // The key joins write id, callee module and procedure indexes, parameter position, the value's
    // alternative index as one character and its rendered text, so two values of different
    // alternatives that render alike get different keys.
    std::string key = std::to_string(path.callee_write_data_flow_id);
    key += '\0';
    key += std::to_string(path.callee.module);
    key += '\0';
    key += std::to_string(path.callee.procedure);
    key += '\0';
    key += std::to_string(path.parameter_position);
    key += '\0';
    key += static_cast<char>('0' + value.index());
    key += render_constant(value);
    // A cache hit returns the stored result, including a stored Unknown, without parsing or
    // evaluating again.
    const auto [slot, added] = results_.try_emplace(std::move(key));
    if (!added) return slot->second;
    // The parse happens once per write id; when the write has no text, the entry stays empty and
    // later calls skip parsing.
    const auto [parsed, parsed_now] = parsed_.try_emplace(path.callee_write_data_flow_id);
    if (parsed_now) {
      if (const std::string* text = expression(path.callee_write_data_flow_id)) {
        parsed->second = parse_expression_text(*text);
      }
    }
    // Out-of-range callee indexes leave the cached result Unknown.
    const std::span<const Module> modules = project_.modules();
    if (!parsed->second || path.callee.module >= modules.size() ||
        path.callee.procedure >= modules[path.callee.module].procedures.size()) {
      return slot->second;
    }
    const Module& module = modules[path.callee.module];
    const Procedure& procedure = module.procedures[path.callee.procedure];
    if (path.parameter_position >= procedure.parameters.size()) return slot->second;
    // Only the one parameter of the write path is bound, to an expression that reads back as
    // `value`.
    ParameterConstantMap bound;
    bound[ascii_identifier_key(procedure.parameters[path.parameter_position].name)] =
        value_expression_of(value);
    EvalContext context;
    context.module = &module;
    context.procedure = &procedure;
    context.project = &project_;
    context.parameter_constants = &bound;
    // The returned reference points into a node of an unordered_map, which stays valid when later
    // insertions rehash it.
    slot->second = evaluate_top_level(*parsed->second, context);
    return slot->second;
  }

 private:
  const EvalProject& project_;
  std::span<const DataFlowCandidate> candidates_;
  std::unordered_map<uint64_t, std::optional<Expression>> parsed_;
  std::unordered_map<std::string, MaybeConstValue> results_;
};

// The names of a write path's callee side, as declared.
struct CalleeNames {
  std::string_view module;
  std::string_view procedure;
  std::string_view parameter;
};
// Fields left empty when an index is out of range, so later case-insensitive compares see an empty
// name there.
CalleeNames callee_names(std::span<const Module> modules, const ByRefWritePath& path) {
  CalleeNames names;
  if (path.callee.module >= modules.size()) return names;
  const Module& module = modules[path.callee.module];
  names.module = module.name;
  if (path.callee.procedure >= module.procedures.size()) return names;
  const Procedure& procedure = module.procedures[path.callee.procedure];
  names.procedure = procedure.name;
  if (path.parameter_position < procedure.parameters.size()) {
    names.parameter = procedure.parameters[path.parameter_position].name;
  }
  return names;
}

// What a nested record prints, as a key: two records with equal keys print
// the same bytes. The conditions of a chain link print as texts, so links
// are compared by the texts they hold (each distinct leading part of a path
// numbered once).
class PrintedNestedRecords {
 public:
  PrintedNestedRecords(std::span<const ExecutionPath> paths,
                       std::span<const ArgumentValuePath> argument_values,
                       std::span<const ByRefWritePath> write_paths)
      : paths_(paths), argument_values_(argument_values), write_paths_(write_paths) {}

  // True the first time a record prints as it does.
  bool first(const ByRefValuePath& record) {
    // The key buffer is reused between calls; each number is appended as its eight raw bytes, so
    // fields have fixed width and cannot run together.
    key_.clear();
    const auto add = [&](uint64_t value) {
      key_.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const auto add_text = [&](const std::optional<std::string>& text) {
      // An absent text writes UINT64_MAX as its length, which keeps absent apart from an empty
      // text of length 0.
      add(text ? text->size() : UINT64_MAX);
      if (text) key_ += *text;
    };
    // Of the chain's links, only the first link's caller condition count and the last link's
    // callee identity enter the key; middle links show only through their condition segments.
    const ByRefWritePath& first_link = write_paths_[record.first_write_path];
    const ByRefWritePath& last_link = write_paths_[record.last_write_path];
    for (uint64_t value :
         {record.composition_depth, record.caller_write_data_flow_id, record.argument_data_flow_id,
          record.callee_write_data_flow_id, record.caller_path_id, record.caller_path_position,
          record.callee_path_id, record.callee_path_position, first_link.caller_condition_count,
          uint64_t{last_link.callee.module}, uint64_t{last_link.callee.procedure},
          uint64_t{last_link.parameter_position}, uint64_t{record.caller_path_complete},
          uint64_t{record.callee_path_complete},
          uint64_t{record.feasibility == kInfeasible}}) {
      add(value);
    }
    // The caller's argument value text, or absent when the record's argument value id is out of
    // range.
    add_text(record.argument_value_id < argument_values_.size()
                 ? argument_values_[record.argument_value_id].resolved_value
                 : std::nullopt);
    add_text(record.resolved_value);
    key_ += record.resolution;
    // Each condition segment enters the key as a class number rather than its path id, so segments
    // on different paths with equal leading condition texts compare equal.
    for (const ConditionSegment& link : record.callee_conditions()) add(segment_class(link));
    return seen_.insert(key_).second;
  }

 private:
  // Memoised per (path id, count). Conditions are joined with a '\0' after each, and each distinct
  // joined text gets the next number: if paths 4 and 9 both start with the same two conditions,
  // (4,2) and (9,2) share one class.
  uint64_t segment_class(const ConditionSegment& link) {
    const auto [slot, added] =
        segments_.try_emplace(std::pair(link.path_id, link.count), 0);
    if (!added) return slot->second;
    std::string texts;
    for (const std::string& condition : leading_conditions(paths_, link.path_id, link.count)) {
      texts += condition;
      texts += '\0';
    }
    // texts_.size() is read before insertion, so the first new text gets 0, the next 1, and a text
    // seen before keeps its number.
    slot->second = texts_.try_emplace(std::move(texts), texts_.size()).first->second;
    return slot->second;
  }

  struct PairHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& pair) const {
      // Mixes both halves into one hash so pairs differing in either half tend to hash apart.
      return std::hash<uint64_t>()(pair.first * 0x9E3779B97F4A7C15ull ^ pair.second);
    }
  };
  std::span<const ExecutionPath> paths_;
  std::span<const ArgumentValuePath> argument_values_;
  std::span<const ByRefWritePath> write_paths_;
  std::unordered_map<std::pair<uint64_t, uint64_t>, uint64_t, PairHash> segments_;
  std::unordered_map<std::string, uint64_t> texts_;
  std::unordered_set<std::string> seen_;
  std::string key_;
};

}  // namespace

// Stage 1 pairs each write path with the caller's argument values; stage 2 follows writes that are
// themselves ByRef calls, breadth first, up to ByRefValuePath::kMaxDepth links. One step budget
// covers both stages.
PathPassResult<ByRefValuePath> compose_byref_value_paths(
    const EvalProject& project, std::span<const DataFlowCandidate> candidates,
    std::span<const ArgumentValuePath> argument_values,
    std::span<const ByRefWritePath> write_paths, std::span<const ExecutionPath> paths,
    uint64_t max_records, uint64_t max_steps) {
  PathPassResult<ByRefValuePath> result;
  // With no write paths the result is empty and not truncated, and no budget is spent.
  if (write_paths.empty()) return result;
  StepBudget steps{0, max_steps};
  const auto stop = [&] {
    result.truncated = true;
    return result;
  };
  const std::span<const Module> modules = project.modules();
  WriteEvaluator evaluator(project, candidates);

  // The argument value paths by (argument, caller path, position).
  std::vector<uint64_t> by_occurrence(argument_values.size());
  for (size_t a = 0; a < by_occurrence.size(); ++a) by_occurrence[a] = a;
  // The argument value's own id is the last tuple field, so equal occurrences keep id order and
  // the sort gives a fixed order.
  const auto occurrence_of = [&](uint64_t a) {
    const ArgumentValuePath& value = argument_values[a];
    return std::tuple(value.argument_data_flow_id, value.caller_path_id,
                      value.caller_path_position, a);
  };
  std::sort(by_occurrence.begin(), by_occurrence.end(),
            [&](uint64_t x, uint64_t y) { return occurrence_of(x) < occurrence_of(y); });

  // Stage 1: each write path with the caller's argument values.
  std::vector<const std::string*> values_seen;
  for (size_t b = 0; b < write_paths.size(); ++b) {
    const ByRefWritePath& path = write_paths[b];
    if (!steps.take()) return stop();
    const std::string* expression = evaluator.expression(path.callee_write_data_flow_id);
    const CalleeNames names = callee_names(modules, path);
    // A last field of 0 sorts before every id, so this finds the first argument value of the
    // (argument, caller path, position) run.
    const auto first = std::lower_bound(
        by_occurrence.begin(), by_occurrence.end(),
        std::tuple(path.argument_data_flow_id, path.caller_path_id, path.caller_path_position,
                   uint64_t{0}),
        [&](uint64_t a, const auto& key) { return occurrence_of(a) < key; });
    // Duplicate values are tracked per write path only.
    values_seen.clear();
    for (auto it = first; it != by_occurrence.end(); ++it) {
      const ArgumentValuePath& argument = argument_values[*it];
      if (argument.argument_data_flow_id != path.argument_data_flow_id ||
          argument.caller_path_id != path.caller_path_id ||
          argument.caller_path_position != path.caller_path_position) {
        break;
      }
      // The argument value must be for the same callee and parameter as the write path, compared
      // case-insensitively.
      if (!ascii_iequals(argument.callee_module, names.module) ||
          !ascii_iequals(argument.callee_procedure, names.procedure) ||
          !ascii_iequals(argument.parameter, names.parameter)) {
        continue;
      }
      // The budget is checked by hand because the step is spent below, once per argument value, by
      // either the duplicate skip or the new record.
      if (steps.used >= steps.limit) return stop();
      if (result.records.size() >= max_records) return stop();
      // Two argument values of one text (ParamArray slots) would make the
      // same record twice.
      const std::string* seen_key = argument.resolved_value ? &*argument.resolved_value : nullptr;
      if (std::any_of(values_seen.begin(), values_seen.end(), [&](const std::string* seen) {
            return seen == seen_key || (seen && seen_key && *seen == *seen_key);
          })) {
        ++steps.used;
        continue;
      }
      values_seen.push_back(seen_key);

      ByRefValuePath record;
      record.argument_value_id = *it;
      // Order of cases: an unresolved caller value wins; with no write expression the caller's
      // value is carried forward unchanged; otherwise the write is evaluated with the parameter
      // bound to the caller's constant.
      if (!argument.resolved_value || !argument.resolved_constant) {
        record.resolution = ByRefValueResolution::kCallerValueUnresolved;
      } else if (expression == nullptr) {
        record.resolution = ByRefValueResolution::kForwardCandidate;
        record.resolved_value = argument.resolved_value;
        record.resolved_constant = argument.resolved_constant;
      } else if (const MaybeConstValue& value = evaluator.evaluate(path, *argument.resolved_constant)) {
        record.resolution = ByRefValueResolution::kWriteValue;
        record.resolved_constant = value;
        record.resolved_value = render_constant(*value);
      } else {
        record.resolution = ByRefValueResolution::kWriteValueUnresolved;
      }
      // A stage-1 record is one link: first and last write path are both b, and only segment 0 is
      // filled.
      record.composition_depth = 1;
      record.caller_write_data_flow_id = path.caller_write_data_flow_id;
      record.argument_data_flow_id = path.argument_data_flow_id;
      record.callee_write_data_flow_id = path.callee_write_data_flow_id;
      record.caller_path_id = path.caller_path_id;
      record.caller_path_position = path.caller_path_position;
      record.callee_path_id = path.callee_path_id;
      record.callee_path_position = path.callee_path_position;
      record.first_write_path = b;
      record.last_write_path = b;
      record.callee_segments[0] = {path.callee_path_id, path.callee_condition_count};
      record.feasibility = path.feasibility;
      record.caller_path_complete = path.caller_path_complete;
      record.callee_path_complete = path.callee_path_complete;
      result.records.push_back(std::move(record));
      ++steps.used;
    }
  }

  // Stage 2: a callee that hands its parameter on ByRef is followed into
  // the write paths of that call, from every path of the nested call.
  std::unordered_map<uint64_t, std::vector<uint64_t>> by_write_back;
  // Maps a write-back candidate id to the write paths whose caller side is that write-back.
  for (size_t r = 0; r < write_paths.size(); ++r) {
    by_write_back[write_paths[r].caller_write_data_flow_id].push_back(r);
  }
  PrintedNestedRecords printed(paths, argument_values, write_paths);
  // The first frontier is every stage-1 record; each round extends the newest records by one link.
  std::vector<uint64_t> frontier(result.records.size());
  for (size_t f = 0; f < frontier.size(); ++f) frontier[f] = f;
  std::vector<uint64_t> next;
  while (!frontier.empty()) {
    next.clear();
    for (uint64_t f : frontier) {
      // The depth cap bounds chains even when procedures pass a parameter ByRef to each other in a
      // cycle.
      if (result.records[f].composition_depth >= ByRefValuePath::kMaxDepth) continue;
      // The record's last callee write is looked up as a write-back: if it is a ByRef call passing
      // the value on, the write paths of that call extend the chain.
      const auto nested = by_write_back.find(result.records[f].callee_write_data_flow_id);
      if (nested == by_write_back.end()) continue;
      const CalleeNames outer = callee_names(modules, write_paths[result.records[f].last_write_path]);
      for (uint64_t r : nested->second) {
        const ByRefWritePath& path = write_paths[r];
        if (path.caller_write_data_flow_id >= candidates.size()) continue;
        const DataFlowCandidate& write_back = candidates[path.caller_write_data_flow_id];
        // The nested write-back must sit in the procedure that was the callee of the record's last
        // link, compared case-insensitively.
        if (!write_back.procedure || !ascii_iequals(write_back.module, outer.module) ||
            !ascii_iequals(*write_back.procedure, outer.procedure)) {
          continue;
        }
        if (!steps.take()) return stop();
        // Unlike stage 1, a nested link with no write expression makes no record.
        if (evaluator.expression(path.callee_write_data_flow_id) == nullptr) continue;
        const ByRefValuePath& from = result.records[f];
        // Caller-side fields, the argument value and first_write_path come unchanged from the
        // record being extended.
        ByRefValuePath record = from;
        record.composition_depth = from.composition_depth + 1;
        record.callee_write_data_flow_id = path.callee_write_data_flow_id;
        record.callee_path_id = path.callee_path_id;
        record.callee_path_position = path.callee_path_position;
        record.last_write_path = r;
        // A record of depth d fills segments 0 to d-1, so the new link goes at index
        // from.composition_depth.
        record.callee_segments[from.composition_depth] = {path.callee_path_id,
                                                          path.callee_condition_count};
        record.callee_path_complete = path.callee_path_complete;
        record.feasibility = from.feasibility == kInfeasible || path.feasibility == kInfeasible
                                 ? kInfeasible
                                 : PathFeasibility::kNotChecked;
        // The nested write is evaluated with the value the previous link produced; once the
        // chain's value is unresolved, every further link stays unresolved.
        if (!from.resolved_constant) {
          record.resolution = ByRefValueResolution::kCallerValueUnresolved;
          record.resolved_value.reset();
          record.resolved_constant.reset();
        } else if (const MaybeConstValue& value = evaluator.evaluate(path, *from.resolved_constant)) {
          record.resolution = ByRefValueResolution::kNestedWriteValue;
          record.resolved_constant = value;
          record.resolved_value = render_constant(*value);
        } else {
          record.resolution = ByRefValueResolution::kNestedWriteValueUnresolved;
          record.resolved_value.reset();
          record.resolved_constant.reset();
        }
        // A record that prints like an earlier one is dropped before the cap check, so it neither
        // counts toward max_records nor is extended further.
        if (!printed.first(record)) continue;
        if (result.records.size() >= max_records) return stop();
        next.push_back(result.records.size());
        result.records.push_back(std::move(record));
      }
    }
    // The loop ends once a round adds no record, which the depth cap guarantees.
    frontier.swap(next);
  }
  return result;
}
