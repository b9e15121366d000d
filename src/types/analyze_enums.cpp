// Enum member values and the Enum declaration checks of the analysis driver.

#include "types/analyze_enums.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "base/identifier.h"

namespace {

// The largest Long. A predecessor with this value leaves the next implicit member without a value,
// and that member gets a VBA1043.
constexpr int32_t kLongMax = std::numeric_limits<int32_t>::max();
// This is an upper bound only. The actual sweep limit is the smaller of this and the project's
// enum_member declaration count, so 131 declarations give 128 sweeps and 3 declarations give 3.
constexpr size_t kMaxSweeps = 128;
// The number of open members one sweep may visit. Resolved members are skipped without spending
// it, and once it runs out, the rest of that sweep is skipped.
constexpr size_t kSweepVisitBudget = 100'000;

// One member in walk order (modules, their Enums, their members).
struct WalkMember {
  // Indexes both ProjectEnums::layouts and `modules`. `declaration` indexes that module's
  // declarations rather than the layout's member list.
  size_t module = 0;
  size_t declaration = 0;
  // Marks where one Enum ends and the next begins, because the walk holds all Enums back to back.
  // The sweeps reset the running predecessor here.
  bool first_in_enum = false;
  // An initializer that names no forward name: it is evaluated.
  bool evaluated = false;
  // The members without a value that its last evaluation read; only a value
  // for one of them can change its answer.
  std::vector<DeclarationRef> missing;
};

// The member before the one being walked, within one Enum.
struct PreviousMember {
  // False only before the first member of an Enum, where implicit_value gives 0. A predecessor
  // that exists but has no value leaves `value` empty, which blocks the next implicit value
  // without an overflow finding.
  bool exists = false;
  std::optional<int32_t> value;
};

// Used by both the first pass and the sweeps, so a VBA1043 reads the same whichever stage finds
// it.
std::string implicit_overflow_message(const std::string& member) {
  return "implicit value for Enum member '" + member +
         "' exceeds the Long range after the preceding member value 2147483647";
}

// The diagnostic an answer other than Evaluated gives; absent for Evaluated.
std::optional<std::pair<KindText, std::string>> objection_of(const EnumValueResult& result,
                                                             const std::string& member) {
  using Finding = std::pair<KindText, std::string>;
  // The alternatives are checked in a fixed order and each maps to one code. Every other
  // alternative, Evaluated included whether resolved or not, reaches the final nullopt and gives
  // no finding.
  if (std::holds_alternative<ContainsProcedureCall>(result)) {
    return Finding{"VBA1048", "Enum member '" + member +
                                  "' initializer is not a constant expression because it "
                                  "contains a procedure call"};
  }
  if (std::holds_alternative<ContainsTypeOfTest>(result)) {
    return Finding{"VBA1048", "Enum member '" + member +
                                  "' initializer is not a constant expression because it "
                                  "contains a run-time TypeOf...Is test"};
  }
  if (const auto* variable = std::get_if<ReferencesModuleVariable>(&result)) {
    return Finding{"VBA1049", "Enum member '" + member +
                                  "' initializer references module variable '" + variable->name +
                                  "' instead of a constant expression"};
  }
  if (std::holds_alternative<LongLongValue>(result)) {
    return Finding{"VBA2086", "LongLong value for Enum member '" + member +
                                  "' cannot be implicitly Let-coerced to Long"};
  }
  if (const auto* integral = std::get_if<IntegralOutOfRange>(&result)) {
    return Finding{"VBA1046", "integral value " + integral->value + " for Enum member '" + member +
                                  "' is outside the Long range"};
  }
  if (const auto* floating = std::get_if<FloatingOutOfRange>(&result)) {
    return Finding{"VBA1047", "floating-point value " + floating->value + " for Enum member '" +
                                  member + "' is outside the Long range"};
  }
  return std::nullopt;
}

// Present only for an Evaluated answer marked resolved. An unresolved Evaluated answer and every
// objection alike leave the member open.
std::optional<int32_t> resolved_value(const EnumValueResult& result) {
  const auto* evaluated = std::get_if<Evaluated>(&result);
  if (evaluated == nullptr || !evaluated->resolved) return std::nullopt;
  return evaluated->value;
}

// The implicit value after `previous`: 0 for the first member, one more than
// a resolved predecessor below the largest Long; absent otherwise.
std::optional<int32_t> implicit_value(const PreviousMember& previous) {
  if (!previous.exists) return 0;
  // For example, a predecessor of 9 gives 10. A predecessor of 2147483647 or an open predecessor
  // gives nothing, and only the former is an overflow (see overflows_after).
  if (!previous.value || *previous.value == kLongMax) return std::nullopt;
  return *previous.value + 1;
}

// True only when the predecessor exists and holds exactly the largest Long, so an open predecessor
// never yields VBA1043.
bool overflows_after(const PreviousMember& previous) {
  return previous.exists && previous.value && *previous.value == kLongMax;
}

// The walk order of all members, with the forward-name answers folded in.
std::vector<WalkMember> walk_order(const ProjectEnums& enums) {
  std::vector<WalkMember> walk;
  // member_count is summed by collect_project_enums over the same layouts, so the reservation
  // matches the one entry per member pushed here.
  walk.reserve(enums.member_count);
  // The module, Enum, member order must match the nested loops of the first pass, which index this
  // vector by a running counter.
  for (size_t m = 0; m < enums.layouts.size(); ++m) {
    const EnumLayout& layout = enums.layouts[m];
    for (size_t e = 0; e < layout.enums.size(); ++e) {
      const std::vector<size_t>& members = layout.enums[e].members;
      for (size_t k = 0; k < members.size(); ++k) {
        WalkMember member;
        member.module = m;
        member.declaration = members[k];
        member.first_in_enum = k == 0;
        walk.push_back(std::move(member));
      }
    }
  }
  return walk;
}

// Only a value for a member the last evaluation found missing can change that evaluation's answer.
// The sweeps therefore skip re-evaluating an initializer while this returns false.
bool any_value_arrived(const std::vector<Module>& modules,
                       const std::vector<DeclarationRef>& missing) {
  for (const DeclarationRef& read : missing) {
    if (modules[read.module].declarations[read.declaration].enum_value) return true;
  }
  return false;
}

}  // namespace

