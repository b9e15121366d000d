// The data flows of Get, Put, Input #, Line Input #, Print # and Write #.

#include "resolve/resolve_file_io.h"

#include "base/identifier.h"
#include "resolve/resolve_reads.h"

namespace {

enum class FileStatement : uint8_t { Get, Put, Input, Print, Write, LineInput };

bool is_read(FileStatement s) {
  return s == FileStatement::Get || s == FileStatement::Input || s == FileStatement::LineInput;
}
// Get and Put also accept the file number without '#', and they carry a record-number field before
// their items.
bool is_record_form(FileStatement s) { return s == FileStatement::Get || s == FileStatement::Put; }

// Items stop at a newline, the End token or ':', so «Write #1, c.Value: x = 1» leaves x = 1 out.
bool ends_statement(const Token& token) {
  return token.kind == TokenKind::Newline || token.kind == TokenKind::End ||
         token_is_symbol(token, ":");
}

std::string file_target_text(std::string_view number) { return "file#" + std::string(number); }

}  // namespace

void collect_file_io_flows(const ModuleTokens& tokens, size_t keyword, std::string_view keyword_key,
                           const std::string& module, const std::optional<std::string>& procedure,
                           const SourceSpan& keyword_span, std::vector<DataFlowCandidate>& out) {
  const std::span<const Token> list = tokens.tokens();
  const size_t n = list.size();
  if (keyword >= n) return;

  FileStatement kind;
  size_t p = keyword + 1;
  if (keyword_key == "get") {
    kind = FileStatement::Get;
  } else if (keyword_key == "put") {
    kind = FileStatement::Put;
  } else if (keyword_key == "input") {
    kind = FileStatement::Input;
  } else if (keyword_key == "print") {
    kind = FileStatement::Print;
  } else if (keyword_key == "write") {
    kind = FileStatement::Write;
  } else if (keyword_key == "line") {
    if (p >= n || !ascii_iequals(list[p].text, "input")) return;
    kind = FileStatement::LineInput;
    ++p;
  } else {
    return;
  }

  // The keyword opens its line: a statement after a label, Then or ":" is
  // left out.
  const Token& line_first = list[tokens.line_start[keyword]];
  // Comparing the first token of the line with the keyword key, case-insensitively, drops «If a
  // Then Get ...», whose line starts with If; «Line Input» passes because its line starts with
  // Line.
  if (!ascii_iequals(line_first.text, keyword_key)) return;

  size_t end = keyword + 1;
  while (end < n && !ends_statement(list[end])) ++end;

  const bool marked = p < n && token_is_symbol(list[p], "#");
  // Without '#' only Get and Put go on: «Input 1, a» and «Print x» give nothing.
  if (!marked && !is_record_form(kind)) return;
  if (marked) ++p;
  if (p >= end) return;

  // The file number ends at the first top-level "," (for Print also ";").
  size_t separator = end;
  // Bracket depth keeps commas inside parentheses out, so «Input #(n + 1), a(i, j)» takes (n + 1)
  // as the file number.
  int depth = 0;
  for (size_t i = p; i < end; ++i) {
    if (depth == 0 && (token_is_symbol(list[i], ",") ||
                       (kind == FileStatement::Print && token_is_symbol(list[i], ";")))) {
      separator = i;
      break;
    }
    depth += token_bracket_delta(list[i]);
  }
  if (separator == end) return;
  const std::string target = file_target_text(tokens_to_text(list.subspan(p, separator - p)));

  size_t g = separator + 1;
  if (is_record_form(kind)) {
    // The record number is no item.
    depth = 0;
    // Skipping to the next top-level comma drops the record number, empty or not: «Get #1, 5, rec»
    // and «Get #1, , rec» both leave rec.
    const CommaSearch comma = find_top_level_comma(list, g, end, depth);
    if (comma.found) g = comma.position + 1;
  }
  if (g >= end) return;
  const std::vector<TokenSlice> items = split_output_items(list.subspan(g, end - g));

  auto record = [&](std::string record_target, KindText transfer) {
    DataFlowCandidate flow;
    flow.module = module;
    flow.procedure = procedure;
    flow.target = std::move(record_target);
    flow.transfer = transfer;
    flow.span = keyword_span;
    return flow;
  };
  // A read gives one flow per non-empty item, with the item text as target and the file as input.
  if (is_read(kind)) {
    for (TokenSlice item : items) {
      if (item.empty()) continue;
      DataFlowCandidate flow = record(tokens_to_text(item), DataFlowTransfer::kFileReadCandidate);
      flow.inputs.push_back(target);
      push_data_flow_candidate(out, std::move(flow));
    }
  } else {
    // A write gives one flow into the file whose inputs are the names all items read, repeats
    // kept: «Write #1, a, a» reads a twice.
    DataFlowCandidate flow = record(target, DataFlowTransfer::kFileWriteCandidate);
    flow.inputs = collect_item_reads(items);
    push_data_flow_candidate(out, std::move(flow));
  }
}
