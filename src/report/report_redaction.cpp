// The replacement identifiers of the redacted document and the small list
// writers shared by the sections.

#include <algorithm>
#include <charconv>

#include "base/identifier.h"
#include "base/result.h"
#include "report/report.h"

// Folding each byte before mixing it in gives names that differ only in ASCII case the same hash,
// as the equality below requires for keys it calls equal.
size_t AsciiFoldedHash::operator()(std::string_view name) const {
  // FNV-1a over the folded bytes.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(ascii_lower(c));
    hash *= 0x100000001b3ULL;
  }
  return static_cast<size_t>(hash);
}

// Case-insensitive for ASCII letters, so "Module1" and "MODULE1" are one key in the index.
bool AsciiFoldedEqual::operator()(std::string_view a, std::string_view b) const {
  return ascii_iequals(a, b);
}

// Maps each module name to its position and, per module, each procedure name to its position;
// procedure_by_name has one slot per module, aligned by index.
RedactionIndex build_redaction_index(std::span<const Module> modules) {
  RedactionIndex index;
  index.module_by_name.reserve(modules.size());
  index.procedure_by_name.resize(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    // emplace keeps the first position of a name.
    index.module_by_name.emplace(modules[m].name, m);
    auto& procedures = index.procedure_by_name[m];
    procedures.reserve(modules[m].procedures.size());
    for (size_t p = 0; p < modules[m].procedures.size(); ++p) {
      // Here too the first position of a duplicate name is kept, so procedures "Run" and "RUN"
      // both map to the earlier one.
      procedures.emplace(modules[m].procedures[p].name, p);
    }
  }
  return index;
}

size_t redacted_module_position(const RedactionIndex& index, std::string_view module_name) {
  auto it = index.module_by_name.find(module_name);
  // An unknown module name gives position 0, the same as the first module.
  return it == index.module_by_name.end() ? 0 : it->second;
}

size_t redacted_procedure_position(const RedactionIndex& index, std::string_view module_name,
                                   std::string_view procedure_name) {
  // With no modules there is no table to index, so every procedure maps to 0.
  if (index.procedure_by_name.empty()) return 0;
  // An unknown module name falls back to the first module.
  const auto& procedures =
      index.procedure_by_name[redacted_module_position(index, module_name)];
  auto it = procedures.find(procedure_name);
  return it == procedures.end() ? 0 : it->second;
}

void write_module_ref_json(JsonWriter& w, const RedactionIndex& index,
                           std::string_view module_name) {
  if (w.include_source()) {
    w.string(module_name);
  } else {
    w.identifier("module", redacted_module_position(index, module_name));
  }
}

void write_procedure_ref_json(JsonWriter& w, const RedactionIndex& index,
                              std::string_view module_name,
                              const std::optional<std::string>& procedure_name) {
  // An absent procedure prints as null in both forms.
  if (!procedure_name) {
    w.null();
  } else {
    write_procedure_name_ref_json(w, index, module_name, *procedure_name);
  }
}

void write_procedure_name_ref_json(JsonWriter& w, const RedactionIndex& index,
                                   std::string_view module_name,
                                   std::string_view procedure_name) {
  if (w.include_source()) {
    w.string(procedure_name);
  } else {
    w.identifier("procedure", redacted_procedure_position(index, module_name, procedure_name));
  }
}

// Writes a record's "module" and "procedure" keys; the procedure position is looked up within that
// module's own table.
void write_module_procedure_members(JsonWriter& w, const AnalysisDocumentContext& context,
                                    std::string_view module_name,
                                    const std::optional<std::string>& procedure_name) {
  w.key("module");
  write_module_ref_json(w, context.redaction, module_name);
  w.key("procedure");
  write_procedure_ref_json(w, context.redaction, module_name, procedure_name);
}

void write_condition_list_json(JsonWriter& w, std::span<const std::string> conditions,
                               std::string_view role, uint64_t record_number) {
  if (w.include_source()) {
    w.string_list(conditions);
    return;
  }
  write_condition_ids_json(w, conditions.size(), role, record_number);
}

void write_condition_ids_json(JsonWriter& w, uint64_t count, std::string_view role,
                              uint64_t record_number) {
  // Every identifier of the list starts with "{role}_condition_{record}",
  // put together once per list without a string of its own.
  constexpr std::string_view kCondition = "_condition_";
  char prefix[64];
  // The 64-byte buffer must hold the role, the infix and up to 20 decimal digits of a 64-bit
  // record number; a longer role throws instead of overflowing.
  if (role.size() + kCondition.size() + 20 > sizeof prefix) {
    throw InternalError("condition role too long for its identifiers");
  }
  char* end = std::copy(role.begin(), role.end(), prefix);
  end = std::copy(kCondition.begin(), kCondition.end(), end);
  end = std::to_chars(end, prefix + sizeof prefix, record_number).ptr;
  const std::string_view prefix_text(prefix, static_cast<size_t>(end - prefix));
  w.begin_array();
  // For role "alias" and record 7 the prefix is "alias_condition_7", and each identifier adds its
  // index j, from 0 to count - 1.
  for (uint64_t j = 0; j < count; ++j) w.identifier(prefix_text, j);
  w.end_array();
}

// A null condition pointer gives no label.
std::optional<std::string_view> edge_condition_label(const std::string* condition) {
  if (!condition) return std::nullopt;
  return condition_text_label(*condition);
}

// The first match wins and the tests are case-sensitive substring checks, so text containing both
// "= True" and "case" is labelled "condition true", and text matching none of them is "branch
// condition".
std::string_view condition_text_label(std::string_view text) {
  if (text.find("= True") != std::string::npos) return "condition true";
  if (text.find("= False") != std::string::npos) return "condition false";
  if (text.find("iteration") != std::string::npos) return "next iteration";
  if (text.find("case") != std::string::npos) return "case selection";
  return "branch condition";
}
