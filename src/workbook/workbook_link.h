#pragma once
// Linking the analysed code of a workbook project to the workbook read from
// the same package: the sheet selectors and Names calls of the code become
// references, its Range, Cells, table and defined-name accesses become
// ExcelWorksheetAccessCandidates with the data accesses made through them
// and the workbook cells inside them, and each data access that one
// candidate alone lists is claimed by it on the records of its paths.
//
// Every walker goes through the procedures in module and procedure order,
// leaving out those where ThisWorkbook is declared again. A record whose key
// (module and procedure with A to Z folded, start and end byte) was already
// seen in the same step is dropped. Nothing here fails: the two cell
// budgets, spent over the whole project, end as truncation flags.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/options.h"
#include "container/extract.h"
#include "container/workbook_model.h"
#include "dataflow/data_access_flows.h"
#include "dataflow/path_facts.h"
#include "resolve/resolve.h"
#include "syntax/parser_module.h"
#include "workbook/workbook_code.h"

// The lists of an analysis that the linking reads and extends.
struct WorkbookLinkLists {
  const std::vector<Module>& modules;
  std::vector<NameReference>& references;
  const std::vector<DataAccessCandidate>& data_access_candidates;
  std::vector<ExcelWorksheetAccessCandidate>& excel_worksheet_access_candidates;
  std::vector<DataAccessPath>& data_access_paths;
  std::vector<DataAccessValueFlow>& data_access_value_flows;
  std::vector<DataAccessPredicate>& data_access_predicates;
};

// Links the analysed code of `project` to its workbook. For the host
// profile excel only: appends the sheet selectors to the references, then
// the access candidates to excel_worksheet_access_candidates with the data
// accesses made through them and the workbook cells inside them (budgets
// max_access_cell_ids and max_data_flow_steps; the module sources are lexed
// again within max_tokens), then the Names calls to the references. For
// every host profile, last: each data-access path, value flow and predicate
// gets the access candidate that alone lists its data access, or none.
void link_workbook_code(const WorkbookLinkLists& lists, const ExtractedProject& project,
                        const AnalysisOptions& options);

// Per module, per procedure: whether the walkers go through it: its module
// spells ThisWorkbook somewhere and shadows_this_workbook is false.
using LinkedProcedures = std::vector<std::vector<uint8_t>>;
LinkedProcedures procedures_to_link(std::span<const Module> modules);

// The access candidates of every linked procedure: each module's source
// text lexed once (at most `max_tokens` tokens, at least 1), then per
// procedure the Range and Cells, defined-name target and table walkers, in
// that order. Repeated keys are dropped, and a "range" candidate whose text
// may be a defined name gets its defined-name fields when the workbook has
// defined names.
std::vector<ExcelWorksheetAccessCandidate> collect_workbook_access_candidates(
    std::span<const Module> modules, const LinkedProcedures& linked,
    const WorkbookCodeIndex& workbook, uint64_t max_tokens);

// The workbook cells inside each candidate's bounds, for candidates whose
// sheet is known. Every candidate's flag starts as `cells_truncated`; a
// candidate gets the flag when the cells examined reach
// `max_cells_examined` or the ids attached reach `max_cell_ids`, both
// counted over all candidates, and every later candidate that would be
// matched only gets the flag.
void match_access_candidate_cells(std::vector<ExcelWorksheetAccessCandidate>& candidates,
                                  const std::vector<WorkbookCell>& cells, bool cells_truncated,
                                  uint64_t max_cell_ids, uint64_t max_cells_examined);

// Every candidate lists the data accesses recorded at exactly its span
// (same module and procedure, A to Z folded; a data access without a
// procedure never), in ascending position.
void attach_data_accesses_at_spans(std::vector<ExcelWorksheetAccessCandidate>& candidates,
                                   const CodeSpanIndex& data_accesses);

// The value and formula properties of the linked procedures paired with the
// access candidates they are taken of: each module that has a pair to find
// is lexed again (at most `max_tokens` tokens, at least 1), and each pair's
// data access is added to its candidate's data_access_ids unless listed.
void attach_cell_value_accesses(std::vector<ExcelWorksheetAccessCandidate>& candidates,
                                std::span<const Module> modules, const LinkedProcedures& linked,
                                const WorkbookCodeIndex& workbook,
                                const CodeSpanIndex& data_accesses, uint64_t max_tokens);

// Which access candidate owns each data access: the one candidate whose
// data_access_ids hold it. A data access that two candidates list, or that
// none lists, or that is not below the number of data accesses, has no
// owner.
struct DataAccessClaims {
  static constexpr uint64_t kNone = UINT64_MAX;
  std::vector<uint64_t> owner;  // per data access: a candidate position or kNone

  std::optional<uint64_t> owner_of(uint64_t data_access_id) const {
    if (data_access_id >= owner.size() || owner[data_access_id] == kNone) return std::nullopt;
    return owner[data_access_id];
  }
};
DataAccessClaims claim_data_accesses(std::span<const ExcelWorksheetAccessCandidate> candidates,
                                     uint64_t data_access_count);

// Sets excel_worksheet_access_id on each record of a list that carries a
// data_access_id: the owner of that data access, or none.
template <class Record>
void record_data_access_claims(std::vector<Record>& records, const DataAccessClaims& claims) {
  for (Record& record : records) {
    record.excel_worksheet_access_id = claims.owner_of(record.data_access_id);
  }
}
