// Module-qualified and Me-qualified members of the token pass.

#include "resolve/resolve_members.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/identifier.h"
#include "resolve/resolve_argument_checks.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_reads.h"
#include "resolve/resolve_tokens.h"

namespace {

bool is_newline_or_end(const Token& token) {
  return token.kind == TokenKind::Newline || token.kind == TokenKind::End;
}

bool is_property_write_kind(std::string_view kind) {
  return ascii_iequals(kind, "property let") || ascii_iequals(kind, "property set");
}

// Whether a module-level declaration of this kind can be named as a member
// of its module (Enums, user types and their fields, Events and Declares
// cannot).
bool is_member_declaration_kind(std::string_view kind) {
  return kind != DeclarationKind::kEnum && kind != DeclarationKind::kField &&
         kind != DeclarationKind::kEvent && kind != DeclarationKind::kUserType &&
         kind != DeclarationKind::kExternalDeclare;
}

// The keywords after which an expression or a statement's target begins
// («With .Child», «Call .Run», «x And .Done»); Lib and the other words VBA
// reserves only inside one statement may name variables.
bool precedes_expression(std::string_view key) {
  static const TextSet words = {
      "call", "with", "if",  "then", "else", "elseif", "and",   "or",  "not",
      "xor",  "mod",  "is",  "like", "eqv",  "imp",    "to",    "step", "in",
      "until", "while", "case", "set", "let", "erase"};
  return words.count(key) != 0;
}

struct MemberStep {
  const MemberAccessContext& context;
  const BareNameContext& pass = context.pass;
  size_t i;
  std::optional<size_t> procedure;
  std::span<const Token> list = pass.tokens.tokens();
  const Token& member = list[i];
  std::string_view key = pass.tokens.key(i);
  SourceSpan span = token_span(member);
  bool me = i >= 2 && pass.tokens.key(i - 2) == "me";

  const Module& current() const { return pass.module(); }
  std::optional<std::string> procedure_name() const {
    if (!procedure) return std::nullopt;
    return current().procedures[*procedure].name;
  }
  const Positions& procedures_of(size_t module) const {
    return index_lookup(pass.project.names[module].procedures_by_unicode_key, key);
  }

  // Whether token q names a standard module: VBA looks a name up in the
  // procedure, then in its module (its variables and procedures, a
  // Function's own result variable among them), and only then among the
  // modules, so «Dim Specs As New SpecSuite: Specs.It ...» in module Specs
  // names the variable. A name after "." or "!" is a member, never a module.
  bool names_module(size_t q) const {
    const Token& qualifier = list[q];
    if (qualifier.kind != TokenKind::Identifier || qualifier.bracketed) return false;
    if (q > 0 && (list[q - 1].text == "." || list[q - 1].text == "!")) return false;
    const std::string_view qualifier_key = pass.tokens.key(q);
    if (pass.tables.standard_module_index.count(qualifier_key) == 0) return false;
    return pass.module_tables.module_declared_keys.count(qualifier_key) == 0 &&
           pass.index.module_procedure_keys[pass.module_index].count(qualifier_key) == 0 &&
           !(procedure &&
             pass.module_tables.procedure_local_keys[*procedure].count(qualifier_key) != 0);
  }

  // The module whose member this is, or where the member goes instead.
  struct Target {
    MemberOutcome outcome = MemberOutcome::Resolved;
    size_t module = 0;
  };
  Target target_module() const {
    if (!(i >= 2 && list[i - 1].text == ".")) return {MemberOutcome::UnresolvedMember};
    if (names_module(i - 2)) {
      return {MemberOutcome::Resolved,
              pass.tables.standard_module_index.find(pass.tokens.key(i - 2))->second};
    }
    // Me.Member of an object module names its own procedure or variable.
    const bool own_member = pass.index.module_procedure_keys[pass.module_index].count(key) != 0 ||
                            pass.module_tables.module_declared_keys.count(key) != 0;
    if (own_member && me && is_object_module_kind(current().kind)) {
      return {MemberOutcome::Resolved, pass.module_index};
    }
    return {MemberOutcome::TypedObjectMember};
  }

