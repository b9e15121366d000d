// Host-operation candidates, Excel range and evaluation accesses, and the
// IIf note of the token pass.

#include "resolve/resolve_host_operations.h"

#include <string>
#include <string_view>

#include "base/identifier.h"
#include "resolve/resolve_file_io.h"
#include "resolve/resolve_reads.h"

namespace {

struct HostOperation {
  std::string_view key;
  KindText operation;
};

// The VBA statements and functions that reach outside the program, by
// identifier_key (so Dir$, DIR and dir are one entry). Line counts only
// before Input and is decided apart.
constexpr HostOperation kHostOperations[] = {
    {"put", DataAccessOperation::kFileIoCandidate},
    {"get", DataAccessOperation::kFileIoCandidate},
    {"open", DataAccessOperation::kFileIoCandidate},
    {"seek", DataAccessOperation::kFileIoCandidate},
    {"lock", DataAccessOperation::kFileIoCandidate},
    {"close", DataAccessOperation::kFileIoCandidate},
    {"print", DataAccessOperation::kFileIoCandidate},
    {"write", DataAccessOperation::kFileIoCandidate},
    {"input", DataAccessOperation::kFileIoCandidate},
    {"reset", DataAccessOperation::kFileIoCandidate},
    {"unlock", DataAccessOperation::kFileIoCandidate},
    {"kill", DataAccessOperation::kFilesystemOperationCandidate},
    {"name", DataAccessOperation::kFilesystemOperationCandidate},
    {"mkdir", DataAccessOperation::kFilesystemOperationCandidate},
    {"rmdir", DataAccessOperation::kFilesystemOperationCandidate},
    {"chdir", DataAccessOperation::kFilesystemOperationCandidate},
    {"chdrive", DataAccessOperation::kFilesystemOperationCandidate},
    {"setattr", DataAccessOperation::kFilesystemOperationCandidate},
    {"filecopy", DataAccessOperation::kFilesystemOperationCandidate},
    {"dir", DataAccessOperation::kFilesystemMetadataReadCandidate},
    {"filelen", DataAccessOperation::kFilesystemMetadataReadCandidate},
    {"getattr", DataAccessOperation::kFilesystemMetadataReadCandidate},
    {"filedatetime", DataAccessOperation::kFilesystemMetadataReadCandidate},
    {"shell", DataAccessOperation::kProcessExecutionCandidate},
    {"getobject", DataAccessOperation::kAutomationOrComObjectCandidate},
    {"createobject", DataAccessOperation::kAutomationOrComObjectCandidate},
    {"run", DataAccessOperation::kDynamicInvocationCandidate},
    {"callbyname", DataAccessOperation::kDynamicInvocationCandidate},
    {"environ", DataAccessOperation::kEnvironmentReadCandidate},
    {"executeexcel4macro", DataAccessOperation::kLegacyMacroExecutionCandidate},
};

std::optional<KindText> host_operation(const ModuleTokens& tokens, size_t i,
                                       std::string_view key) {
  if (key == "line") {
    const std::span<const Token> list = tokens.tokens();
    if (i + 1 < list.size() && list[i + 1].text.size() == 5 &&
        ascii_iequals(list[i + 1].text, "input")) {
      return DataAccessOperation::kFileIoCandidate;
    }
    return std::nullopt;
  }
  for (const HostOperation& entry : kHostOperations) {
    if (entry.key == key) return entry.operation;
  }
  return std::nullopt;
}

std::optional<std::string> procedure_name(const BareNameContext& context,
                                          std::optional<size_t> procedure) {
  if (!procedure) return std::nullopt;
  return context.module().procedures[*procedure].name;
}

void record_access(const BareNameContext& context, size_t i, std::optional<size_t> procedure,
                   KindText operation, std::string target) {
  context.output.data_access_candidates.push_back(DataAccessCandidate{
      context.module().name, procedure_name(context, procedure), operation,
      std::move(target), true, token_span(context.tokens.tokens()[i])});
}

void record_host_operation(const BareNameContext& context, size_t i,
                           std::optional<size_t> procedure, std::string_view key) {
  const std::optional<KindText> operation = host_operation(context.tokens, i, key);
  if (!operation) return;
  record_access(context, i, procedure, *operation, statement_text_from_tokens(context.tokens, i));
  if (*operation == DataAccessOperation::kFileIoCandidate) {
    collect_file_io_flows(context.tokens, i, key, context.module().name,
                          procedure_name(context, procedure),
                          token_span(context.tokens.tokens()[i]),
                          context.output.data_flow_candidates);
  }
}

// Whether VBA binds the name to something the project declares where the
// token stands: a local, a module-level name of this module, a public
// symbol of the project, or a procedure this module can call.
bool is_project_name_in_scope(const BareNameContext& context, std::string_view key,
                              std::optional<size_t> procedure) {
  return context.module_tables.module_declared_keys.count(key) != 0 ||
         (procedure && context.module_tables.procedure_local_keys[*procedure].count(key) != 0) ||
         context.tables.module_symbol_keys[context.module_index].count(key) != 0 ||
         context.tables.public_symbol_table.count(key) != 0 ||
         context.index.module_procedure_keys[context.module_index].count(key) != 0 ||
         context.index.standard_non_private_procedure_keys.count(key) != 0;
}

// A range or list property of Excel used by name: Delete, Resize and Add
// change the workbook; otherwise a name left of its statement's "=" is
// written and any other is read.
void record_excel_range_access(const BareNameContext& context, size_t i,
                               std::optional<size_t> procedure, std::string_view key) {
  if (context.host_profile != HostProfile::Excel || !is_excel_range_property(key)) return;
  // A variable or procedure of the project named Value or Rows is no
  // workbook access.
  if (is_project_name_in_scope(context, key, procedure)) return;
  const bool write = key == "delete" || key == "resize" || key == "add" ||
                     is_assignment_target(context.tokens, i);
  record_access(context, i, procedure,
                write ? DataAccessOperation::kWriteCandidate : DataAccessOperation::kReadCandidate,
                access_target_text(context.tokens, i));
}

void record_iif_note(const BareNameContext& context, size_t i, std::string_view key) {
  if (key != "iif") return;
  context.diagnostics.push_back(make_diagnostic(
      "VBA2010", Severity::Note,
      "VBA IIf evaluates both result expressions; both operands are retained rather than "
      "modeled as short-circuit branches",
      context.module().source_name, token_span(context.tokens.tokens()[i])));
}

}  // namespace

