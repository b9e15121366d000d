// Reaching definitions on paths. The declaration tables say which names are
// constants of a procedure, of a module, or public constants of the project,
// with the one initializer fact of each; the walk then goes path by path
// over the placed facts in position order, pairing each read with the
// writes seen before it on that path, else with a constant's initializer.
// What the inputs and targets of a candidate name is worked out once per
// candidate, however many paths the candidate stands on.

#include "dataflow/path_value_flows.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "container/source.h"
#include "resolve/resolve_vocabulary.h"
#include "syntax/lexer.h"
#include "types/typecheck.h"

namespace {


bool is_procedure_declaration_kind(std::string_view kind) {
  return kind == DeclarationKind::kGlobal || kind == DeclarationKind::kStatic ||
         kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
         kind == DeclarationKind::kWithEvents || kind == DeclarationKind::kRedim;
}

void count_declaration(PathDeclarationCounts& counts, std::string_view kind) {
  ++counts.declarations;
  if (kind == DeclarationKind::kConstant) ++counts.constants;
}

bool is_single_constant(const PathDeclarationCounts& counts) {
  return counts.declarations == 1 && counts.constants == 1;
}

// A module-level name: (module key, "", name key). Procedure names are never
// empty, so these keys never meet a procedure's.
ThreeNames module_level(std::string_view module_key, std::string_view name_key) {
  return ThreeNames{std::string(module_key), std::string(), std::string(name_key)};
}

// A module-level name of one module key: its declarations, whether a
// procedure of the module bears it, its constant initializer facts (how many,
// and the first) and, for a lone constant with one initializer, that fact.
struct ModuleName {
  PathDeclarationCounts counts;
  bool is_procedure = false;
  uint64_t initializer_count = 0;
  uint64_t first_initializer = 0;
  std::optional<uint64_t> constant_source;
};

// A procedure-level constant's initializer facts: how many, and the first.
struct Initializers {
  uint64_t count = 0;
  uint64_t first = 0;
  void add(uint64_t id) {
    if (count++ == 0) first = id;
  }
};

struct DeclarationTables {
  TextMap<uint64_t> module_name_counts;
  ThreeNameMap<ModuleName> module_names;
  ThreeNameMap<PathDeclarationCounts> procedure_declaration_counts;
  ThreeNameMap<uint64_t> procedure_constant_sources;
  TextMap<std::vector<uint64_t>> public_constant_sources;
};

DeclarationTables build_declaration_tables(std::span<const Module> modules,
                                           std::span<const DataFlowCandidate> candidates) {
  DeclarationTables tables;
  for (const Module& module : modules) {
    const std::string module_key = ascii_identifier_key(module.name);
    ++tables.module_name_counts[module_key];
    for (const Declaration& declaration : module.declarations) {
      count_declaration(
          tables.module_names[module_level(module_key, ascii_identifier_key(declaration.name))]
              .counts,
          declaration.kind);
    }
    for (const Procedure& procedure : module.procedures) {
      const std::string procedure_key = ascii_identifier_key(procedure.name);
      tables.module_names[module_level(module_key, procedure_key)].is_procedure = true;
      for (const Parameter& parameter : procedure.parameters) {
        ++tables.procedure_declaration_counts[ThreeNames{module_key, procedure_key,
                                                         ascii_identifier_key(parameter.name)}]
              .declarations;
      }
      collect_path_declaration_keys(tables.procedure_declaration_counts, module_key,
                                    procedure_key, procedure.statements);
    }
  }

  ThreeNameMap<Initializers> procedure_initializers;
  for (size_t id = 0; id < candidates.size(); ++id) {
    const DataFlowCandidate& candidate = candidates[id];
    if (candidate.transfer != DataFlowTransfer::kConstantInitializer) continue;
    const std::string module_key = ascii_identifier_key(candidate.module);
    const std::string target_key = ascii_identifier_key(candidate.target);
    if (!candidate.procedure) {
      ModuleName& name = tables.module_names[module_level(module_key, target_key)];
      if (name.initializer_count++ == 0) name.first_initializer = id;
    } else {
      procedure_initializers[ThreeNames{module_key, ascii_identifier_key(*candidate.procedure),
                                        target_key}]
          .add(id);
    }
  }

  for (auto& [key, name] : tables.module_names) {
    if (is_single_constant(name.counts) && !name.is_procedure && name.initializer_count == 1) {
      name.constant_source = name.first_initializer;
    }
  }
  for (const auto& [key, counts] : tables.procedure_declaration_counts) {
    if (!is_single_constant(counts)) continue;
    const Initializers* initializers = lookup_by_three_names(procedure_initializers, key);
    if (initializers != nullptr && initializers->count == 1) {
      tables.procedure_constant_sources.emplace(key, initializers->first);
    }
  }

  // The public constants of standard modules, in module and declaration
  // order, each with the one fact that defines it.
  for (const Module& module : modules) {
    if (module.kind && *module.kind != "standard") continue;
    const std::string module_key = ascii_identifier_key(module.name);
    for (const Declaration& declaration : module.declarations) {
      if (declaration.kind != DeclarationKind::kConstant ||
          !(ascii_iequals(declaration.visibility, "public") ||
            ascii_iequals(declaration.visibility, "global"))) {
        continue;
      }
      std::string name_key = ascii_identifier_key(declaration.name);
      const ModuleName* name =
          lookup_by_three_names(tables.module_names, module_level(module_key, name_key));
      if (name != nullptr && name->constant_source) {
        tables.public_constant_sources[std::move(name_key)].push_back(*name->constant_source);
      }
    }
  }
  return tables;
}

// What one input of a candidate names.
struct InputName {
  enum class Kind : uint8_t { none, single, qualified };
  Kind kind = Kind::none;
  std::string variable;  // as the record prints it
  std::string key;       // of the name, or of the whole qualified text
  uint64_t qualified_source = 0;
};

// What a candidate's inputs name, and the name its target defines when its
// transfer is a write.
struct CandidateNames {
  std::vector<InputName> inputs;
  std::optional<std::string> written_key;
};

// "Module.Const" of a module that is the only one of its key and a constant
// that is its module's one constant with one initializer: that fact.
std::optional<uint64_t> qualified_constant_source(const DeclarationTables& tables,
                                                  std::string_view input) {
  const LexResult lexed = tokenize(trim_unicode_whitespace(input), 8);
  const Token* kept[3] = {};
  size_t count = 0;
  for (const Token& token : lexed.tokens) {
    if (token.kind == TokenKind::Newline || token.kind == TokenKind::End) continue;
    if (count == 3) return std::nullopt;
    kept[count++] = &token;
  }
  if (count != 3 || kept[0]->kind != TokenKind::Identifier ||
      kept[1]->kind != TokenKind::Symbol || kept[1]->text != "." ||
      kept[2]->kind != TokenKind::Identifier) {
    return std::nullopt;
  }
  const std::string module_key = ascii_identifier_key(kept[0]->text);
  const auto modules = tables.module_name_counts.find(module_key);
  if (modules == tables.module_name_counts.end() || modules->second != 1) return std::nullopt;
  const ModuleName* name = lookup_by_three_names(
      tables.module_names, module_level(module_key, ascii_identifier_key(kept[2]->text)));
  if (name == nullptr || !name->constant_source) return std::nullopt;
  return name->constant_source;
}

// A ByRef write-back names the callee and its parameter among its inputs:
// names of the callee, which the caller does not read.
bool is_write_back_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kByrefArgumentWrite ||
         transfer == DataFlowTransfer::kDefaultMemberByrefWriteCandidate ||
         transfer == DataFlowTransfer::kEventHandlerByrefWriteCandidate;
}

