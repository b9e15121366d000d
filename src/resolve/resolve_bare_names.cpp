// Bare name classification: the first stage of the token pass.

#include "resolve/resolve_bare_names.h"

#include <array>

#include "base/identifier.h"
#include "resolve/resolve_file_io.h"
#include "types/declcheck.h"

namespace {

bool key_in(std::string_view key, std::span<const std::string_view> words) {
  for (std::string_view word : words) {
    if (word == key) return true;
  }
  return false;
}

// Words after which a name is being declared, not used.
constexpr std::array<std::string_view, 19> kDeclaringWords = {
    "as",    "sub",   "get",   "let",   "set",     "dim",      "lib",
    "type",  "enum",  "const", "byval", "byref",   "event",    "alias",
    "declare", "function", "optional", "paramarray", "withevents"};
// Words after which a name is a label.
constexpr std::array<std::string_view, 3> kLabelWords = {"goto", "gosub", "resume"};
// The VarType and comparison constants of VBA.
constexpr std::array<std::string_view, 22> kVarTypeConstants = {
    "vbempty",   "vbnull",      "vbinteger", "vblong",         "vbsingle",
    "vbdouble",  "vbcurrency",  "vbdate",    "vbstring",       "vbobject",
    "vberror",   "vbboolean",   "vbvariant", "vbdataobject",   "vbdecimal",
    "vbbyte",    "vblonglong",  "vbuserdefinedtype", "vbarray", "vbbinarycompare",
    "vbtextcompare", "vbusecompareoption"};

// Words of the Open statement's syntax («Open f For Binary Access Read
// Write Lock Read As #1 Len = 8»), keywords only there.
constexpr std::array<std::string_view, 9> kOpenModeWords = {
    "binary", "output", "append", "random", "access", "read", "write", "shared", "lock"};

// The names every Office host provides to VBA as globals of its object
// model or of the VBA library, besides the intrinsic functions.
constexpr std::array<std::string_view, 2> kHostGlobals = {"application", "timer"};
// The globals of Excel's Application object.
constexpr std::array<std::string_view, 16> kExcelGlobals = {
    "activeworkbook", "activesheet", "activecell", "activewindow", "activechart", "selection",
    "sheets", "worksheets", "workbooks", "charts", "names", "cells", "rows", "columns",
    "range", "worksheetfunction"};
// The prefixes of the constants of the type libraries Office projects
// reference: VBA, Office, MSForms, Excel, PowerPoint, Word, Access, Outlook.
constexpr std::array<std::string_view, 8> kLibraryConstantPrefixes = {
    "vb", "mso", "fm", "xl", "pp", "wd", "ac", "ol"};

// A name written like a type library constant: a library prefix in lower
// case followed by a capital letter (vbFromUnicode, msoTrue, xlUp).
bool is_library_constant_form(std::string_view name) {
  for (std::string_view prefix : kLibraryConstantPrefixes) {
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        name[prefix.size()] >= 'A' && name[prefix.size()] <= 'Z') {
      return true;
    }
  }
  return false;
}

// Whether a token after a name that opens a statement makes the statement
// an expression or assignment rather than a call without parentheses.
bool is_operator_after_statement_name(const Token& token) {
  const std::string_view text = token.text;
  if (text.size() == 2) {
    return text == ":=" || text == "<=" || text == ">=" || text == "<>" ||
           ascii_iequals(text, "as");
  }
  return text.size() == 1 && std::string_view("!&*+,-./:<=>").find(text[0]) != std::string_view::npos;
}

struct Classifier {
  const BareNameContext& c;
  size_t i;
  std::optional<size_t> procedure;
  std::span<const Token> list = c.tokens.tokens();
  const Token& token = list[i];
  std::string_view key = c.tokens.key(i);
  const BareNameKeyFacts& facts = c.keys[c.tokens.key_id(i)];

  const Token* previous() const { return i > 0 ? &list[i - 1] : nullptr; }
  const Token* next() const { return i + 1 < list.size() ? &list[i + 1] : nullptr; }
  bool previous_is(std::string_view text) const { return previous() && previous()->text == text; }
  bool next_is(std::string_view text) const { return next() && next()->text == text; }
  const Token& line_start() const { return list[c.tokens.line_start[i]]; }

