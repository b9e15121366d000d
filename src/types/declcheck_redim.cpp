// ReDim and Erase targets, ReDim Preserve against the ReDim before it, and
// the declaration look-ups behind them.

#include "base/identifier.h"
#include "container/source.h"
#include "syntax/lexer.h"
#include "types/declcheck.h"

namespace {

// Token cap handed to tokenize when a text must reduce to a single identifier, as ReDim and Erase
// target names must.
constexpr uint64_t kSignificantTokenLimit = 32;
// Token cap for bound expressions: tokens past it are not compared, so two bounds that agree in
// their first 128 tokens normalize to the same text.
constexpr uint64_t kBoundTokenLimit = 128;
// Raw bound texts longer than this are never folded, so two unequal long bounds compare as
// differs_textually rather than different_constant.
constexpr size_t kMaxFoldedBoundText = 256;

bool is_variant_text(std::string_view type) {
  return ascii_iequals(trim_unicode_whitespace(type), "variant");
}

// «As New ...»: the type text, leading white space trimmed, starts with
// "new " in any letter case.
bool is_as_new(const std::optional<std::string>& type) {
  if (!type) return false;
  // The space after "new" keeps a type such as NewWidget from matching; an absent type is never As
  // New.
  return starts_with_ascii_ci(skip_vba_whitespace(*type), "new ");
}

// The lexed tokens of a text without newline and end tokens.
std::vector<Token> significant_tokens(const LexResult& lexed) {
  std::vector<Token> tokens;
  for (const Token& token : lexed.tokens) {
    // Dropping these lets a lone name count as exactly one token in tokenize_significant, and
    // keeps them out of the normalized text.
    if (token.kind != TokenKind::Newline && token.kind != TokenKind::End) tokens.push_back(token);
  }
  return tokens;
}

void report(std::vector<Diagnostic>& diagnostics, KindText code, Severity severity,
            std::string message, std::string_view source, const SourceSpan& span) {
  diagnostics.push_back(make_diagnostic(code, severity, std::move(message), source, span));
}

// Whether a ReDim target is one ReDim Preserve is compared for: a dynamic
// array (or a Variant) sized with every upper bound written.
bool is_comparable_target(const ProjectIndex& project, size_t module_index,
                          const Procedure& procedure, const Declaration& declaration,
                          std::string_view name) {
  // As New targets are reported as VBA2075 by redim_targets_walk; false here makes the caller drop
  // any record, so a following ReDim Preserve of that name is not compared.
  if (is_as_new(declaration.type)) return false;
  const DeclarationFacts facts =
      resolve_variable_declaration(project, module_index, procedure, name);
  // These are the facts check_redim_target_kind reports as errors, so a target flagged there gets
  // no VBA2076 as well; a name that resolves to nothing stays comparable.
  if (facts.found && (facts.fixed_size || facts.param_array || facts.constant ||
                      (facts.type_known && !facts.variant && !facts.array))) {
    return false;
  }
  // A target with no dimension list, or with any upper bound missing or blank, is not recorded.
  if (declaration.array_dimensions.empty()) return false;
  for (const ArrayDimension& dimension : declaration.array_dimensions) {
    if (!dimension.upper || trim_unicode_whitespace(*dimension.upper).empty()) return false;
  }
  return true;
}

// Holds references only, so it must not outlive the check_redim_preserve call that builds it.
struct PreserveContext {
  const ProjectIndex& project;
  size_t module_index;
  const Procedure& procedure;
  std::vector<Diagnostic>& diagnostics;

  const Module& module() const { return project.modules[module_index]; }