CandidateNames candidate_names(const DeclarationTables& tables,
                               const DataFlowCandidate& candidate) {
  CandidateNames names;
  names.inputs.reserve(candidate.inputs.size());
  const bool reads = !is_write_back_transfer(candidate.transfer);
  for (const std::string& input : candidate.inputs) {
    InputName& name = names.inputs.emplace_back();
    if (!reads) continue;  // still one step each
    if (std::optional<std::string> single = single_identifier_text(input)) {
      name.kind = InputName::Kind::single;
      name.key = ascii_identifier_key(*single);
      name.variable = std::move(*single);
    } else if (const std::optional<uint64_t> source = qualified_constant_source(tables, input)) {
      name.kind = InputName::Kind::qualified;
      name.variable = input;
      name.key = ascii_identifier_key(input);
      name.qualified_source = *source;
    }
  }
  if (defines_target_on_path(candidate.transfer)) {
    if (const std::optional<std::string> target = single_identifier_text(candidate.target)) {
      names.written_key = ascii_identifier_key(*target);
    }
  }
  return names;
}

// The one source of a name no write on the path defines: the procedure's
// own declarations decide first, then the module's, then the project's
// public constants. `key` is (module key, procedure key, name key).
std::optional<uint64_t> declared_source(const DeclarationTables& tables, ThreeNames& key) {
  if (const PathDeclarationCounts* counts =
          lookup_by_three_names(tables.procedure_declaration_counts, key)) {
    if (!is_single_constant(*counts)) return std::nullopt;
    const uint64_t* source = lookup_by_three_names(tables.procedure_constant_sources, key);
    return source ? std::optional<uint64_t>(*source) : std::nullopt;
  }
  key[1].clear();  // the module-level name
  if (const ModuleName* name = lookup_by_three_names(tables.module_names, key)) {
    if (name->counts.declarations != 0) return name->constant_source;
    if (name->is_procedure) return std::nullopt;
  }
  const auto found = tables.public_constant_sources.find(key[2]);
  if (found == tables.public_constant_sources.end() || found->second.size() != 1) {
    return std::nullopt;
  }
  return found->second.front();
}

