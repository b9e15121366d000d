#pragma once
// Function results through call forwarding chains. When a caller assigns a
// Function's result, its "function_return_candidate" record names what the
// result is computed from; names the argument-input step could not follow
// into the callee stay qualified ("Module.Procedure.name": a local of the
// callee assigned from a call, or a Function whose result the callee
// returns). Once every module has been read, this step rewrites such names,
// in place, into the caller's own names: a callee parameter becomes the
// inputs of the argument this call site passes for it, and a local or a
// returned Function is followed through the function-return records made
// inside the callee. One Function's rewritten result can feed another's, so
// the rewriting repeats until nothing changes (at most 32 rounds).
//
// All name keys are identifier_key values. Nothing is reported: a lookup that
// fails, is ambiguous or would loop leaves the name as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "resolve/resolve.h"
#include "syntax/parser.h"
#include "types/typecheck.h"

// ---------------------------------------------------------------------------
// Maps keyed by three texts
// ---------------------------------------------------------------------------

using ThreeNames = std::array<std::string, 3>;

struct ThreeNamesHash {
  size_t operator()(const ThreeNames& names) const;
};

template <class Value>
using ThreeNameMap = std::unordered_map<ThreeNames, Value, ThreeNamesHash>;
using ThreeNameSet = std::unordered_set<ThreeNames, ThreeNamesHash>;

// The value stored under `key`, or null; the texts are compared byte for
// byte, so the caller builds normalised keys. Never inserts.
template <class Value>
const Value* lookup_by_three_names(const ThreeNameMap<Value>& map, const ThreeNames& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------
// Input lists
// ---------------------------------------------------------------------------

using InputList = std::vector<std::string>;

// Whether two input lists name the same keys: order and type characters do
// not matter, duplicates count.
bool name_lists_equal_ignoring_case(std::span<const std::string> a,
                                    std::span<const std::string> b);

// The distinct input lists stored under one key, in the order they came.
struct DistinctInputLists {
  std::vector<InputList> lists;
  std::unordered_set<std::string> signatures;  // one per list, equal lists equal

  // Adds the list unless an equal one is already there.
  void add(const InputList& list);
  // The one list when exactly one is stored; null otherwise.
  const InputList* single() const;
};

// The argument inputs of the pass's call sites: for every record whose
// transfer ends with "argument_input_candidate" and that lies in a
// procedure, its inputs under (caller module, caller procedure, span start,
// span end, callee parameter "Module.Procedure.parameter"), all keys.
struct ArgumentInputTable {
  std::unordered_map<std::string, DistinctInputLists> by_site;
};
ArgumentInputTable build_argument_input_table(std::span<const DataFlowCandidate> flows);

// What the function-return records made inside a procedure feed: under
// (module, procedure, local) the inputs of each record that assigns a local
// variable of the procedure; under (module, procedure, callee) the inputs of
// each record that assigns the procedure's own result from a call of a
// Function not shadowed by a local.
using ReturnInputTable = ThreeNameMap<DistinctInputLists>;
// The keys under which a record's inputs are filed (none, one or two).
std::vector<ThreeNames> return_input_keys(const ProjectIndex& project,
                                          const DataFlowCandidate& record);
ReturnInputTable build_return_input_table(const ProjectIndex& project,
                                          std::span<const DataFlowCandidate> flows);

// ---------------------------------------------------------------------------
// Look-ups
// ---------------------------------------------------------------------------

// The one module whose name has the key of `module_name` and in it the one
// procedure whose name has the key of `procedure_name`; absent when either
// is missing or shared by two.
std::optional<ProcedureRef> find_unique_procedure_by_keys(const ProjectIndex& project,
                                                          std::string_view module_name,
                                                          std::string_view procedure_name);

// The three parts of "Module.Procedure.name"; absent for any other number of
// dots.
std::optional<std::array<std::string_view, 3>> split_three_part_name(std::string_view name);

// The first parameter whose name has the key of `name`; null when none.
const Parameter* find_parameter_by_key(const Procedure& procedure, std::string_view name);

// The inputs of the argument the candidate's call site passes for the
// parameter (names as declared); absent unless the site recorded exactly one
// distinct list for it.
std::optional<InputList> argument_inputs_for_parameter(const DataFlowCandidate& candidate,
                                                       std::string_view module_name,
                                                       std::string_view procedure_name,
                                                       std::string_view parameter_name,
                                                       const ArgumentInputTable& arguments);

// ---------------------------------------------------------------------------
// The rewriting
// ---------------------------------------------------------------------------

// The state of one candidate's rewrite: the triples on the chain being
// followed (a triple met again there is a cycle) and the result of every
// triple already followed to its end, so that a triple reached on many paths
// (a diamond of locals) is followed once.
struct ForwardingWalk {
  ThreeNameSet visited;
  ThreeNameMap<std::optional<InputList>> resolved;
};

// The caller-side names that the qualified name `name` of a function-return
// candidate stands for; absent when it is not a name into the candidate's
// callee that the tables resolve. Chains deeper than 32 stop.
std::optional<InputList> resolve_forwarding_chain(std::string_view name,
                                                  const DataFlowCandidate& candidate,
                                                  const ProjectIndex& project,
                                                  const ArgumentInputTable& arguments,
                                                  const ReturnInputTable& returns,
                                                  ForwardingWalk& walk, uint64_t depth);

// Rewrites the inputs of every "function_return_candidate" record of `flows`
// through forwarding chains, in place, round after round until a round
// changes nothing or 32 rounds have run; the updates of a round take effect
// together when it ends. Returns the number of rounds run (none without
// function-return records).
size_t resolve_function_return_forwarding(const ProjectIndex& project,
                                          std::vector<DataFlowCandidate>& flows);