  void reference(KindText resolution) const {
    pass.output.references.push_back(NameReference{current().name, procedure_name(),
                                                   std::string(member.text),
                                                   resolution, std::nullopt, span});
  }

  void resolve(size_t target) const {
    // «Dim t As Module1.Info»: a type named through its module, which the
    // declaration uses rather than reads.
    if (i >= 3 && ascii_iequals(list[i - 3].text, "as")) return;
    const Module& module = pass.project.modules[target];
    const bool same_module = target == pass.module_index;
    const Token& next = list[i + 1];

    const bool assignment_target = is_assignment_target(pass.tokens, i);
    // «Module1.Log "x"» and «Call Module1.Log»: the member opens its
    // statement (after a Call, Then or Else too).
    const bool statement_form = member_opens_statement(pass.tokens, i);
    const bool statement_call = statement_form && argument_may_follow(next);

    // A Function or Property Get read without arguments: «x =
    // Module1.Total», «If Me.Failures.Count > 0 Then», «F(Me.Content)».
    bool zero_argument_read = false;
    if (!token_is_symbol(next, "(") && !assignment_target && !statement_call) {
      for (size_t p : procedures_of(target)) {
        const Procedure& candidate = module.procedures[p];
        if ((same_module || ascii_iequals(candidate.visibility, "public")) &&
            is_function_like_kind(candidate.kind) && has_only_optional_parameters(candidate)) {
          zero_argument_read = true;
          break;
        }
      }
    }
    // The Property Let and Set procedures an assignment to the member
    // reaches: from another module only the Public ones. An indexed
    // assignment («Me.Headers(key) = v») reaches only those that take an
    // index; otherwise it assigns into what the member returns.
    const bool indexed = token_is_symbol(next, "(");
    std::vector<ProcedureRef> setters;
    for (size_t p : procedures_of(target)) {
      const Procedure& candidate = module.procedures[p];
      if (is_property_write_kind(candidate.kind) &&
          (same_module || ascii_iequals(candidate.visibility, "public")) &&
          (!indexed || takes_index_arguments(candidate))) {
        setters.push_back(ProcedureRef{target, p});
      }
    }
    const bool property_assignment = assignment_target && !setters.empty();
    // Then the member is read with its index arguments and the assigned
    // value is no argument of it.
    const bool assigns_into_result = assignment_target && indexed && !property_assignment;

    const std::optional<size_t> declaration = member_declaration(target);
    // A variable of the module that no procedure shares its name with is
    // never called, also when indexed («Me.Scope(i)», «Module1.Arr(1) = 5»).
    const bool variable_only = declaration && procedures_of(target).empty();
    bool call = token_is_symbol(next, "(") || zero_argument_read || property_assignment ||
                statement_call;
    if (!call && (is_newline_or_end(next) || token_is_symbol(next, ":"))) call = statement_form;
    if (variable_only) call = false;
    if (call) {
      resolve_call(target, setters, property_assignment, assignment_target && !assigns_into_result,
                   zero_argument_read);
    } else if (declaration) {
      resolve_declaration(target, *declaration, assignment_target);
    } else if (names_reachable_procedure(target)) {
      // A procedure named without being called: «AddressOf Module1.OnTimer».
      reference(me ? NameReferenceKind::kResolvedSelfProcedureReference
                   : NameReferenceKind::kQualifiedModuleProcedureReference);
    } else {
      reference(NameReferenceKind::kUnresolvedQualifiedModuleMember);
    }
  }

