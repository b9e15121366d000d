// The linking steps run over the finished analysis of a workbook project.

#include "workbook/workbook_link.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "base/identifier.h"
#include "syntax/lexer.h"

namespace {

// The key by which a step drops records it has already listed.
using RecordKey = std::tuple<std::string, std::string, uint64_t, uint64_t>;

// Builds the duplicate key with module and procedure folded A to Z, so "Mod1"/"Foo" and
// "MOD1"/"foo" at the same span collide. For example, ("Mod1", "Foo", 10..20) gives ("mod1",
// "foo", 10, 20). A record with no procedure gets an empty procedure text, so it keys the same as
// one whose procedure text is empty.
RecordKey record_key(std::string_view module, const std::optional<std::string>& procedure,
                     const SourceSpan& span) {
  return {ascii_lowercase(module), procedure ? ascii_lowercase(*procedure) : std::string(),
          span.start, span.end};
}

// The sheet statuses under which a candidate's sheet is known well enough
// to look for its cells.
constexpr std::array<std::string_view, 8> kCellMatchingSheetStatuses = {
    "workbook_worksheet_name_candidate",  "workbook_sheet_name_candidate",
    "workbook_worksheet_index_candidate", "workbook_sheet_index_candidate",
    "workbook_sheet_metadata_candidate",  "workbook_sheet_index_metadata_candidate",
    "defined_name_target_worksheet_candidate",
    "defined_name_target_worksheet_metadata_candidate",
};

// A candidate needs both known bounds and a sheet status from the list above; the status must
// match exactly and case matters. For example, "known_nonworksheet_sheet_candidate" with bounds
// stays out.
bool takes_part_in_cell_matching(const ExcelWorksheetAccessCandidate& candidate) {
  return candidate.cell_range_bounds &&
         std::find(kCellMatchingSheetStatuses.begin(), kCellMatchingSheetStatuses.end(),
                   candidate.sheet_resolution) != kCellMatchingSheetStatuses.end();
}

// Appends to `references` what `walk` finds in every linked procedure,
// each key once.
void collect_workbook_references(std::span<const Module> modules, const LinkedProcedures& linked,
                                 const WorkbookCodeIndex& workbook,
                                 void (*walk)(const std::vector<Statement>&,
                                              const CodeWalkContext&, std::vector<NameReference>&),
                                 std::vector<NameReference>& references) {
  // Walks write into a scratch list first, so duplicates are dropped only after every procedure
  // has been walked. The first record in module and procedure order is the one kept.
  std::vector<NameReference> found;
  for (size_t m = 0; m < modules.size(); ++m) {
    for (size_t p = 0; p < modules[m].procedures.size(); ++p) {
      // `linked` must have the same shape as `modules`, as procedures_to_link builds it; a
      // procedure marked 0 is never walked.
      if (!linked[m][p]) continue;
      const Procedure& procedure = modules[m].procedures[p];
      // The token field of the context is left empty, so the walkers used through this step never
      // lex the module source.
      walk(procedure.statements, CodeWalkContext{modules[m].name, procedure.name, workbook, {}},
           found);
    }
  }
  // Only records found in this call are compared; references already in the list before the call
  // are not checked against them.
  std::set<RecordKey> seen;
  for (NameReference& reference : found) {
    if (seen.insert(record_key(reference.module, reference.procedure, reference.span)).second) {
      references.push_back(std::move(reference));
    }
  }
}

// Every record of the walkers hangs on the name ThisWorkbook, so a module
// whose text never spells it (A to Z folded) needs neither lexing nor walks.
bool mentions_this_workbook(std::string_view source) {
  // The needle is already lower case and only the source side is folded, so "thisWORKBOOK" and
  // "[ThisWorkbook]" match. Any substring matches, so a match inside a comment, string or longer
  // identifier only costs a walk; it never drops one.
  constexpr std::string_view kName = "thisworkbook";
  return std::search(source.begin(), source.end(), kName.begin(), kName.end(),
                     [](char a, char b) { return ascii_lower(a) == b; }) != source.end();
}

}  // namespace

// Returns one 0/1 entry per procedure, grouped per module. A module that never spells the name, or
// declares it itself, gets 0 for every procedure; otherwise a procedure gets 0 only when it
// declares the name.
LinkedProcedures procedures_to_link(std::span<const Module> modules) {
  LinkedProcedures linked(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    // Despite its name, this flag is also true when the name is simply absent from the module
    // text. Both cases switch off the whole module.
    const bool module_shadows =
        !mentions_this_workbook(module.source) || module_declares_this_workbook(module);
    linked[m].reserve(module.procedures.size());
    for (const Procedure& procedure : module.procedures) {
      linked[m].push_back(!module_shadows && !procedure_declares_this_workbook(procedure));
    }
  }
  return linked;
}

