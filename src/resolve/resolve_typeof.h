#pragma once
// The preparation of one module for the token pass: every TypeOf...Is test
// of its procedures becomes a type fact saying what the test can be decided
// to, the tokens of the tested type names are marked, and the module's
// declared names and per procedure its labels, On GoTo/GoSub destinations
// and local names are tabled.
//
// The per-procedure tables are indexed by the procedure's position in the
// module, never by its name: a Property Get and the Property Let of the
// same property each keep their own labels and locals.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_tokens.h"
#include "syntax/label_key.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// (start byte, end byte) of a token or statement.
using SpanPair = std::pair<uint64_t, uint64_t>;
struct SpanPairHash {
  size_t operator()(const SpanPair& span) const {
    return std::hash<uint64_t>{}(span.first * 1000003u ^ span.second);
  }
};
using SpanPairHashSet = std::unordered_set<SpanPair, SpanPairHash>;

// What a TypeOf test can be decided to.
struct TypeOfTestStatus {
  // The operand is Nothing.
  static constexpr std::string_view kRuntimeError91 = "runtime_error_91_candidate";
  // The operand's type cannot be inferred.
  static constexpr std::string_view kUnresolvedObjectType = "unresolved_object_type";
  // A known type that is neither an object nor a user type.
  static constexpr std::string_view kInvalidNonObjectOperand = "invalid_non_object_operand";
  // The operand's type is the tested type (a user type for the second).
  static constexpr std::string_view kSameDeclaredType = "same_declared_type_candidate";
  static constexpr std::string_view kSameDeclaredUdt = "same_declared_udt_candidate";
  // The operand's class implements the tested type.
  static constexpr std::string_view kImplementedInterface = "implemented_interface_candidate";
  // Tested against Object: a project class, or an Excel object type.
  static constexpr std::string_view kObjectSupertype = "object_supertype_candidate";
  // A Variant or Object operand: only the run decides.
  static constexpr std::string_view kRuntimeCheckRequired = "runtime_type_check_required";
  static constexpr std::string_view kRuntimeCheckUnresolved = "runtime_type_check_unresolved";
};

// One TypeOf...Is expression of a procedure body.
struct TypeOfTest {
  size_t procedure = 0;  // position in the module's procedures
  const Expression* operand = nullptr;
  std::string type_name;  // as written
  SourceSpan type_name_span;
  SourceSpan span;  // the whole test
};

// The tests of a statement tree, walked in statement order: a statement's
// slots (value, target, post-condition, loop start, end and step), its Case
// clauses, then its children; each expression in pre-order.
void collect_type_tests(size_t procedure, const std::vector<Statement>& statements,
                        std::vector<TypeOfTest>& out);
// The span pairs of every "jump_target" statement of a tree.
void collect_jump_targets(const std::vector<Statement>& statements, SpanPairHashSet& out);
// The comparison key of a type name: identifier_key without a leading
// "excel.".
std::string strip_excel_qualifier(std::string_view text);

// What the token pass reads of one module besides its tokens.
struct ModuleTables {
  // Every identifier token inside the type name of a TypeOf test.
  SpanPairHashSet typeof_type_token_spans;
  // The first token of each tested type name: the name as written and its
  // span.
  std::unordered_map<SpanPair, std::pair<std::string, SourceSpan>, SpanPairHash>
      typeof_type_names;
  // Module-level declarations other than Enums, user types and their
  // fields, Events and Declares.
  TextSet module_declared_keys;
  // Per procedure (by position in the module): label keys, jump-target
  // spans, and the keys of its parameters and every name declared in its
  // body.
  std::vector<LabelKeySet> procedure_label_keys;
  std::vector<SpanPairHashSet> procedure_jump_target_spans;
  std::vector<TextSet> procedure_local_keys;
  bool option_explicit = false;
};

// Appends one type fact per TypeOf test of the module to `facts` and builds
// its tables.
ModuleTables prepare_module_tables(const ProjectIndex& project, size_t module_index,
                                   const ModuleTokens& tokens, HostProfile host_profile,
                                   std::vector<TypeFact>& facts);