  std::optional<std::string> procedure_name() const {
    if (!procedure) return std::nullopt;
    return c.module().procedures[*procedure].name;
  }

  void reference(std::string name, KindText resolution, const SourceSpan& span,
                 std::optional<KindText> implicit_type = std::nullopt) const {
    c.output.references.push_back(NameReference{c.module().name, procedure_name(),
                                                std::move(name), resolution,
                                                implicit_type, span});
  }
  void reference(KindText resolution) const {
    reference(std::string(token.text), resolution, token_span(token));
  }

  void label_reference() const {
    const bool resolved =
        procedure && c.module_tables.procedure_label_keys[*procedure].count(label_key(token.text));
    reference(resolved ? NameReferenceKind::kResolvedLocalLabel
                       : NameReferenceKind::kUnresolvedLabel);
  }

  // The statement starts here (after a newline, ":", or the Then or Else
  // of a single-line If), or right after a leading Set or Let.
  bool opens_statement() const {
    const size_t start = c.tokens.segment_start[i];
    if (start == i) return true;
    return start + 1 == i && (ascii_iequals(list[start].text, "set") ||
                              ascii_iequals(list[start].text, "let"));
  }
  bool assigned_here() const { return opens_statement() && is_assignment_target(c.tokens, i); }

  BareNameOutcome typeof_type_name() const {
    const SpanPair span{token.start, token.end};
    auto named = c.module_tables.typeof_type_names.find(span);
    if (named != c.module_tables.typeof_type_names.end()) {
      const std::string& text = named->second.first;
      const bool excel_host = c.host_profile == HostProfile::Excel;
      const std::string text_key = identifier_key(text);
      const bool known =
          is_known_type_name(c.project, c.module_index, text, c.host_profile) ||
          (excel_host && text_key.starts_with("excel.") &&
           is_excel_object_type_name(std::string_view(text_key).substr(6)));
      reference(text,
                known ? NameReferenceKind::kTypeofTypeReferenceCandidate
                      : NameReferenceKind::kUnresolvedTypeofTypeReference,
                named->second.second);
    }
    return BareNameOutcome::Done;
  }

  void get_statement() const {
    const Module& module = c.module();
    const SourceSpan span = token_span(token);
    c.output.data_access_candidates.push_back(
        DataAccessCandidate{module.name, procedure_name(),
                            DataAccessOperation::kFileIoCandidate,
                            access_target_text(c.tokens, i), true, span});
    collect_file_io_flows(c.tokens, i, key, module.name, procedure_name(), span,
                          c.output.data_flow_candidates);
    reference(NameReferenceKind::kVbaFileIoStatement);
  }

  // A label written at the start of its line («ErrH:», the number of a
  // numbered line is no identifier).
  bool defines_label() const {
    return procedure && c.tokens.line_start[i] == i && next_is(":") &&
           c.module_tables.procedure_label_keys[*procedure].count(label_key(token.text)) != 0;
  }

  // A Declare or Event statement, whose parameter names are declared.
  bool in_declare_or_event() const {
    const size_t start = c.tokens.statement_start[i];
    size_t first = start;
    const std::string_view visibility = c.tokens.key(first);
    if (visibility == "public" || visibility == "private" || visibility == "friend" ||
        visibility == "global") {
      ++first;
    }
    if (first >= i) return false;
    const std::string_view word = c.tokens.key(first);
    return word == "declare" || word == "event";
  }

  // A field of a Type block: outside procedures, a name that opens its
  // statement and is followed by As or an array bound.
  bool declares_field() const {
    return !procedure && c.tokens.statement_start[i] == i &&
           (next_is("(") || (next() && ascii_iequals(next()->text, "as")));
  }

  // A mode word of an Open statement.
  bool is_open_mode_word() const {
    return key_in(key, kOpenModeWords) &&
           ascii_iequals(list[c.tokens.segment_start[i]].text, "open");
  }