// For each member with an initializer, stores the forward name that find_forward_enum_reference
// gives. Members without an initializer keep an empty entry.
ProjectEnums collect_project_enums(const std::vector<Module>& modules,
                                   const ProjectIndex& project) {
  ProjectEnums enums;
  enums.layouts.reserve(modules.size());
  // Sized up front so that forward_names[m] lines up with layouts[m], which the first pass and
  // check_enum_declarations both rely on.
  enums.forward_names.resize(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    enums.layouts.push_back(build_enum_layout(project, m));
    const EnumLayout& layout = enums.layouts.back();
    // Counts by declaration kind rather than through the layout, so members outside any Enum span
    // are included too.
    for (const Declaration& declaration : module.declarations) {
      if (declaration.kind == DeclarationKind::kEnumMember) ++enums.member_declarations;
    }
    auto& forward = enums.forward_names[m];
    forward.resize(layout.enums.size());
    for (size_t e = 0; e < layout.enums.size(); ++e) {
      const std::vector<size_t>& members = layout.enums[e].members;
      enums.member_count += members.size();
      forward[e].resize(members.size());
      for (size_t k = 0; k < members.size(); ++k) {
        const Declaration& member = module.declarations[members[k]];
        if (!member.initializer) continue;
        forward[e][k] = find_forward_enum_reference(layout, module, e, k, *member.initializer);
      }
    }
  }
  return enums;
}