// A pairing already made on the current path.
struct EmittedFlow {
  std::optional<uint64_t> source;
  uint64_t target = 0;
  std::string key;
  bool operator==(const EmittedFlow&) const = default;
};
struct EmittedFlowHash {
  size_t operator()(const EmittedFlow& flow) const {
    size_t seed = std::hash<std::string>{}(flow.key);
    seed ^= std::hash<uint64_t>{}(flow.target) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
    const uint64_t source = flow.source ? *flow.source + 1 : 0;
    seed ^= std::hash<uint64_t>{}(source) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
    return seed;
  }
};

class ValueFlowWalk {
 public:
  ValueFlowWalk(const DeclarationTables& tables, std::span<const DataFlowCandidate> candidates,
                std::span<const DataFlowPath> data_flow_paths, uint64_t max_records,
                uint64_t max_steps, PathPassResult<PathValueFlow>& result)
      : tables_(tables),
        candidates_(candidates),
        occurrences_(data_flow_paths),
        max_records_(max_records),
        steps_{0, max_steps},
        result_(result),
        names_(candidates.size()) {}

  // One path's records (positions in the data-flow path list, in list
  // order); false once a limit stopped the pass.
  bool walk_path(std::vector<size_t>& records) {
    std::stable_sort(records.begin(), records.end(), [&](size_t a, size_t b) {
      const DataFlowPath& x = occurrences_[a];
      const DataFlowPath& y = occurrences_[b];
      if (x.path_position != y.path_position) return x.path_position < y.path_position;
      return x.data_flow_id < y.data_flow_id;
    });
    reaching_writes_.clear();
    emitted_.clear();
    const DataFlowPath& first = occurrences_[records.front()];
    scope_key_ = ThreeNames{ascii_identifier_key(first.module),
                            ascii_identifier_key(first.procedure), std::string()};
    for (size_t begin = 0; begin < records.size();) {
      size_t end = begin + 1;
      const uint64_t position = occurrences_[records[begin]].path_position;
      while (end < records.size() && occurrences_[records[end]].path_position == position) ++end;
      const std::span<const size_t> group(records.data() + begin, end - begin);
      // A position's reads see only the writes of earlier positions.
      for (size_t record : group) {
        if (!pair_reads(occurrences_[record])) return false;
      }
      record_writes(group);
      begin = end;
    }
    return true;
  }

 private:
  const CandidateNames& names_of(uint64_t id) {
    std::unique_ptr<CandidateNames>& names = names_[id];
    if (!names) names = std::make_unique<CandidateNames>(candidate_names(tables_, candidates_[id]));
    return *names;
  }

  bool pair_reads(const DataFlowPath& record) {
    const CandidateNames& names = names_of(record.data_flow_id);
    for (const InputName& input : names.inputs) {
      if (!steps_.take()) return stop();
      switch (input.kind) {
        case InputName::Kind::none:
          break;
        case InputName::Kind::qualified:
          if (!emit(record, input, input.qualified_source)) return false;
          break;
        case InputName::Kind::single: {
          const auto writes = reaching_writes_.find(input.key);
          if (writes != reaching_writes_.end()) {
            for (uint64_t source : writes->second.ids) {
              if (!emit(record, input, source)) return false;
            }
            break;
          }
          ThreeNames key = scope_key_;
          key[2] = input.key;
          if (!emit(record, input, declared_source(tables_, key))) return false;
          break;
        }
      }
    }
    return true;
  }

