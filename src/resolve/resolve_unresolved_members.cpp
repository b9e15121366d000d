// Members that no project module explains, with their Excel candidates.

#include "resolve/resolve_unresolved_members.h"

#include <span>
#include <string>
#include <vector>

#include "base/identifier.h"
#include "resolve/resolve_reads.h"
#include "resolve/resolve_tokens.h"

// The token after the member is read directly, so i + 1 must be a valid token index; each record
// made here carries the module name, the procedure name (absent at module level) and the member's
// span.
void record_unresolved_member(const MemberAccessContext& context, size_t i,
                              std::optional<size_t> procedure, UnresolvedArrival arrival) {
  const BareNameContext& pass = context.pass;
  const std::span<const Token> list = pass.tokens.tokens();
  const Token& member = list[i];
  const Token& next = list[i + 1];
  const Module& module = pass.module();
  const std::optional<std::string> procedure_name =
      procedure ? std::optional<std::string>(module.procedures[*procedure].name) : std::nullopt;
  // The member's lowercase comparison key; the Excel lookups and the "add", "delete", "resize"
  // tests below use it, so «Delete» matches.
  const std::string_view key = pass.tokens.key(i);
  const SourceSpan span = token_span(member);
  // True only when "(" directly follows, as in «ws.Range(r)»; «ws.Rows.Delete» is not indexed.
  const bool indexed = token_is_symbol(next, "(");
  const auto call = [&](KindText resolution, std::optional<uint64_t> count,
                        std::vector<std::string> arguments) {
    pass.output.calls.push_back(CallResolution{module.name, procedure_name,
                                               std::string(member.text), resolution,
                                               count, std::move(arguments), std::nullopt,
                                               std::nullopt, {}, span});
  };

  // A call on a receiver of undecided type: «obj.DoWork 1, 2», «Call
  // obj.Run», «ws.Range(r)». A member that opens its statement is called
  // unless an operator or the statement's "=" follows it («obj.Value = 5»
  // assigns).
  if (arrival == UnresolvedArrival::UndecidedReceiver) {
    const bool opens_statement = member_opens_statement(pass.tokens, i);
    const bool statement_call =
        opens_statement && (argument_may_follow(next) || next.kind == TokenKind::Newline ||
                            next.kind == TokenKind::End || token_is_symbol(next, ":"));
    if (indexed || statement_call) {
      // An argument list that never closes yields no parse, so this call gets zero arguments and a
      // count of 0.
      std::vector<std::string> arguments =
          parse_call_tokens(pass.tokens, i).value_or(std::vector<std::string>{});
      const uint64_t count = arguments.size();
      call(CallResolutionKind::kUnresolvedMemberCallCandidate, count, std::move(arguments));
    }
  }

  // Under any other host the reference falls back to kMemberOrHostPropertyUnresolved and no Excel
  // call or range access is recorded.
  const bool excel = pass.host_profile == HostProfile::Excel;
  const bool object_model_member = excel && is_excel_object_model_member(key);
  pass.output.references.push_back(NameReference{
      module.name, procedure_name, std::string(member.text),
      object_model_member ? NameReferenceKind::kExcelObjectModelMemberCandidate
                          : NameReferenceKind::kMemberOrHostPropertyUnresolved,
      std::nullopt, span});

  // Needs "(": «Range» in «ws.Range(r)» thus gets two calls, the undecided-receiver one first,
  // then this one, while «ws.Rows.Delete» gets none here.
  if (object_model_member && indexed) {
    std::optional<std::vector<std::string>> arguments = parse_call_tokens(pass.tokens, i);
    // Left empty when the list does not parse, unlike the zero count above, so «ws.Range(» can be
    // told from an empty list that closes.
    std::optional<uint64_t> count;
    if (arguments) count = arguments->size();
    call(CallResolutionKind::kExcelObjectModelCallCandidate, count,
         arguments ? std::move(*arguments) : std::vector<std::string>{});
  }

  if (excel && is_excel_range_property(key)) {
    // The three keys always count as writes; any other range property writes only as an assignment
    // target, so «ws.Range(r).Value = 5» writes and «x = ws.Cells(1, 2).Value» reads.
    const bool write = key == "add" || key == "delete" || key == "resize" ||
                       is_assignment_target(pass.tokens, i);
    pass.output.data_access_candidates.push_back(DataAccessCandidate{
        module.name, procedure_name,
        write ? DataAccessOperation::kWriteCandidate : DataAccessOperation::kReadCandidate,
        access_target_text(pass.tokens, i), true, span});
  }
}