// The first pass records in each WalkMember whether its initializer was evaluated and which
// members it found missing. The sweeps use that record to re-evaluate only initializers whose
// answer can have changed.
void compute_enum_member_values(std::vector<Module>& modules, const ProjectIndex& project,
                                const ProjectEnums& enums, std::vector<Diagnostic>& diagnostics,
                                EnumValueStats* stats) {
  // With no enum_member declarations the function returns before any sweep, so `stats` stays
  // untouched.
  if (enums.member_declarations == 0) return;
  std::vector<WalkMember> walk = walk_order(enums);

  // First pass: each member once, a diagnostic for each initializer that is
  // no admissible Long constant.
  {
    // The position in `walk`. It advances with every member, so walk[at] is always the member
    // being visited.
    size_t at = 0;
    for (size_t m = 0; m < enums.layouts.size(); ++m) {
      for (size_t e = 0; e < enums.layouts[m].enums.size(); ++e) {
        // Reset for each Enum, so the first member of every Enum starts from 0.
        PreviousMember previous;
        const std::vector<std::optional<std::string>>& forward = enums.forward_names[m][e];
        for (size_t k = 0; k < forward.size(); ++k, ++at) {
          WalkMember& walked = walk[at];
          Module& module = modules[m];
          Declaration& member = module.declarations[walked.declaration];
          std::optional<int32_t> value;
          if (!member.initializer) {
            value = implicit_value(previous);
            // Reported here in declaration order, while the member's value stays empty.
            if (overflows_after(previous)) {
              diagnostics.push_back(make_diagnostic("VBA1043", Severity::Error,
                                                    implicit_overflow_message(member.name),
                                                    module.source_name, member.span));
            }
          } else if (!forward[k]) {
            // Only initializers that name no forward name are evaluated. A forward-named member
            // stays open in this pass and in every sweep, and check_enum_declarations reports it
            // as VBA1045.
            walked.evaluated = true;
            EnumValueResult result =
                evaluate_enum_member_value(project, m, *member.initializer, &walked.missing);
            if (stats != nullptr) ++stats->first_pass_evaluations;
            value = resolved_value(result);
            // Objections are reported only in this pass. The sweeps drop the answers of
            // re-evaluations, so an initializer that goes out of range only after a later member
            // gains a value gives no finding.
            if (auto finding = objection_of(result, member.name)) {
              diagnostics.push_back(make_diagnostic(finding->first, Severity::Error,
                                                    std::move(finding->second),
                                                    module.source_name, member.span));
            }
          }
          // Written even when empty. Evaluations through the index read enum_value as it is
          // written, so a later member naming this one sees the value at once.
          member.enum_value = value;
          // An open member still counts as existing, so its implicit successor gets no value and
          // no overflow finding.
          previous = PreviousMember{true, value};
        }
      }
    }
  }

  // Sweeps: the members still open, retried until a sweep resolves nothing.
  std::set<std::pair<std::string, uint64_t>> reported;
  // Seeds the set with the first pass's VBA1043 findings, keyed by source and start offset. This
  // way each member's overflow is added at most once across all sweeps.
  for (const Diagnostic& diagnostic : diagnostics) {
    if (diagnostic.code == "VBA1043") reported.emplace(diagnostic.source, diagnostic.start);
  }
  const size_t sweep_limit = std::min(enums.member_declarations, kMaxSweeps);
  // Resolving a member can unblock members later in the same sweep, but members already passed
  // must wait for the next sweep. An example is a reader visited before the member it names.
  for (size_t sweep = 1;; ++sweep) {
    bool progress = false;
    size_t budget = kSweepVisitBudget;
    size_t evaluations = 0;
    PreviousMember previous;
    for (WalkMember& walked : walk) {
      // Resets the running predecessor at each Enum boundary, just as the first pass does per
      // Enum.
      if (walked.first_in_enum) previous = PreviousMember{};
      Module& module = modules[walked.module];
      Declaration& member = module.declarations[walked.declaration];
      // A resolved member costs no budget and becomes the predecessor of the next implicit member.
      if (member.enum_value) {
        previous = PreviousMember{true, member.enum_value};
        continue;
      }
      // Ends only this sweep. The statistics below are still recorded, and another sweep follows
      // if something was resolved.
      if (budget == 0) break;
      --budget;
      if (member.initializer) {
        // Members never evaluated in the first pass, the forward-named ones, are passed over.
        if (walked.evaluated && any_value_arrived(modules, walked.missing)) {
          // Cleared because the call refills it. The next sweep then tests only the names this
          // evaluation still lacked.
          walked.missing.clear();
          ++evaluations;
          EnumValueResult result = evaluate_enum_member_value(project, walked.module,
                                                              *member.initializer, &walked.missing);
          // Only a resolved answer counts as progress. Objections from this evaluation are
          // discarded.
          if (auto value = resolved_value(result)) {
            member.enum_value = value;
            progress = true;
          }
        }
      } else if (auto value = implicit_value(previous)) {
        member.enum_value = value;
        progress = true;
      } else if (overflows_after(previous) &&
                 reported.emplace(module.source_name, member.span.start).second) {
        diagnostics.push_back(make_diagnostic("VBA1043", Severity::Error,
                                              implicit_overflow_message(member.name),
                                              module.source_name, member.span));
      }
      // A member resolved just above lets the next implicit member resolve within the same sweep.
      previous = PreviousMember{true, member.enum_value};
    }
    if (stats != nullptr) {
      // The budget spent, which equals the open members reached. A sweep that finds everything
      // resolved records 0.
      stats->sweep_visits.push_back(kSweepVisitBudget - budget);
      stats->sweep_evaluations.push_back(evaluations);
    }
    // Stops after a sweep that added no value, or at the sweep limit. Members still open keep an
    // empty enum_value.
    if (!progress || sweep >= sweep_limit) break;
  }
}