  // The first module-level declaration of the target the member can name:
  // a variable, constant or Enum member; from another module only one
  // other modules see.
  std::optional<size_t> member_declaration(size_t target) const {
    const Module& module = pass.project.modules[target];
    for (size_t d : index_lookup(pass.project.names[target].declarations_by_unicode_key, key)) {
      const Declaration& declaration = module.declarations[d];
      if (!is_member_declaration_kind(declaration.kind)) continue;
      if (target == pass.module_index ||
          is_project_visible_declaration(module.declarations, declaration)) {
        return d;
      }
    }
    return std::nullopt;
  }

  bool names_reachable_procedure(size_t target) const {
    const Module& module = pass.project.modules[target];
    for (size_t p : procedures_of(target)) {
      if (target == pass.module_index ||
          !ascii_iequals(module.procedures[p].visibility, "private")) {
        return true;
      }
    }
    return false;
  }

  void resolve_call(size_t target, std::vector<ProcedureRef> candidates, bool property_assignment,
                    bool assignment_target, bool zero_argument_read) const {
    const Module& module = pass.project.modules[target];
    const bool same_module = target == pass.module_index;
    bool private_elsewhere = false;
    if (!property_assignment) {
      candidates = procedures_named_in_module(pass.project.modules, pass.procedure_index,
                                              pass.tables, context.project_name_key, target, key);
      // Procedures of other modules are never candidates.
      std::erase_if(candidates, [&](const ProcedureRef& r) { return r.module != target; });
    }
    if (!same_module) {
      std::erase_if(candidates, [&](const ProcedureRef& r) {
        return ascii_iequals(module.procedures[r.procedure].visibility, "private");
      });
      for (size_t p : procedures_of(target)) {
        if (ascii_iequals(module.procedures[p].visibility, "private")) private_elsewhere = true;
      }
    }

    std::vector<std::string> arguments;
    if (assignment_target) {
      arguments = member_assignment_arguments(pass.tokens, i);
    } else if (!zero_argument_read) {
      arguments = parse_call_tokens(pass.tokens, i).value_or(std::vector<std::string>{});
    }

    KindText resolution;
    if (candidates.size() == 1) {
      resolution = property_assignment
                       ? (me ? CallResolutionKind::kResolvedSelfPropertySetter
                             : CallResolutionKind::kResolvedQualifiedModulePropertySetter)
                       : (me ? CallResolutionKind::kResolvedSelfProcedure
                             : CallResolutionKind::kResolvedQualifiedModuleProcedure);
      bind_member_call(context, i, procedure, candidates[0], arguments, property_assignment);
    } else {
      if (candidates.size() >= 2) {
        resolution = property_assignment ? CallResolutionKind::kAmbiguousQualifiedModulePropertySetter
                                         : CallResolutionKind::kAmbiguousQualifiedModuleProcedure;
      } else {
        resolution = private_elsewhere ? CallResolutionKind::kInaccessiblePrivateProcedure
                                       : CallResolutionKind::kUnresolvedQualifiedModuleMember;
      }
      if (private_elsewhere) {
        pass.diagnostics.push_back(make_diagnostic(
            "VBA2021", Severity::Warning,
            "qualified call to private procedure '" + std::string(member.text) +
                "' from another module is not accessible",
            current().source_name, span));
      }
    }

    const uint64_t count = arguments.size();
    pass.output.calls.push_back(CallResolution{current().name, procedure_name(),
                                               std::string(member.text), resolution,
                                               count, std::move(arguments), std::nullopt,
                                               std::nullopt, {}, span});
    reference(property_assignment ? (me ? NameReferenceKind::kResolvedSelfPropertyWriteReference
                                        : NameReferenceKind::kQualifiedModulePropertyWriteReference)
                                  : (me ? NameReferenceKind::kResolvedSelfProcedureReference
                                        : NameReferenceKind::kQualifiedModuleProcedureReference));
  }