  // The writes of a group replace what reached their names before; two
  // writes of one name at one position both reach.
  void record_writes(std::span<const size_t> group) {
    ++group_number_;
    for (size_t record : group) {
      const uint64_t id = occurrences_[record].data_flow_id;
      const CandidateNames& names = names_of(id);
      if (!names.written_key) continue;
      ReachingWrites& writes = reaching_writes_[*names.written_key];
      if (writes.group != group_number_) {
        writes.group = group_number_;
        writes.ids.clear();
      }
      writes.ids.push_back(id);
    }
  }

  bool emit(const DataFlowPath& record, const InputName& input, std::optional<uint64_t> source) {
    if (!emitted_.insert(EmittedFlow{source, record.data_flow_id, input.key}).second) return true;
    if (result_.records.size() >= max_records_) return stop();
    PathValueFlow& flow = result_.records.emplace_back();
    flow.path_id = record.path_id;
    flow.source_data_flow_id = source;
    flow.target_data_flow_id = record.data_flow_id;
    flow.variable = input.variable;
    if (!source) {
      flow.resolution = PathValueFlowResolution::kNoPriorLocalDefinitionOnPath;
    } else if (*source < candidates_.size() &&
               candidates_[*source].transfer == DataFlowTransfer::kConstantInitializer) {
      flow.resolution = PathValueFlowResolution::kConstantInitializerCandidate;
    } else {
      flow.resolution = PathValueFlowResolution::kReachingDefinitionCandidate;
    }
    flow.condition_count = record.condition_count;
    flow.feasibility = record.feasibility == PathFeasibility::kInfeasibleConstantCondition
                           ? PathFeasibility::kInfeasibleConstantCondition
                           : PathFeasibility::kNotChecked;
    flow.path_complete = record.path_complete;
    return true;
  }

  bool stop() {
    result_.truncated = true;
    return false;
  }

  const DeclarationTables& tables_;
  std::span<const DataFlowCandidate> candidates_;
  std::span<const DataFlowPath> occurrences_;
  uint64_t max_records_;
  StepCounter steps_;
  PathPassResult<PathValueFlow>& result_;
  std::vector<std::unique_ptr<CandidateNames>> names_;  // per candidate, on first use
  ThreeNames scope_key_;  // the current path's (module key, procedure key, -)
  // The facts that wrote each name at the latest position so far, and the
  // group of that position.
  struct ReachingWrites {
    uint64_t group = 0;
    std::vector<uint64_t> ids;
  };
  TextMap<ReachingWrites> reaching_writes_;
  uint64_t group_number_ = 0;
  // The pairings of the current path: each path is walked once, so a pairing
  // with another path's id never meets these.
  std::unordered_set<EmittedFlow, EmittedFlowHash> emitted_;
};

}  // namespace

void collect_path_declaration_keys(ThreeNameMap<PathDeclarationCounts>& procedure_declaration_counts,
                                   std::string_view module_key, std::string_view procedure_key,
                                   const std::vector<Statement>& statements) {
  ThreeNames key{std::string(module_key), std::string(procedure_key), std::string()};
  visit_statements_preorder(statements, [&](const Statement& statement) {
    const Boxed<Declaration>& declaration = statement.declaration;
    if (declaration && is_procedure_declaration_kind(declaration->kind)) {
      key[2] = ascii_identifier_key(declaration->name);
      count_declaration(procedure_declaration_counts[key], declaration->kind);
    }
    return StatementWalk::Descend;
  });
}

PathPassResult<PathValueFlow> compute_path_value_flows(
    std::span<const Module> modules, std::span<const DataFlowCandidate> candidates,
    std::span<const DataFlowPath> data_flow_paths, uint64_t max_records, uint64_t max_steps) {
  PathPassResult<PathValueFlow> result;
  const DeclarationTables tables = build_declaration_tables(modules, candidates);

  // The records of each path, paths in the order they first appear.
  std::vector<std::vector<size_t>> paths;
  std::unordered_map<uint64_t, size_t> path_slots;
  for (size_t i = 0; i < data_flow_paths.size(); ++i) {
    if (data_flow_paths[i].data_flow_id >= candidates.size()) continue;
    const auto [slot, added] = path_slots.try_emplace(data_flow_paths[i].path_id, paths.size());
    if (added) paths.emplace_back();
    paths[slot->second].push_back(i);
  }

  ValueFlowWalk walk(tables, candidates, data_flow_paths, max_records, max_steps, result);
  for (std::vector<size_t>& records : paths) {
    if (!walk.walk_path(records)) return result;
  }
  return result;
}