// Reads only the layouts and forward names, never the values. Findings are appended per module,
// and within each Enum the head comes first, then its members in order.
void check_enum_declarations(const std::vector<Module>& modules, const ProjectIndex& project,
                             const ProjectEnums& enums, std::vector<Diagnostic>& diagnostics) {
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    const EnumLayout& layout = enums.layouts[m];
    const bool class_like = is_object_module_kind(module.kind);
    for (size_t e = 0; e < layout.enums.size(); ++e) {
      const Declaration& head = module.declarations[layout.enums[e].declaration];
      // A case-insensitive comparison, so Global, GLOBAL and global all count. A Global Enum
      // outside a class-like module passes.
      if (class_like && ascii_iequals(head.visibility, "global")) {
        diagnostics.push_back(make_diagnostic(
            "VBA1050", Severity::Error,
            "Global Enum '" + head.name + "' is not allowed in a class module", module.source_name,
            head.span));
      }
      const std::vector<size_t>& members = layout.enums[e].members;
      for (size_t k = 0; k < members.size(); ++k) {
        const Declaration& member = module.declarations[members[k]];
        // The first variable-like declaration of the module with the
        // member's key is the one it conflicts with.
        for (size_t d : index_lookup(project.names[m].declarations_by_unicode_key,
                                     identifier_key(member.name))) {
          const Declaration& other = module.declarations[d];
          // Only variable-like kinds conflict. A Sub, Type or Enum of the same name is passed
          // over.
          if (!is_variable_declaration_kind(other.kind)) continue;
          diagnostics.push_back(make_diagnostic(
              "VBA1044", Severity::Error,
              "Enum member '" + member.name + "' conflicts with module declaration '" +
                  other.name + "'",
              module.source_name, member.span));
          // One finding per member. With both Dim count and Const COUNT&, only the first matching
          // declaration is named.
          break;
        }
        // This check is independent of the conflict check, so one member can receive both VBA1044
        // and VBA1045.
        if (const std::optional<std::string>& name = enums.forward_names[m][e][k]) {
          diagnostics.push_back(make_diagnostic(
              "VBA1045", Severity::Error,
              "Enum member '" + member.name +
                  "' initializer references itself or an Enum member that is not yet declared '" +
                  *name + "'",
              module.source_name, member.span));
        }
      }
    }
  }
}