std::vector<ExcelWorksheetAccessCandidate> collect_workbook_access_candidates(
    std::span<const Module> modules, const LinkedProcedures& linked,
    const WorkbookCodeIndex& workbook, uint64_t max_tokens) {
  std::vector<ExcelWorksheetAccessCandidate> found;
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    // A module with no linked procedure is skipped before lexing, so its source is never
    // tokenized.
    if (std::find(linked[m].begin(), linked[m].end(), 1) == linked[m].end()) continue;
    // The source is lexed once per module and the tokens are shared by all its procedures. A
    // budget of 0 is raised to 1, so the lexer always gets a positive limit.
    const LexResult lexed = tokenize(module.source, std::max<uint64_t>(max_tokens, 1));
    for (size_t p = 0; p < module.procedures.size(); ++p) {
      if (!linked[m][p]) continue;
      const Procedure& procedure = module.procedures[p];
      const CodeWalkContext context{module.name, procedure.name, workbook, lexed.tokens};
      // The walker order decides which record survives when two walkers report the same key: the
      // earlier walker's record is kept by the dedup below.
      walk_range_accesses(procedure.statements, context, found);
      walk_defined_name_targets(procedure.statements, context, found);
      walk_table_accesses(procedure.statements, context, found);
    }
  }

  std::vector<ExcelWorksheetAccessCandidate> kept;
  std::set<RecordKey> seen;
  const bool has_defined_names = !workbook.defined_names.empty();
  for (ExcelWorksheetAccessCandidate& candidate : found) {
    // The duplicate check runs before resolution, so a dropped duplicate is never resolved against
    // the defined names.
    if (!seen.insert(record_key(candidate.module, candidate.procedure, candidate.span)).second) {
      continue;
    }
    // Only the exact access kind "range" is looked up, and only when the workbook has at least one
    // defined name.
    if (candidate.access_kind == "range" && has_defined_names) {
      resolve_range_defined_name_selector(candidate, workbook);
    }
    kept.push_back(std::move(candidate));
  }
  return kept;
}

void match_access_candidate_cells(std::vector<ExcelWorksheetAccessCandidate>& candidates,
                                  const std::vector<WorkbookCell>& cells, bool cells_truncated,
                                  uint64_t max_cell_ids, uint64_t max_cells_examined) {
  // The cells of each sheet, by sheet position and by sheet name (full
  // Unicode lower-casing), in cell order.
  std::unordered_map<uint64_t, std::vector<uint64_t>> by_sheet_index;
  // Cell ids are positions in `cells`, pushed in ascending order. Names are Unicode-lowercased on
  // both sides, so a candidate "ÄPFEL" finds cells of sheet "äpfel".
  std::unordered_map<std::string, std::vector<uint64_t>> by_sheet_name;
  for (uint64_t id = 0; id < cells.size(); ++id) {
    by_sheet_index[cells[id].sheet_index].push_back(id);
    by_sheet_name[unicode_lowercase(cells[id].sheet_name)].push_back(id);
  }
  uint64_t examined = 0;
  uint64_t attached = 0;
  bool exhausted = false;
  for (ExcelWorksheetAccessCandidate& candidate : candidates) {
    // Every candidate, even one that is skipped, starts with the project-wide flag and an empty id
    // list, so ids left from an earlier run vanish.
    candidate.workbook_cell_matches_truncated = cells_truncated;
    candidate.workbook_cell_ids.clear();
    if (!takes_part_in_cell_matching(candidate)) continue;
    // Once a budget ran out, each later candidate that takes part only gets the flag; candidates
    // outside the matching keep the plain `cells_truncated` value.
    if (exhausted) {
      candidate.workbook_cell_matches_truncated = true;
      continue;
    }
    const std::vector<uint64_t>* sheet_cells = nullptr;
    // The sheet index wins over the name when both are set. An index that no cell has leaves the
    // sheet unknown; the name is not tried as a fallback.
    if (candidate.sheet_index_candidate) {
      const auto it = by_sheet_index.find(*candidate.sheet_index_candidate);
      if (it != by_sheet_index.end()) sheet_cells = &it->second;
    } else if (candidate.sheet_candidate) {
      const auto it = by_sheet_name.find(unicode_lowercase(*candidate.sheet_candidate));
      if (it != by_sheet_name.end()) sheet_cells = &it->second;
    }
    // An unknown sheet attaches nothing and leaves the flag as `cells_truncated`.
    if (sheet_cells == nullptr) continue;
    const CellRangeBounds& bounds = *candidate.cell_range_bounds;
    for (const uint64_t id : *sheet_cells) {
      // The check comes before the increment, so exactly `max_cells_examined` cells are looked at.
      // With Data cells [0, 2, 3, 5] and a budget of 4, all four are examined and only the next
      // candidate hits the limit; with a budget of 3, the break comes at cell 5.
      if (examined >= max_cells_examined) {
        exhausted = true;
        break;
      }
      ++examined;
      const WorkbookCell& cell = cells[id];
      // Bounds are inclusive on both ends. A cell with no row or column never matches, yet it
      // still used one step of the examined budget.
      if (!cell.row || !cell.column || *cell.row < bounds.first_row ||
          *cell.row > bounds.last_row || *cell.column < bounds.first_column ||
          *cell.column > bounds.last_column) {
        continue;
      }
      // The id budget is tested only for a cell that lies inside the bounds. So with max_cell_ids
      // 2 and two hits, the candidate finishes unflagged, and the next candidate is flagged at its
      // first hit.
      if (attached >= max_cell_ids) {
        exhausted = true;
        break;
      }
      candidate.workbook_cell_ids.push_back(id);
      ++attached;
    }
    // Flags the candidate during which either budget ran out; its ids found so far stay.
    if (exhausted) candidate.workbook_cell_matches_truncated = true;
  }
}