  // A member that is no call: a module-level declaration of the target.
  void resolve_declaration(size_t target, size_t d, bool assignment_target) const {
    const Module& module = pass.project.modules[target];
    reference(me ? NameReferenceKind::kResolvedSelfModuleSymbol
                 : NameReferenceKind::kResolvedQualifiedModuleSymbol);
    if (pass.host_profile == HostProfile::Excel && is_excel_range_property(key)) {
      const bool write = key == "add" || key == "delete" || key == "resize" || assignment_target;
      pass.output.data_access_candidates.push_back(DataAccessCandidate{
          current().name, procedure_name(),
          write ? DataAccessOperation::kWriteCandidate : DataAccessOperation::kReadCandidate,
          module.name + "." + module.declarations[d].name, true, span});
    }
  }
};

}  // namespace

MemberOutcome member_access_resolution(const MemberAccessContext& context, size_t i,
                                       std::optional<size_t> procedure) {
  const std::span<const Token> list = context.pass.tokens.tokens();
  const Token& token = list[i];
  if (token.kind != TokenKind::Identifier || token.bracketed || i == 0 ||
      (list[i - 1].text != "." && list[i - 1].text != "!")) {
    throw std::logic_error("the member step was given a token that is no member");
  }
  const MemberStep step{context, context.pass, i, procedure};
  const MemberStep::Target target = step.target_module();
  if (target.outcome == MemberOutcome::Resolved) step.resolve(target.module);
  return target.outcome;
}

bool argument_may_follow(const Token& next) {
  if (is_newline_or_end(next)) return false;
  const std::string_view text = next.text;
  if (ascii_iequals(text, "then") || ascii_iequals(text, "else")) return false;
  if (text.size() == 2) {
    return text != ":=" && text != "<=" && text != ">=" && text != "<>" &&
           !ascii_iequals(text, "as");
  }
  return !(text.size() == 1 && std::string_view("!&*+,-./:<=>").find(text[0]) !=
                                   std::string_view::npos);
}

bool has_only_optional_parameters(const Procedure& procedure) {
  return std::all_of(procedure.parameters.begin(), procedure.parameters.end(),
                     [](const Parameter& p) { return p.optional || p.param_array; });
}

bool takes_index_arguments(const Procedure& setter) {
  return setter.parameters.size() >= 2 ||
         std::any_of(setter.parameters.begin(), setter.parameters.end(),
                     [](const Parameter& p) { return p.param_array; });
}

namespace {

// The first name of the chain of names "a.b.c" in token i's segment that
// ends at token `last`, remembered for every name the walk passes.
size_t chain_first_name(const ModuleTokens& tokens, size_t segment, size_t last) {
  const std::span<const Token> list = tokens.tokens();
  TokenPositions& memo = tokens.chain_first;
  if (memo.size() != list.size()) memo.assign(list.size(), kNoPosition);
  size_t first = last;
  while (memo[first] == kNoPosition && first > segment + 1 && list[first - 1].text == "." &&
         list[first - 2].kind == TokenKind::Identifier) {
    first -= 2;
  }
  if (memo[first] != kNoPosition) first = memo[first];
  for (size_t name = last; name > first && memo[name] == kNoPosition; name -= 2) {
    memo.set(name, first);
  }
  memo.set(first, first);
  return first;
}

}  // namespace

bool member_opens_statement(const ModuleTokens& tokens, size_t i) {
  if (i < 2) return false;
  const std::span<const Token> list = tokens.tokens();
  const size_t segment = tokens.segment_start[i];
  // The first name of the chain of names that ends in the member.
  const size_t first = chain_first_name(tokens, segment, i - 2);
  // A keyword is never the object of a member: «With .Child», «Call .Run»
  // write the member with a leading dot, as an argument or a target.
  if (list[first].kind == TokenKind::Identifier && !list[first].bracketed &&
      precedes_expression(tokens.key(first))) {
    return false;
  }
  return segment == first ||
         (segment + 1 == first && ascii_iequals(list[segment].text, "call"));
}