  // A lower bound as written, or the module's Option Base when none is.
  std::optional<std::string> lower_bound(const ArrayDimension& dimension) const {
    // Example: under Option Base 1, a(10) yields lower bound "1", matching a preceding a(1 To 5);
    // when the module's base is not valid, nullopt makes that comparison undetermined.
    if (dimension.lower) return dimension.lower;
    const ModuleOptions& options = module().options;
    if (!options.array_base_valid) return std::nullopt;
    return std::to_string(options.array_base);
  }
};

// memory maps an identifier key to the dimensions of the last ReDim of that name in the current
// straight run. A plain ReDim, or a Preserve with no record, only sets the baseline; an agreeing
// Preserve replaces it; a disagreeing one is reported and drops the record, so a(5, 5), Preserve
// a(6, 5), Preserve a(7, 5) warns once.
void compare_with_memory(const PreserveContext& context, const Statement& redim,
                         const std::string& name, const std::string& key,
                         const Declaration& declaration, ReDimMemory& memory) {
  auto stored = memory.find(key);
  if (declaration.kind != DeclarationKind::kRedimPreserve || stored == memory.end()) {
    memory[key] = declaration.array_dimensions;
    return;
  }
  const std::vector<ArrayDimension>& before = stored->second;
  const std::vector<ArrayDimension>& after = declaration.array_dimensions;
  const std::string_view source = context.module().source_name;
  if (before.size() != after.size()) {
    report(context.diagnostics, "VBA2076", Severity::Warning,
           "ReDim Preserve for '" + name + "' changes the dimension count from " +
               std::to_string(before.size()) + " to " + std::to_string(after.size()) +
               "; it would raise Error 9 if the preceding ReDim succeeded and this statement "
               "executes",
           source, redim.span);
    memory.erase(stored);
    return;
  }
  bool different_constant = false;
  bool differs_textually = false;
  auto note = [&](BoundComparison comparison) {
    different_constant = different_constant || comparison == BoundComparison::different_constant;
    differs_textually = differs_textually || comparison == BoundComparison::differs_textually;
  };
  // The last dimension's upper bound is skipped because Preserve may change it. Example: a(5, 5)
  // then Preserve a(6, 5) compares at i = 0 upper 5 with 6, a different_constant, and at i = 1
  // only the lower bounds.
  for (size_t i = 0; i < after.size(); ++i) {
    note(compare_bound_expressions(context.lower_bound(before[i]), context.lower_bound(after[i])));
    if (i + 1 < after.size()) note(compare_bound_expressions(before[i].upper, after[i].upper));
  }
  // Undetermined comparisons count as agreement, so an unreadable bound never causes a warning.
  if (!different_constant && !differs_textually) {
    // The next Preserve compares against this one: a(5, 5), Preserve a(5, 9), Preserve a(6, 9)
    // warns only at the last step.
    stored->second = after;
    return;
  }
  const char* change = different_constant
                           ? "a lower bound or non-final upper bound has a different integer "
                             "constant"
                           : "a lower bound or non-final upper-bound expression differs "
                             "textually; value equivalence is not proven";
  const char* outcome = different_constant
                            ? "would raise Error 9 if the preceding ReDim succeeded and this "
                              "statement executes"
                            : "may raise Error 9 if the preceding ReDim succeeded, this "
                              "statement executes, and the evaluated bounds differ";
  report(context.diagnostics, "VBA2076", Severity::Warning,
         "ReDim Preserve for '" + name + "' changes " + change + "; it " + outcome, source,
         redim.span);
  memory.erase(stored);
}

// Each target of one statement is handled in order against the same memory: after ReDim a(5), b(5,
// 5), Preserve b(6, 5), a(7) reports only b, since a changes only its last upper bound.
void preserve_redim_statement(const PreserveContext& context, const Statement& redim,
                              ReDimMemory& memory) {
  for (const Statement& target : redim.children) {
    std::optional<std::string> name;
    if (target.declaration) name = tokenize_significant(target.declaration->name);
    // A target that is not one identifier cannot be matched to a record, so every record is
    // dropped.
    if (!name) {
      memory.clear();
      continue;
    }
    const Declaration& declaration = *target.declaration;
    // The identifier key lets a and A share one record.
    std::string key = identifier_key(*name);
    if (!is_comparable_target(context.project, context.module_index, context.procedure,
                              declaration, *name)) {
      memory.erase(key);
      continue;
    }
    compare_with_memory(context, redim, *name, key, declaration, memory);
  }
}

void preserve_walk(const PreserveContext& context, std::span<const Statement> statements,
                   ReDimMemory& memory);

// A nested list checked on its own, with an empty memory of its own.
void preserve_nested(const PreserveContext& context, std::span<const Statement> statements) {
  // Records from before the block are not seen inside it and records made inside never leave it;
  // the caller clears its own memory afterwards.
  ReDimMemory nested;
  preserve_walk(context, statements, nested);
}

// Children of these kinds are walked as one list, each with its own memory, so an Else branch
// never compares against a ReDim in the Then branch.
bool is_branch_kind(std::string_view kind) {
  return kind == StatementKind::kCase || kind == StatementKind::kThenBranch ||
         kind == StatementKind::kElseBranch || kind == StatementKind::kElseIfBranch;
}

bool is_loop_or_with_kind(std::string_view kind) {
  return kind == StatementKind::kDo || kind == StatementKind::kDoPre ||
         kind == StatementKind::kFor || kind == StatementKind::kForEach ||
         kind == StatementKind::kWhile || kind == StatementKind::kWith;
}

void preserve_walk(const PreserveContext& context, std::span<const Statement> statements,
                   ReDimMemory& memory) {
  for (const Statement& statement : statements) {
    const std::string_view kind = statement.kind;
    if (kind == StatementKind::kRedim) {
      preserve_redim_statement(context, statement, memory);
    } else if (kind == StatementKind::kErase) {
      if (statement.children.empty()) memory.clear();
      for (const Statement& target : statement.children) {
        std::optional<std::string> name;
        // A single-identifier target drops only its own record, so Erase b keeps a's; anything
        // else, such as b(1), drops every record, as does an Erase with no targets.
        if (target.expression) name = tokenize_significant(*target.expression);
        if (name) {
          memory.erase(identifier_key(*name));
        } else {
          memory.clear();
        }
      }
    } else if (kind == StatementKind::kIf || kind == StatementKind::kSelectCase) {
      for (const Statement& branch : statement.children) {
        // A child that is not a branch is walked alone as a one-statement list.
        preserve_nested(context, is_branch_kind(branch.kind)
                                     ? std::span<const Statement>(branch.children)
                                     : std::span<const Statement>(&branch, 1));
      }
      // The branches may have run ReDims of any name, so no record is carried past the block.
      memory.clear();
    } else if (is_loop_or_with_kind(kind)) {
      preserve_nested(context, statement.children);
      memory.clear();
    } else {
      // Any other statement, even an assignment or a call, ends the straight run and drops every
      // record.
      memory.clear();
    }
  }
}

// Recurses into every statement's children without memory; one target can get VBA2075 and then a
// kind error, while a name that resolves to no declaration gets only the As New check.
void redim_targets_walk(const ProjectIndex& project, size_t module_index,
                        const Procedure& procedure, const std::vector<Statement>& statements,
                        std::vector<Diagnostic>& diagnostics) {
  const Module& module = project.modules[module_index];
  for (const Statement& statement : statements) {
    if (statement.kind == StatementKind::kRedim) {
      for (const Statement& target : statement.children) {
        if (!target.declaration) continue;
        const Declaration& declaration = *target.declaration;
        const std::optional<std::string> name = tokenize_significant(declaration.name);
        if (!name) continue;
        if (is_as_new(declaration.type)) {
          report(diagnostics, "VBA2075", Severity::Error,
                 "ReDim target '" + declaration.name + "' cannot use an As New type clause",
                 module.source_name, declaration.span);
        }
        const DeclarationFacts facts =
            resolve_variable_declaration(project, module_index, procedure, *name);
        if (facts.found) {
          check_redim_target_kind("ReDim", *name, facts, declaration.span, module.source_name,
                                  diagnostics);
        }
      }
    } else if (statement.kind == StatementKind::kEraseTarget && statement.expression) {
      // Only an Erase target that is one identifier is resolved and checked.
      if (const std::optional<std::string> name = tokenize_significant(*statement.expression)) {
        const DeclarationFacts facts =
            resolve_variable_declaration(project, module_index, procedure, *name);
        if (facts.found) {
          check_redim_target_kind("Erase", *name, facts, statement.span, module.source_name,
                                  diagnostics);
        }
      }
    }
    redim_targets_walk(project, module_index, procedure, statement.children, diagnostics);
  }
}

}  // namespace

