#pragma once
// Type checks of the arguments of a call bound to one project procedure:
// each bound argument against its parameter's passing mode and declared type
// (ByRef exact matches, Let-coercions of Nothing, Null, string literals,
// class default members, user types, objects and LongLong), and whole arrays
// passed to ByVal parameters. The checks only append diagnostics; an argument
// whose types cannot be determined gets no finding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "resolve/resolve_binding.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// One call site of a bound call.
struct ArgumentCheckContext {
  const ProjectIndex& project;  // the modules in project order
  size_t caller_module_index = 0;
  // The procedure that holds the call; null for a call outside any
  // procedure. Its own parameters and locals decide, so a call inside a
  // Property Let is judged with the Let's names, not its Get's.
  const Procedure* caller_procedure = nullptr;
  size_t callee_module_index = 0;
  std::string_view callee_name;  // printed in the messages
  std::string_view callee_kind;  // the callee's kind text ("Sub", "Property Let" ...)
  std::string_view caller_source_name;
  SourceSpan call_span;
  bool excel_host = false;

  const Module& caller_module() const { return project.modules[caller_module_index]; }
  const Module& callee_module() const { return project.modules[callee_module_index]; }
};

// VBA2085, VBA2086, VBA2126, VBA2127, VBA2128, VBA2131, VBA2132, VBA2135: at
// most one finding per bound argument, in the order of `bound`.
void check_argument_coercions(const ArgumentCheckContext& context,
                              std::span<const Parameter> parameters,
                              std::span<const BoundArgument> bound,
                              std::vector<Diagnostic>& diagnostics);
// The same with the value of each binding parsed once by the caller
// (parse_argument_values of `bound`).
void check_argument_coercions(const ArgumentCheckContext& context,
                              std::span<const Parameter> parameters,
                              std::span<const BoundArgument> bound,
                              std::span<const ArgumentValue> values,
                              std::vector<Diagnostic>& diagnostics);

// VBA2056 for every bound argument that is a whole array given to a
// parameter declared ByVal (the written ByVal only; a Property Let's value
// is not).
void check_array_passed_byval(const ArgumentCheckContext& context,
                              std::span<const Parameter> parameters,
                              std::span<const BoundArgument> bound,
                              std::vector<Diagnostic>& diagnostics);

// VBA2126: an argument of a known non-object type given to an object
// parameter.
void check_object_parameter_argument(const ArgumentCheckContext& context,
                                     const Parameter& parameter, std::string_view value_text,
                                     std::string_view argument_type,
                                     std::string_view parameter_type,
                                     std::vector<Diagnostic>& diagnostics);

// Whether the text ("arr" or "arr()") names an array of the module or of
// the procedure (a parameter or a declaration anywhere in its body).
bool is_whole_array_argument(const Module& module, const Procedure* procedure,
                             std::string_view text);

// The identity of a type for exact-match comparison: "builtin:{}",
// "udt:{module}:{}", "class:{module}:{}" or "fixed-string:{size}"; absent
// for anything else (LongPtr, Decimal, unknown names, bad sizes).
std::optional<std::string> argument_type_key(const ProjectIndex& project, size_t module_index,
                                             const Procedure* procedure,
                                             std::string_view type_text);

enum class FixedStringComparison : uint8_t { mismatch, match, undetermined };

// Two declared types of which one or both may be fixed-length Strings: the
// parameter's sizes are folded without a procedure, the argument's in the
// caller's procedure.
FixedStringComparison compare_fixed_string_types(const ProjectIndex& project,
                                                 size_t parameter_module_index,
                                                 std::string_view parameter_type,
                                                 size_t argument_module_index,
                                                 const Procedure* argument_procedure,
                                                 std::string_view argument_type);

// 'String * size' with white space anywhere.
bool is_fixed_length_string_type(std::string_view type_text);
// The size of a fixed-length String type: a literal, or a constant folded
// (a local Const only in the procedure that declares it); absent outside
// 1 to 65526 or when it cannot be folded.
std::optional<uint64_t> fixed_length_string_size(const ProjectIndex& project, size_t module_index,
                                                 const Procedure* procedure,
                                                 std::string_view type_text);
// Byte, Long, Date, Single, Double, String, Boolean, Integer, LongLong and
// Currency (type characters ignored).
bool is_scalar_intrinsic_type(std::string_view type_text);