std::vector<std::string> member_assignment_arguments(const ModuleTokens& tokens, size_t i) {
  const std::span<const Token> list = tokens.tokens();
  std::vector<std::string> arguments;
  if (token_is_symbol(list[i + 1], "(")) {
    arguments = parse_call_tokens(tokens, i).value_or(std::vector<std::string>{});
  }
  const size_t equals = *target_assignment(tokens, i);
  // The value ends with its statement, or at the Else of a single-line If.
  size_t end = equals + 1;
  while (end < list.size() && !is_newline_or_end(list[end]) && !token_is_symbol(list[end], ":") &&
         !token_is_keyword(list[end], "else")) {
    ++end;
  }
  arguments.push_back(tokens_to_text(list.subspan(equals + 1, end - equals - 1)));
  return arguments;
}

void bind_member_call(const MemberAccessContext& context, size_t i,
                      std::optional<size_t> procedure, const ProcedureRef& callee_ref,
                      std::span<const std::string> arguments, bool property_assignment) {
  const BareNameContext& pass = context.pass;
  const Module& current = pass.module();
  const Procedure* caller = procedure ? &current.procedures[*procedure] : nullptr;
  const std::optional<std::string> caller_name =
      caller ? std::optional<std::string>(caller->name) : std::nullopt;
  const SourceSpan span = token_span(pass.tokens.tokens()[i]);
  const Module& callee_module = pass.project.modules[callee_ref.module];
  const Procedure& callee = callee_module.procedures[callee_ref.procedure];
  // A Function or Property Get without parameters returns what the
  // arguments index: «Me.UrlSegments(key)» reads the default member of
  // the Dictionary it returns.
  if (!property_assignment && callee.parameters.empty() && is_function_like_kind(callee.kind)) {
    arguments = {};
  }
  const BindingResult binding =
      property_assignment ? bind_positional_arguments(callee.parameters, arguments)
                          : bind_arguments_checked(callee.parameters, arguments, false);
  check_required_arguments(callee.name, callee.parameters, arguments.size(), binding.bindings,
                           binding.problems, current.source_name, span, pass.diagnostics);
  if (!binding.problems.empty()) {
    pass.diagnostics.push_back(
        binding_problems_diagnostic(callee.name, binding.problems, current.source_name, span));
  }
  const ArgumentCheckContext checks{pass.project,
                                    pass.module_index,
                                    caller,
                                    callee_ref.module,
                                    callee.name,
                                    callee.kind,
                                    current.source_name,
                                    span,
                                    pass.host_profile == HostProfile::Excel};
  check_array_passed_byval(checks, callee.parameters, binding.bindings, pass.diagnostics);
  check_argument_coercions(checks, callee.parameters, binding.bindings, pass.diagnostics);

  std::vector<DataFlowCandidate>& flows = pass.output.data_flow_candidates;
  const ArgumentInputContext inputs{pass.project, pass.module_index, caller};
  collect_argument_inputs(context.argument_inputs, inputs, callee_module.name + "." + callee.name,
                          callee.parameters, binding.bindings,
                          property_assignment ? DataFlowTransfer::kPropertySetArgumentCandidate
                                              : DataFlowTransfer::kProcedureArgumentInputCandidate,
                          span, flows);
  std::optional<FunctionResultCall> result =
      function_result_call(pass.tokens, i, callee_module.name, callee,
                           context.argument_inputs.function_results, flows);
  if (result) {
    const ReturnContext receiver{pass.project, pass.module_index, caller,
                                 std::move(result->receiving_target)};
    build_callee_context(context.argument_inputs, receiver, callee_ref.module, callee,
                         binding.bindings, result->result_assignments, span, flows);
  }
  append_byref_write_backs(context.written_parameters,
                           BoundCall{current.name, caller_name, callee_module.name, callee,
                                     binding.bindings, span},
                           flows);
}