  // A name Office resolves although nothing in the project declares it: a
  // global of the host or of the VBA library, a type library constant, a
  // module of the project (a predeclared instance), or a control of a form
  // or document.
  bool may_be_provided_elsewhere() const {
    const Module& module = c.module();
    // Forms and documents (the object modules with a default instance) hold
    // controls that only their designer declares.
    if ((module.kind && *module.kind == "form") ||
        (module.predeclared_id == kAttributeTrue && is_object_module_kind(module.kind))) {
      return true;
    }
    if (key_in(key, kHostGlobals) || is_library_constant_form(token.text)) return true;
    if (c.host_profile == HostProfile::Excel && key_in(key, kExcelGlobals)) return true;
    return c.tables.module_name_keys.count(key) != 0;
  }

  // The current procedure is a Function or Property Get of this name and
  // the token is the target of its statement's assignment.
  bool is_function_result_assignment() const {
    if (!procedure) return false;
    const Procedure& current = c.module().procedures[*procedure];
    if (!ascii_iequals(current.kind, "function") && !ascii_iequals(current.kind, "property get")) {
      return false;
    }
    return c.index.procedure_name_keys[c.module_index][*procedure] == key && assigned_here();
  }

  BareNameOutcome classify() const {
    const ModuleTables& tables = c.module_tables;
    const Module& module = c.module();

    if (!tables.typeof_type_token_spans.empty() &&
        tables.typeof_type_token_spans.count(SpanPair{token.start, token.end})) {
      return typeof_type_name();
    }
    if (token.bracketed) return BareNameOutcome::ExcelEvaluation;
    if (procedure && !tables.procedure_jump_target_spans[*procedure].empty() &&
        tables.procedure_jump_target_spans[*procedure].count(SpanPair{token.start, token.end})) {
      label_reference();
      return BareNameOutcome::Done;
    }
    const Token& first = line_start();
    if (ascii_iequals(first.text, "attribute")) return BareNameOutcome::Done;
    // Implements names an interface, not a value.
    if (ascii_iequals(first.text, "implements")) return BareNameOutcome::PassLine;
    if (!procedure && ascii_iequals(first.text, "option")) return BareNameOutcome::PassLine;
    if (ascii_iequals(first.text, token.text) && is_deftype_keyword(token.text)) {
      return BareNameOutcome::PassLine;
    }
    if (next_is(":=")) return BareNameOutcome::Done;
    // «rs!Name»: a member the host's object looks up by name.
    if (previous_is("!")) return BareNameOutcome::MemberResolution;

    // Names that are declared here rather than used: a label definition,
    // the parameters of a Declare or Event, a Type field; and the TypeOf
    // and AddressOf operators and the LSet, RSet and Open mode words, which
    // are keywords.
    if (defines_label() || in_declare_or_event() || declares_field() || key == "typeof" ||
        key == "addressof" || key == "lset" || key == "rset" || is_open_mode_word()) {
      return BareNameOutcome::Done;
    }

    const bool declared =
        facts.module_declared ||
        (procedure && tables.procedure_local_keys[*procedure].count(key) != 0);

    if (next_is(".") && !declared) {
      if (facts.standard_module) {
        reference(NameReferenceKind::kResolvedStandardModuleQualifier);
        return BareNameOutcome::Done;
      }
      if (facts.predeclared_object_module) {
        reference(NameReferenceKind::kPredeclaredClassDefaultInstanceReference);
        return BareNameOutcome::Done;
      }
      // An Enum or user type qualifying its member.
      if (facts.visible_type_name) return BareNameOutcome::Done;
    }
    if (previous_is(".")) return BareNameOutcome::MemberResolution;
    if (key == "get" && ascii_iequals(first.text, "get")) {
      get_statement();
      return BareNameOutcome::Done;
    }
    // The function result before the declaring words: «Set F = x» assigns
    // the result although Set also declares a Property Set.
    if (is_function_result_assignment()) {
      reference(NameReferenceKind::kFunctionResultAssignment);
      return BareNameOutcome::Done;
    }
    if (previous() && c.keys[c.tokens.key_id(i - 1)].declaring_word) {
      return BareNameOutcome::Done;
    }
    // After New stands a class name.
    if (previous() && ascii_iequals(previous()->text, "new")) return BareNameOutcome::Done;
    if (facts.reserved) return BareNameOutcome::Done;
    const bool assignment_target = assigned_here();
    if (previous() && c.keys[c.tokens.key_id(i - 1)].label_word) {
      label_reference();
      return BareNameOutcome::Done;
    }

    const std::vector<DeclarationRef>& candidates = facts.candidates;
    // The event raised by RaiseEvent is called like a procedure.
    const bool after_call = previous() && (ascii_iequals(previous()->text, "call") ||
                                           ascii_iequals(previous()->text, "raiseevent"));
    const bool own_procedure = facts.own_procedure;
    const bool procedure_visible = facts.procedure_visible;
    // The statements of a single-line If start after Then and Else too.
    const bool statement_start = c.tokens.segment_start[i] == i;
    if (after_call ||
        (candidates.empty() && !declared && !assignment_target &&
         (procedure_visible || next_is("(") ||
          (statement_start && !(next() && is_operator_after_statement_name(*next())))))) {
      return BareNameOutcome::CallPath;
    }

    if (facts.intrinsic_constant) {
      reference(NameReferenceKind::kIntrinsicConstant);
    } else if (c.host_profile == HostProfile::Excel && is_excel_constant_name(token.text)) {
      reference(NameReferenceKind::kExcelTypeLibraryConstantCandidate);
    } else if (declared) {
      reference(NameReferenceKind::kDeclaredSymbol);
    } else if (candidates.size() == 1) {
      const Module& owner = c.project.modules[candidates[0].module];
      const Declaration& declaration = owner.declarations[candidates[0].declaration];
      if (!owner.kind) {
        reference(NameReferenceKind::kPublicProjectSymbolCandidate);
      } else if (*owner.kind == "standard") {
        reference(NameReferenceKind::kResolvedPublicProjectSymbol);
      } else if (declaration.kind == DeclarationKind::kEnumMember) {
        reference(NameReferenceKind::kPublicEnumMemberCandidate);
      } else {
        reference(NameReferenceKind::kPublicProjectSymbolCandidate);
      }
    } else if (candidates.size() >= 2) {
      std::string owners;
      for (const DeclarationRef& ref : candidates) {
        if (!owners.empty()) owners += ", ";
        owners += c.project.modules[ref.module].name;
      }
      c.diagnostics.push_back(make_diagnostic(
          "VBA2031", Severity::Error,
          "unqualified name '" + std::string(token.text) +
              "' matches multiple public module-level symbols: " + owners,
          module.source_name, token_span(token)));
      reference(NameReferenceKind::kAmbiguousPublicProjectSymbol);
    } else if (own_procedure) {
      reference(NameReferenceKind::kResolvedModuleProcedure);
    } else if (facts.vartype_constant) {
      reference(NameReferenceKind::kIntrinsicConstant);
    } else if (facts.intrinsic_function) {
      reference(NameReferenceKind::kIntrinsicOrHostFunction);
    } else {
      const std::optional<KindText> implicit_type = implicit_type_candidate(module, token.text);
      // Office compiled the module, so an undeclared name that is called,
      // indexed or qualifies a member is a function or object of a
      // referenced library or the host (VBA.Len, Debug.Print, Columns(1),
      // a form's control), and one that names a project procedure is that
      // procedure: only a plain value use suggests an undeclared variable.
      const bool library_shape = next_is("(") || next_is(".") || next_is("!");
      if (tables.option_explicit && !library_shape && !procedure_visible &&
          !may_be_provided_elsewhere()) {
        const std::string name(token.text);
        std::string message =
            implicit_type ? "'" + name + "' is unresolved under Option Explicit; its implicit "
                                         "type candidate would be " +
                                *implicit_type +
                                ", but a referenced or host-provided symbol may still exist"
                          : "'" + name +
                                "' is unresolved under Option Explicit; a referenced or "
                                "host-provided symbol may still exist";
        c.diagnostics.push_back(make_diagnostic("VBA2030", Severity::Warning, std::move(message),
                                                module.source_name, token_span(token)));
      }
      reference(std::string(token.text), NameReferenceKind::kUnresolvedNameOrImplicitVariant,
                token_span(token), implicit_type);
    }
    return BareNameOutcome::NameReference;
  }
};

}  // namespace