void attach_data_accesses_at_spans(std::vector<ExcelWorksheetAccessCandidate>& candidates,
                                   const CodeSpanIndex& data_accesses) {
  // A ListRows.Add stands for the row the data access at its Add token
  // adds; any other candidate, too, for a data access recorded at its very
  // token.
  for (ExcelWorksheetAccessCandidate& candidate : candidates) {
    // Exact start and end are required; a data access that only overlaps the candidate's span, or
    // ends one byte later, is not listed.
    const std::span<const CodeSpanEntry> at = entries_at_span(
        procedure_span_entries(data_accesses, candidate.module, candidate.procedure.value_or("")),
        candidate.span.start, candidate.span.end);
    // The list is replaced, not extended, so ids from an earlier run are dropped.
    candidate.data_access_ids.clear();
    for (const CodeSpanEntry& entry : at) candidate.data_access_ids.push_back(entry.position);
  }
}

void attach_cell_value_accesses(std::vector<ExcelWorksheetAccessCandidate>& candidates,
                                std::span<const Module> modules, const LinkedProcedures& linked,
                                const WorkbookCodeIndex& workbook,
                                const CodeSpanIndex& data_accesses, uint64_t max_tokens) {
  // Positions in `candidates` are the access ids that the pairs refer to, so the index must be
  // built from the list as it stands now.
  const CodeSpanIndex access_index = index_access_candidate_spans(candidates);
  const CellValueIndexes indexes{data_accesses, access_index};
  // A procedure without access candidates or without data accesses makes
  // no pair: neither it nor a module of only such procedures is looked at.
  auto may_pair = [&](const Module& module, const Procedure& procedure) {
    return !procedure_span_entries(access_index, module.name, procedure.name).empty() &&
           !procedure_span_entries(data_accesses, module.name, procedure.name).empty();
  };
  std::vector<CellValuePair> pairs;
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    std::vector<size_t> walked;
    for (size_t p = 0; p < module.procedures.size(); ++p) {
      // A module whose linked procedures all fail may_pair is skipped below without being lexed.
      if (linked[m][p] && may_pair(module, module.procedures[p])) walked.push_back(p);
    }
    if (walked.empty()) continue;
    const LexResult lexed = tokenize(module.source, std::max<uint64_t>(max_tokens, 1));
    for (const size_t p : walked) {
      const Procedure& procedure = module.procedures[p];
      walk_cell_value_accesses(procedure.statements,
                               CodeWalkContext{module.name, procedure.name, workbook, lexed.tokens},
                               indexes, pairs);
    }
  }
  // The ids already listed, so that a pair found twice (a With object is
  // walked in its statement and again in its block) or a data access
  // already at the candidate's span is listed once.
  std::set<std::pair<uint64_t, uint64_t>> listed;
  // The set is seeded with the at-span ids, so a pair repeating one of them adds nothing. New ids
  // are appended after the at-span ids, in walk order.
  for (uint64_t a = 0; a < candidates.size(); ++a) {
    for (const uint64_t d : candidates[a].data_access_ids) listed.emplace(a, d);
  }
  for (const CellValuePair& pair : pairs) {
    // A pair whose access id is not a position in `candidates` is ignored.
    if (pair.access_id >= candidates.size()) continue;
    if (listed.emplace(pair.access_id, pair.data_access_id).second) {
      candidates[pair.access_id].data_access_ids.push_back(pair.data_access_id);
    }
  }
}