// Returns the text only when it lexes to exactly one identifier token: " arr " gives arr and [my
// arr] gives my arr, while a.b, 5 and an empty text give nullopt.
std::optional<std::string> tokenize_significant(std::string_view text) {
  const LexResult lexed = tokenize(text, kSignificantTokenLimit);
  const std::vector<Token> tokens = significant_tokens(lexed);
  if (tokens.size() != 1 || tokens[0].kind != TokenKind::Identifier) return std::nullopt;
  return std::string(tokens[0].text);
}

// Lowercases each significant token and joins them with single spaces, so "N  +  1" and "n+1" both
// become "n + 1"; a text with no significant token, such as a lone comment, gives nullopt.
std::optional<std::string> normalized_expression_text(std::string_view text) {
  const LexResult lexed = tokenize(text, kBoundTokenLimit);
  std::string out;
  bool any = false;
  for (const Token& token : significant_tokens(lexed)) {
    if (any) out += ' ';
    out += ascii_lowercase(token.text);
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

BoundComparison compare_bound_expressions(const std::optional<std::string>& a,
                                          const std::optional<std::string>& b) {
  if (!a || !b) return BoundComparison::undetermined;
  const std::optional<std::string> left = normalized_expression_text(*a);
  const std::optional<std::string> right = normalized_expression_text(*b);
  if (!left || !right) return BoundComparison::undetermined;
  if (*left == *right) return BoundComparison::same;
  // Folding reads the raw texts, not the normalized ones; a text too long, unparsable or not an
  // integer constant stays unfolded.
  auto fold = [](const std::string& text) -> std::optional<int64_t> {
    if (text.size() > kMaxFoldedBoundText) return std::nullopt;
    std::optional<Expression> expression = parse_expression_text(text);
    if (!expression) return std::nullopt;
    std::optional<IntegerConstant> value = eval_integer_constant(*expression, 0);
    if (!value) return std::nullopt;
    return value->value;
  };
  const std::optional<int64_t> x = fold(*a);
  const std::optional<int64_t> y = fold(*b);
  // Example: 3 against 1 + 2, or &H10 against 16, is the same and 5 against 6 differs; n against
  // 5, or 32767 + 1 which does not fold, is differs_textually.
  if (x && y) return *x == *y ? BoundComparison::same : BoundComparison::different_constant;
  return BoundComparison::differs_textually;
}

// fixed_size needs both the array mark and written dimensions, so d() is dynamic while fixed(1 To
// 3) is fixed; an untyped Const has no known type.
DeclarationFacts declaration_facts(const Module& module, const Declaration& declaration) {
  DeclarationFacts facts;
  facts.found = true;
  const DeclaredType type = declaration_declared_type(module, declaration);
  facts.type_known = type.has_value();
  facts.variant = type && is_variant_text(*type);
  facts.array = declaration.array;
  facts.fixed_size = declaration.array && !declaration.array_dimensions.empty();
  facts.constant = declaration.kind == DeclarationKind::kConstant;
  return facts;
}

// Checks parameters first, then the procedure's locals, then variable declarations of this module
// only, taking the first match; other modules are not consulted, and with no match default facts
// come back unfound.
DeclarationFacts resolve_variable_declaration(const ProjectIndex& project, size_t module_index,
                                              const Procedure& procedure, std::string_view name) {
  const Module& module = project.modules[module_index];
  const std::string key = identifier_key(name);
  const TypeScope scope{project, module_index, procedure};
  if (const Parameter* found = find_parameter_by_identifier_key(scope, key)) {
    const Parameter& parameter = *found;
    DeclarationFacts facts;
    facts.found = true;
    facts.array = parameter.array;
    facts.param_array = parameter.param_array;
    const DeclaredType type =
        parameter.type ? DeclaredType(*parameter.type) : implicit_name_type(module, parameter.name);
    facts.type_known = type.has_value();
    facts.variant = type && is_variant_text(*type);
    return facts;
  }
  if (const Declaration* local = find_local_variable_declaration(scope, name)) {
    return declaration_facts(module, *local);
  }
  for (size_t d : index_lookup(project.names[module_index].declarations_by_unicode_key, key)) {
    const Declaration& declaration = module.declarations[d];
    if (is_variable_declaration_kind(declaration.kind)) {
      return declaration_facts(module, declaration);
    }
  }
  return DeclarationFacts{};
}

void check_redim_targets(const ProjectIndex& project, size_t module_index,
                         const Procedure& procedure, const std::vector<Statement>& statements,
                         std::vector<Diagnostic>& diagnostics) {
  redim_targets_walk(project, module_index, procedure, statements, diagnostics);
}

// Reports at most one finding, in priority order: ParamArray, then a constant or typed non-array
// non-Variant value, then a fixed-size array for ReDim only, since Erase accepts fixed arrays.
void check_redim_target_kind(std::string_view kind_word, std::string_view name,
                             const DeclarationFacts& facts, const SourceSpan& span,
                             std::string_view source_name, std::vector<Diagnostic>& diagnostics) {
  const std::string word(kind_word);
  const std::string quoted = "'" + std::string(name) + "'";
  if (facts.param_array) {
    report(diagnostics, "VBA2074", Severity::Error, word + " cannot target ParamArray " + quoted,
           source_name, span);
  } else if (facts.constant || (facts.type_known && !facts.variant && !facts.array)) {
    report(diagnostics, "VBA2073", Severity::Error,
           word + " target " + quoted + " is declared as a non-array, non-Variant value",
           source_name, span);
  } else if (kind_word == "ReDim" && facts.fixed_size) {
    report(diagnostics, "VBA2072", Severity::Error,
           "ReDim target " + quoted + " is declared as a fixed-size array", source_name, span);
  }
}

// The caller owns memory and the walk changes it, so a fresh one per procedure keeps records from
// crossing procedures.
void check_redim_preserve(const ProjectIndex& project, size_t module_index,
                          const Procedure& procedure, const std::vector<Statement>& statements,
                          ReDimMemory& memory, std::vector<Diagnostic>& diagnostics) {
  const PreserveContext context{project, module_index, procedure, diagnostics};
  preserve_walk(context, statements, memory);
}