BareNameKeys build_bare_name_keys(const ProjectIndex& project, size_t module_index,
                                  const ModuleTokens& tokens, const ModuleTables& module_tables,
                                  const ProjectTables& tables, const BareNameIndex& index) {
  BareNameKeys keys(tokens.keys.size());
  // Only identifier tokens are classified, and a member (after "." or "!")
  // is handed on before the facts of a bare name are asked; the words
  // before a name are looked at whatever their kind.
  enum class Use : uint8_t { None, Member, Bare };
  std::vector<Use> uses(keys.size(), Use::None);
  const std::span<const Token> list = tokens.tokens();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].kind != TokenKind::Identifier) continue;
    const bool member = i > 0 && (list[i - 1].text == "." || list[i - 1].text == "!");
    Use& use = uses[tokens.key_id(i)];
    if (use != Use::Bare) use = member ? Use::Member : Use::Bare;
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    const std::string_view key = tokens.keys[k];
    BareNameKeyFacts& facts = keys[k];
    facts.declaring_word = key_in(key, kDeclaringWords);
    facts.label_word = key_in(key, kLabelWords);
    if (uses[k] == Use::None) continue;
    facts.module_declared = module_tables.module_declared_keys.count(key) != 0;
    facts.standard_module = tables.standard_module_index.count(key) != 0;
    facts.predeclared_object_module = index.predeclared_object_module.count(key) != 0;
    // An Enum or user type this module sees: its own, or a Public one of
    // another module.
    for (const DeclarationRef& ref : index_lookup(project.type_declarations_by_unicode_key, key)) {
      if (ref.module == module_index ||
          is_public_or_global(project.modules[ref.module].declarations[ref.declaration].visibility)) {
        facts.visible_type_name = true;
        break;
      }
    }
    if (uses[k] != Use::Bare) continue;
    facts.reserved = is_vba_reserved_key(key);
    if (facts.reserved) continue;  // a reserved word is never classified further
    facts.own_procedure = index.module_procedure_keys[module_index].count(key) != 0;
    // A Declare this module can call (its own, or a Public one of a standard
    // module) is called like a procedure.
    facts.procedure_visible = facts.own_procedure ||
                              index.standard_non_private_procedure_keys.count(key) != 0 ||
                              tables.module_declare_keys[module_index].count(key) != 0 ||
                              tables.public_declare_keys.count(key) != 0;
    facts.intrinsic_constant = is_intrinsic_constant_key(key);
    facts.vartype_constant = key_in(key, kVarTypeConstants);
    facts.intrinsic_function = intrinsic_function_names().count(key) != 0;
    // One candidate per module: two declarations of one module are the
    // alternatives of an undecided #If, never two symbols.
    for (const DeclarationRef& ref : index_lookup(tables.public_symbol_table, key)) {
      if (ref.module == module_index) continue;
      if (!facts.candidates.empty() && facts.candidates.back().module == ref.module) continue;
      facts.candidates.push_back(ref);
    }
  }
  return keys;
}