DataAccessClaims claim_data_accesses(std::span<const ExcelWorksheetAccessCandidate> candidates,
                                     uint64_t data_access_count) {
  // Each data access is owned by the first candidate that lists it until a
  // second, different one does; then it has no owner for good.
  constexpr uint64_t kUnseen = DataAccessClaims::kNone - 1;
  // kUnseen marks a data access no candidate has listed yet; kNone marks one that has been listed
  // by two different candidates.
  DataAccessClaims claims;
  claims.owner.assign(data_access_count, kUnseen);
  for (uint64_t a = 0; a < candidates.size(); ++a) {
    for (const uint64_t d : candidates[a].data_access_ids) {
      // Ids at or above the data access count are skipped and claim nothing.
      if (d >= data_access_count) continue;
      uint64_t& owner = claims.owner[d];
      // With candidates listing {0,2,7}, {2,3} and {2,4} and a count of 5: 0→0; 2→0, then none at
      // candidate 1, and it stays none at candidate 2; 3→1; 4→2; 7 is skipped. The same candidate
      // listing an id twice keeps it.
      if (owner == kUnseen) {
        owner = a;
      } else if (owner != a) {
        owner = DataAccessClaims::kNone;
      }
    }
  }
  // Ids that were never listed end as kNone too, so `owner` only holds candidate positions or
  // kNone.
  std::replace(claims.owner.begin(), claims.owner.end(), kUnseen, DataAccessClaims::kNone);
  return claims;
}

namespace {

void link_excel_workbook(const WorkbookLinkLists& result, const ExtractedProject& project,
                         const AnalysisOptions& options) {
  // The sheets, defined names and tables are indexed once and shared by every step below.
  const WorkbookCodeIndex workbook =
      index_workbook_for_code(project.sheets, project.defined_names, project.tables);
  const LinkedProcedures linked = procedures_to_link(result.modules);
  // Sheet selectors are appended here and Names calls only at the end, so the references read:
  // earlier ones, then selectors, then names.
  collect_workbook_references(result.modules, linked, workbook, &walk_worksheet_selectors,
                              result.references);
  std::vector<ExcelWorksheetAccessCandidate>& candidates = result.excel_worksheet_access_candidates;
  // New candidates are appended after any already in the list; the attach and match steps below
  // then rewrite the ids of every candidate in the list.
  for (ExcelWorksheetAccessCandidate& candidate : collect_workbook_access_candidates(
           result.modules, linked, workbook, options.limits.max_tokens)) {
    candidates.push_back(std::move(candidate));
  }
  const CodeSpanIndex data_accesses = index_data_access_spans(result.data_access_candidates);
  // Data accesses at the exact span are attached first, so the pairing step can skip pairs that
  // repeat them.
  attach_data_accesses_at_spans(candidates, data_accesses);
  attach_cell_value_accesses(candidates, result.modules, linked, workbook, data_accesses,
                             options.limits.max_tokens);
  // Cell matching runs last among the candidate steps. The id budget comes from
  // max_access_cell_ids and the examined-cell budget from max_data_flow_steps.
  match_access_candidate_cells(candidates, project.cells, project.cells_truncated,
                               options.limits.max_access_cell_ids,
                               options.limits.max_data_flow_steps);
  collect_workbook_references(result.modules, linked, workbook, &walk_names_collection,
                              result.references);
}

}  // namespace

void link_workbook_code(const WorkbookLinkLists& result, const ExtractedProject& project,
                        const AnalysisOptions& options) {
  // Only the Excel profile adds references or candidates.
  if (options.host_profile == HostProfile::Excel) link_excel_workbook(result, project, options);
  // The claims are made for every host profile: without the excel linking
  // nothing is listed and every record says so.
  const DataAccessClaims claims = claim_data_accesses(result.excel_worksheet_access_candidates,
                                                      result.data_access_candidates.size());
  // With no candidates listed, every record of the three lists gets no owner, which overwrites any
  // claim set by an earlier linking.
  record_data_access_claims(result.data_access_paths, claims);
  record_data_access_claims(result.data_access_value_flows, claims);
  record_data_access_claims(result.data_access_predicates, claims);
}
