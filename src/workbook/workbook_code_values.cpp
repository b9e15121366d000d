// Value and formula properties of what the code names in the workbook: the
// data access the resolution pass records at S.Range("A1").Value is made
// through the Range access inside the expression Value is taken of. Both
// sides are found through span indexes, so pairing costs the pairs made and
// not accesses times data accesses.

#include <algorithm>
#include <array>

#include "base/identifier.h"
#include "workbook/workbook_code.h"

namespace {

constexpr std::array<std::string_view, 6> kCellValueProperties = {
    "value", "value2", "formula", "formula2", "formular1c1", "formula2r1c1"};

bool is_cell_value_property(std::string_view name) {
  return std::any_of(kCellValueProperties.begin(), kCellValueProperties.end(),
                     [&](std::string_view property) { return ascii_iequals(name, property); });
}

// A to Z folded, then byte order; a shorter text before its extensions.
int compare_folded(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = static_cast<unsigned char>(ascii_lower(a[i]));
    const unsigned char y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool entry_less(const CodeSpanEntry& a, const CodeSpanEntry& b) {
  if (a.start != b.start) return a.start < b.start;
  if (a.end != b.end) return a.end < b.end;
  return a.position < b.position;
}

// Adds one record to its procedure's entries. Records come grouped by
// procedure, so the group of the previous record is tried first.
class SpanIndexBuilder {
 public:
  void add(std::string_view module, std::string_view procedure, const SourceSpan& span,
           uint64_t position) {
    if (current_ == nullptr || compare_folded(module, module_) != 0 ||
        compare_folded(procedure, procedure_) != 0) {
      auto it = index_.by_procedure.find(std::pair{module, procedure});
      if (it == index_.by_procedure.end()) {
        it = index_.by_procedure
                 .emplace(std::pair{std::string(module), std::string(procedure)},
                          std::vector<CodeSpanEntry>{})
                 .first;
      }
      current_ = &it->second;
      module_ = it->first.first;
      procedure_ = it->first.second;
    }
    current_->push_back(CodeSpanEntry{span.start, span.end, position});
  }

  CodeSpanIndex finish() {
    for (auto& [key, entries] : index_.by_procedure) {
      // Positions were added in ascending order: a stable sort by span
      // keeps them so among equal spans.
      std::stable_sort(entries.begin(), entries.end(), entry_less);
    }
    return std::move(index_);
  }

 private:
  CodeSpanIndex index_;
  std::vector<CodeSpanEntry>* current_ = nullptr;
  std::string_view module_;
  std::string_view procedure_;
};

}  // namespace

bool FoldedProcedureLess::operator()(std::pair<std::string_view, std::string_view> a,
                                     std::pair<std::string_view, std::string_view> b) const {
  const int module = compare_folded(a.first, b.first);
  return module != 0 ? module < 0 : compare_folded(a.second, b.second) < 0;
}

CodeSpanIndex index_data_access_spans(std::span<const DataAccessCandidate> data_accesses) {
  SpanIndexBuilder builder;
  for (uint64_t position = 0; position < data_accesses.size(); ++position) {
    const DataAccessCandidate& access = data_accesses[position];
    if (access.procedure) builder.add(access.module, *access.procedure, access.span, position);
  }
  return builder.finish();
}

CodeSpanIndex index_access_candidate_spans(
    std::span<const ExcelWorksheetAccessCandidate> candidates) {
  SpanIndexBuilder builder;
  for (uint64_t position = 0; position < candidates.size(); ++position) {
    const ExcelWorksheetAccessCandidate& candidate = candidates[position];
    builder.add(candidate.module, candidate.procedure.value_or(std::string()), candidate.span,
                position);
  }
  return builder.finish();
}

std::span<const CodeSpanEntry> procedure_span_entries(const CodeSpanIndex& index,
                                                      std::string_view module,
                                                      std::string_view procedure) {
  const auto it = index.by_procedure.find(std::pair{module, procedure});
  if (it == index.by_procedure.end()) return {};
  return it->second;
}

std::span<const CodeSpanEntry> entries_at_span(std::span<const CodeSpanEntry> entries,
                                               uint64_t start, uint64_t end) {
  const auto first = std::lower_bound(entries.begin(), entries.end(), CodeSpanEntry{start, end, 0},
                                      entry_less);
  auto last = first;
  while (last != entries.end() && last->start == start && last->end == end) ++last;
  return {first, last};
}

std::optional<uint64_t> find_data_access_at(const CodeSpanIndex& data_accesses,
                                            std::string_view module, std::string_view procedure,
                                            uint64_t start, uint64_t end) {
  const std::span<const CodeSpanEntry> at =
      entries_at_span(procedure_span_entries(data_accesses, module, procedure), start, end);
  if (at.empty()) return std::nullopt;
  return at.front().position;
}

void find_cell_value_accesses(const Expression& expression, const CodeWalkContext& context,
                              const CellValueIndexes& indexes, std::vector<CellValuePair>& out) {
  std::vector<uint64_t> inside;
  CodeExpressionChecks checks;
  checks.member_after_object = true;
  checks.at_member = [&](const Member& member) {
    if (!member.object || !is_cell_value_property(member.name)) return;
    const std::optional<SourceSpan> token = find_member_token(context.tokens, member);
    if (!token) return;
    const std::optional<uint64_t> data_access = find_data_access_at(
        indexes.data_accesses, context.module, context.procedure, token->start, member.span.end);
    if (!data_access) return;
    // The access candidates are anchored on tokens, so those inside the
    // object are those that start inside it (and end there too).
    const SourceSpan& object = member.object->span();
    const std::span<const CodeSpanEntry> entries =
        procedure_span_entries(indexes.access_candidates, context.module, context.procedure);
    auto it = std::lower_bound(entries.begin(), entries.end(), CodeSpanEntry{object.start, 0, 0},
                               entry_less);
    inside.clear();
    for (; it != entries.end() && it->start <= object.end; ++it) {
      if (it->end <= object.end) inside.push_back(it->position);
    }
    std::sort(inside.begin(), inside.end());
    for (const uint64_t access : inside) out.push_back(CellValuePair{access, *data_access});
  };
  visit_code_expression(expression, checks, context);
}