BareNameIndex build_bare_name_index(std::span<const Module> modules) {
  BareNameIndex index;
  index.module_procedure_keys.resize(modules.size());
  index.procedure_name_keys.resize(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    const Module& module = modules[m];
    if (module.predeclared_id == kAttributeTrue && is_object_module_kind(module.kind)) {
      index.predeclared_object_module.emplace(identifier_key(module.name), m);
    }
    const bool standard = is_standard_module(module);
    index.procedure_name_keys[m].reserve(module.procedures.size());
    for (const Procedure& procedure : module.procedures) {
      std::string key = identifier_key(procedure.name);
      if (standard && !ascii_iequals(procedure.visibility, "private")) {
        index.standard_non_private_procedure_keys.insert(key);
      }
      index.module_procedure_keys[m].insert(key);
      index.procedure_name_keys[m].push_back(std::move(key));
    }
  }
  return index;
}

std::optional<size_t> current_procedure(ProcedureCursor& cursor, const Module& module,
                                        const Token& token) {
  const std::vector<Procedure>& procedures = module.procedures;
  while (cursor.next < procedures.size() && procedures[cursor.next].span.end <= token.start) {
    ++cursor.next;
  }
  if (cursor.next < procedures.size() && procedures[cursor.next].span.start <= token.start) {
    return cursor.next;
  }
  return std::nullopt;
}

BareNameOutcome classify_bare_name(const BareNameContext& context, size_t i,
                                   std::optional<size_t> procedure) {
  if (context.tokens.tokens()[i].kind != TokenKind::Identifier) return BareNameOutcome::Done;
  return Classifier{context, i, procedure}.classify();
}