void record_call_host_steps(const BareNameContext& context, size_t i,
                            std::optional<size_t> procedure) {
  const std::string_view key = context.tokens.key(i);
  record_host_operation(context, i, procedure, key);
  record_excel_range_access(context, i, procedure, key);
  record_iif_note(context, i, key);
}

void record_name_host_steps(const BareNameContext& context, size_t i,
                            std::optional<size_t> procedure) {
  const std::string_view key = context.tokens.key(i);
  record_excel_range_access(context, i, procedure, key);
  record_iif_note(context, i, key);
}

void record_excel_evaluation(const BareNameContext& context, size_t i,
                             std::optional<size_t> procedure) {
  if (context.host_profile != HostProfile::Excel || !procedure) return;
  // Sheets![A1] names a member of the collection, which Excel looks up
  // rather than evaluates.
  if (i > 0 && context.tokens.tokens()[i - 1].text == "!") return;
  // The enumerator of a collection (c.[_NewEnum]) is a member of the
  // collection, not a name Excel evaluates.
  const std::string_view key = context.tokens.key(i);
  if (key == "_newenum" || is_project_name_in_scope(context, key, procedure)) return;
  record_access(context, i, procedure, DataAccessOperation::kExcelEvaluateCandidate,
                access_target_text(context.tokens, i));
}
