// Declaration lines, parameters, array bounds, Type and Enum blocks, Event and
// Declare lines.

#include <unordered_map>

#include "base/identifier.h"
#include "syntax/parser.h"

namespace {

// Returned by find_token when nothing matches; as the largest size_t it lies past any end, and
// each caller either tests for it or replaces it with tokens.size().
constexpr size_t kNotFound = static_cast<size_t>(-1);

// The first index at or after `from` whose token satisfies `pred`.
template <class Pred>
size_t find_token(TokenSlice tokens, size_t from, Pred pred) {
  // A `from` at or past the end skips the loop, so a search starting just after the last token
  // yields kNotFound instead of reading out of range.
  for (size_t i = from; i < tokens.size(); ++i) {
    if (pred(tokens[i])) return i;
  }
  return kNotFound;
}

bool is_as(const Token& t) { return token_is_keyword(t, "as"); }
bool is_equals(const Token& t) { return token_is_symbol(t, "="); }
bool is_open_paren(const Token& t) { return token_is_symbol(t, "("); }

// The token texts joined without any separator.
std::string joined_texts(TokenSlice tokens) {
  // Used for names: every token before the stopping As, "(" or "=" is concatenated, so a name made
  // of several tokens comes back with no spaces.
  std::string out;
  for (const Token& t : tokens) out.append(t.text);
  return out;
}

// tokens_to_text of the tokens after the first As at or after `from`, up to
// the first "=" after it (or to the end when `stop_at_equals` is false).
std::optional<std::string> type_after_as(TokenSlice tokens, size_t from, bool stop_at_equals) {
  // Example: for the piece «B As Long = 2», As is at index 1 and "=" at 3, so the type is «Long».
  // With `stop_at_equals` false, as for Type fields and Declare return types, everything after As
  // is kept, any "=" included.
  size_t as = find_token(tokens, from, is_as);
  if (as == kNotFound) return std::nullopt;
  size_t end = stop_at_equals ? find_token(tokens, as + 1, is_equals) : kNotFound;
  // Without a stopping "=" the type runs to the end; end is never below as + 1, so the subspan
  // length cannot wrap around.
  if (end == kNotFound) end = tokens.size();
  // When As is the last token the subspan is empty, and a type is still returned, built from zero
  // tokens.
  return tokens_to_text(tokens.subspan(as + 1, end - as - 1));
}

// tokens_to_text of the tokens after the first "=" at or after `from`.
std::optional<std::string> text_after_equals(TokenSlice tokens, size_t from) {
  // Everything after the first "=" is taken, a later As included: «x = 1 As Long» yields «1 As
  // Long».
  size_t eq = find_token(tokens, from, is_equals);
  if (eq == kNotFound) return std::nullopt;
  return tokens_to_text(tokens.subspan(eq + 1));
}

Diagnostic block_diagnostic(KindText code, Severity severity, std::string message,
                            std::string_view source, const SourceSpan& span) {
  return make_diagnostic(code, severity, std::move(message), source, span);
}

// The members of one Type or Enum block seen so far, by key, for the
// duplicate checks. A member written once in each alternative of an
// undecided #If chain is declared once in every compilation: it repeats no
// member it excludes.
class MemberNames {
 public:
  // With a null index any second occurrence of a name counts as a repeat; the index is held by
  // pointer, so it must outlive this object.
  explicit MemberNames(const AlternativeIndex* alternatives) : alternatives_(alternatives) {}

  // Records the member at `offset`; true when an earlier member of the same
  // name can be compiled together with it.
  bool repeats(const std::string& name, uint64_t offset) {
    // Names are keyed in ASCII lowercase, so «A» and «a» in one Enum collide; operator[] creates
    // an empty list on a name's first sighting.
    std::vector<uint64_t>& offsets = seen_[ascii_lowercase(name)];
    bool repeated = false;
    if (alternatives_ == nullptr) {
      repeated = !offsets.empty();
    } else {
      // A name in more alternatives than this is not real code: it counts
      // as repeated, which keeps the comparisons per member constant.
      repeated = offsets.size() >= kMaxComparedOccurrences;
      // The first earlier offset that is not in an alternative exclusive with this member marks a
      // repeat and ends the loop.
      for (size_t i = 0; i < offsets.size() && !repeated; ++i) {
        repeated = !in_exclusive_alternatives(*alternatives_, offsets[i], offset);
      }
    }
    // Offsets are stored even for repeats, up to the cap; once 16 are stored, each later
    // occurrence is a repeat by the size test alone and is not recorded.
    if (offsets.size() < kMaxComparedOccurrences) offsets.push_back(offset);
    return repeated;
  }

 private:
  static constexpr size_t kMaxComparedOccurrences = 16;
  const AlternativeIndex* alternatives_;
  // Lowercased member name to the source offsets of its occurrences so far.
  std::unordered_map<std::string, std::vector<uint64_t>> seen_;
};

}  // namespace

std::optional<std::vector<Declaration>> parse_declaration_line(TokenSlice tokens,
                                                               DeclarationScope scope) {
  // With no visibility keyword a module-level item is Private and a procedure-level one Dim, so
  // «Static x» is static|Private in a module and static|Dim in a procedure.
  std::string visibility = scope == DeclarationScope::Module ? "Private" : "Dim";
  KindText kind = DeclarationKind::kVariable;
  size_t i = 0;
  // Leading modifiers are consumed in any order, the last visibility keyword winning; the first
  // other token ends the loop and starts the first item.
  for (; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (token_is_keyword(t, "dim")) {
      // Dim sets visibility only while the kind is still a plain variable, so after Const, Static,
      // Global or WithEvents it leaves the visibility as it was.
      if (kind == DeclarationKind::kVariable) visibility = "Dim";
    } else if (token_is_keyword(t, "const")) {
      kind = DeclarationKind::kConstant;
    } else if (token_is_keyword(t, "public") || token_is_keyword(t, "friend") ||
               token_is_keyword(t, "private")) {
      visibility = std::string(t.text);
    } else if (token_is_keyword(t, "global")) {
      visibility = std::string(t.text);
      kind = DeclarationKind::kGlobal;
    } else if (token_is_keyword(t, "static")) {
      kind = DeclarationKind::kStatic;
    } else if (token_is_keyword(t, "withevents")) {
      kind = DeclarationKind::kWithEvents;
    } else if (token_is_keyword(t, "declare")) {
      // Declare lines belong to parse_declare_line, so a Declare among the modifiers makes this
      // line no declaration here.
      return std::nullopt;
    } else {
      break;
    }
  }
  // i == 0 means the line starts with no modifier, as in «x = 1»; i == size means nothing follows
  // the modifiers, as in a bare «Dim».
  if (i == 0 || i == tokens.size()) return std::nullopt;

  std::vector<Declaration> declarations;
  // split_top_level keeps commas inside parentheses and strings together, so «arr(1 To 3, 5)» and
  // «"a, b"» each stay in one item.
  for (TokenSlice piece : split_top_level(tokens.subspan(i), ",")) {
    size_t stop = find_token(piece, 0, [](const Token& t) {
      return is_as(t) || is_open_paren(t) || is_equals(t);
    });
    if (stop == kNotFound) stop = piece.size();
    Declaration d;
    d.name = joined_texts(piece.first(stop));
    // Nameless items, such as the empty ones in «Dim ,», are dropped; if none remain the whole
    // line is reported absent.
    if (d.name.empty()) continue;
    d.kind = kind;
    d.visibility = visibility;
    d.array = stop < piece.size() && is_open_paren(piece[stop]);
    d.array_dimensions = parse_array_bounds(piece);
    // Both searches start at the item's first token: «x = 1 As Long» gives type Long, since no "="
    // follows that As, and initializer «1 As Long».
    d.type = type_after_as(piece, 0, true);
    d.initializer = text_after_equals(piece, 0);
    // Each item's span covers only its own tokens: in «Dim a, b As Long», a spans offsets 4 to 5
    // and b 7 to 16.
    d.span = slice_span(piece);
    declarations.push_back(std::move(d));
  }
  if (declarations.empty()) return std::nullopt;
  return declarations;
}

Parameter parse_parameter(TokenSlice tokens) {
  Parameter p;
  size_t i = 0;
  for (; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // The keyword is kept as written, so «byref x» stores «byref»; passing_explicit records that
    // one was written.
    if (token_is_keyword(t, "byval") || token_is_keyword(t, "byref")) {
      p.passing = std::string(t.text);
      p.passing_explicit = true;
    } else if (token_is_keyword(t, "optional")) {
      p.optional = true;
    } else if (token_is_keyword(t, "paramarray")) {
      p.param_array = true;
    } else if (!token_is_keyword(t, "array")) {
      break;
    }
  }
  // If only modifiers were present, as in «ByVal», the name stays empty and the As and "="
  // searches start past the end.
  if (i < tokens.size()) {
    p.name = std::string(tokens[i].text);
    ++i;
    // Scanning resumes after the matching ")" so an As or "=" inside the bounds is not read as
    // type or default; an unmatched "(" ends the scan.
    if (i < tokens.size() && is_open_paren(tokens[i])) {
      p.array = true;
      size_t close = matching_paren(tokens, i).value_or(kNotFound);
      i = close == kNotFound ? tokens.size() : close + 1;
    }
  }
  p.type = type_after_as(tokens, i, true);
  // The default is everything after the first "=", so «Array(1, 2)» stays whole.
  p.default_value = text_after_equals(tokens, i);
  p.span = slice_span(tokens);
  return p;
}

std::vector<Parameter> parse_parameter_list(TokenSlice tokens, std::optional<size_t> start_index) {
  std::vector<Parameter> parameters;
  // The search for "(" starts just after `start_index`; without one it starts at token 0, for text
  // that is only the list.
  size_t from = start_index ? *start_index + 1 : 0;
  size_t open = find_token(tokens, from, is_open_paren);
  if (open == kNotFound) return parameters;
  size_t close = matching_paren(tokens, open).value_or(kNotFound);
  // An unmatched "(", as in «Sub S(a As Long», yields no parameters rather than a partial list.
  if (close == kNotFound) return parameters;
  for (TokenSlice piece : split_top_level(tokens.subspan(open + 1, close - open - 1), ",")) {
    // Empty items, as between the commas of «F(ByVal a As Long, , b)», are skipped, so the result
    // is not positional.
    if (!piece.empty()) parameters.push_back(parse_parameter(piece));
  }
  return parameters;
}

std::optional<ArrayDimension> parse_array_dimension(std::span<const TokenSlice> items,
                                                    size_t& next_item) {
  while (next_item < items.size() && items[next_item].empty()) ++next_item;
  if (next_item >= items.size()) return std::nullopt;
  TokenSlice item = items[next_item++];
  // depth counts open brackets so a To nested in parentheses is not the range separator; clamping
  // at 0 keeps a stray closing bracket from making it negative.
  int depth = 0;
  for (size_t i = 0; i < item.size(); ++i) {
    if (depth == 0 && token_is_keyword(item[i], "to")) {
      return ArrayDimension{tokens_to_text(item.first(i)), tokens_to_text(item.subspan(i + 1))};
    }
    depth = std::max(0, depth + token_bracket_delta(item[i]));
  }
  // With no top-level To the whole item is the upper bound and the lower is absent, so «5» becomes
  // none..5.
  return ArrayDimension{std::nullopt, tokens_to_text(item)};
}

std::vector<ArrayDimension> parse_array_bounds(TokenSlice tokens) {
  std::vector<ArrayDimension> dimensions;
  // Only the first parenthesized group is read; with no "(" or no matching ")" there are no
  // dimensions.
  size_t open = find_token(tokens, 0, is_open_paren);
  if (open == kNotFound) return dimensions;
  size_t close = matching_paren(tokens, open).value_or(kNotFound);
  if (close == kNotFound) return dimensions;
  std::vector<TokenSlice> items = split_top_level(tokens.subspan(open + 1, close - open - 1), ",");
  size_t next = 0;
  while (std::optional<ArrayDimension> d = parse_array_dimension(items, next)) {
    dimensions.push_back(std::move(*d));
  }
  return dimensions;
}

TypeOrEnumBlock parse_type_or_enum_block(std::span<const std::vector<Token>> lines,
                                         size_t& position, std::string_view source_name,
                                         const AlternativeIndex* alternatives) {
  TypeOrEnumBlock block;
  // On entry `position` indexes the head line; on return it is past the End line, or lines.size()
  // when no End line came. Out of range on entry leaves it unchanged.
  if (position >= lines.size()) return block;
  TokenSlice head = lines[position];
  size_t i = 0;
  std::string visibility = "Public";
  while (i < head.size() &&
         (token_is_keyword(head[i], "public") || token_is_keyword(head[i], "friend") ||
          token_is_keyword(head[i], "global") || token_is_keyword(head[i], "private"))) {
    visibility = std::string(head[i].text);
    ++i;
  }
  // Only a case-insensitive Type selects Type rules; any other word, or none, is read as an Enum.
  const bool is_type = i < head.size() && ascii_iequals(head[i].text, "type");
  const std::string_view word = is_type ? "Type" : "Enum";
  Declaration head_declaration;
  head_declaration.name = i + 1 < head.size() ? std::string(head[i + 1].text) : std::string();
  head_declaration.kind = is_type ? DeclarationKind::kUserType : DeclarationKind::kEnum;
  head_declaration.visibility = visibility;
  head_declaration.span = slice_span(head);
  const std::string& name = head_declaration.name;
  const std::string end_text = is_type ? "end type" : "end enum";
  ++position;

  std::vector<Declaration> members;
  MemberNames seen(alternatives);
  // One member statement: the fields of a Type line or one Enum member.
  auto read_block_member = [&](TokenSlice line) {
    if (is_type) {
      size_t first_field = members.size();
      for (TokenSlice piece : split_top_level(line, ",")) {
        size_t stop = find_token(piece, 0, [](const Token& t) { return is_as(t) || is_open_paren(t); });
        if (stop == kNotFound) stop = piece.size();
        Declaration field;
        field.name = joined_texts(piece.first(stop));
        if (field.name.empty()) continue;
        field.kind = DeclarationKind::kField;
        // A field's visibility holds the owning Type's name, not a visibility keyword.
        field.visibility = name;
        field.type = type_after_as(piece, 0, false);
        field.array = stop < piece.size() && is_open_paren(piece[stop]);
        field.array_dimensions = parse_array_bounds(piece);
        field.span = slice_span(piece);
        members.push_back(std::move(field));
      }
      // Checks run after all fields of the statement are pushed; per field a missing As (VBA1031)
      // is reported before a repeat (VBA1032).
      for (size_t f = first_field; f < members.size(); ++f) {
        const Declaration& field = members[f];
        if (!field.type) {
          block.diagnostics.push_back(block_diagnostic(
              "VBA1031", Severity::Error, "UDT member '" + field.name + "' requires an As type clause",
              source_name, field.span));
        }
        if (seen.repeats(field.name, field.span.start)) {
          block.diagnostics.push_back(block_diagnostic(
              "VBA1032", Severity::Error,
              "UDT '" + name + "' declares member '" + field.name + "' more than once", source_name,
              field.span));
        }
      }
    } else {
      Declaration member;
      // The caller passes only non-empty statements, so line[0] exists.
      member.name = std::string(line[0].text);
      member.kind = DeclarationKind::kEnumMember;
      member.visibility = "Public";
      member.type = name;
      member.initializer = text_after_equals(line, 0);
      member.span = slice_span(line);
      if (seen.repeats(member.name, member.span.start)) {
        block.diagnostics.push_back(block_diagnostic(
            "VBA1042", Severity::Error,
            "Enum '" + name + "' declares member '" + member.name + "' more than once", source_name,
            member.span));
      }
      members.push_back(std::move(member));
    }
  };
  bool closed = false;
  size_t member_lines = 0;
  // Nothing but the End line stops the scan, so an unclosed block consumes every remaining line.
  for (; position < lines.size(); ++position) {
    TokenSlice line = lines[position];
    // The line is rebuilt with tokens_to_text and lowercased, so «end  type» with extra spaces
    // still closes a Type, as the tests show.
    if (ascii_lowercase(tokens_to_text(line)) == end_text) {
      SourceSpan end_span = slice_span(line);
      // Widening lets later findings on the head cover the whole block: for the lines «Type T» and
      // «End Type» the span runs from 0 to 15.
      head_declaration.span.start = std::min(head_declaration.span.start, end_span.start);
      head_declaration.span.end = std::max(head_declaration.span.end, end_span.end);
      // break skips the loop's increment, so position is moved past the End line here.
      ++position;
      closed = true;
      break;
    }
    if (line.empty()) continue;
    ++member_lines;
    // Members may share a line, separated by ":" («a As Long: b As Long»).
    for (TokenSlice statement : split_top_level(line, ":")) {
      if (!statement.empty()) read_block_member(statement);
    }
  }

  // A Type is empty when no field was parsed, while an Enum is empty only when it had no non-blank
  // lines.
  if (is_type && members.empty()) {
    block.diagnostics.push_back(block_diagnostic("VBA1033", Severity::Error,
                                                 "UDT '" + name + "' must declare at least one member",
                                                 source_name, head_declaration.span));
  } else if (!is_type && member_lines == 0) {
    block.diagnostics.push_back(block_diagnostic("VBA1041", Severity::Error,
                                                 "Enum '" + name + "' must declare at least one member",
                                                 source_name, head_declaration.span));
  }
  // The head span is widened only by an End line, so this warning covers just the head line.
  if (!closed) {
    block.diagnostics.push_back(block_diagnostic(
        "VBA1030", Severity::Warning,
        std::string(word) + " '" + name + "' has no matching End " + std::string(word), source_name,
        slice_span(head)));
  }
  block.declarations.reserve(members.size() + 1);
  // The head comes first, then the members in source order.
  block.declarations.push_back(std::move(head_declaration));
  for (Declaration& member : members) block.declarations.push_back(std::move(member));
  return block;
}

std::optional<Declaration> parse_event_line(TokenSlice tokens, std::string_view visibility,
                                            size_t event_index) {
  size_t name_index = event_index + 1;
  // The name is the token after the Event keyword; with none there is no declaration.
  if (name_index >= tokens.size()) return std::nullopt;
  Declaration d;
  d.name = std::string(tokens[name_index].text);
  d.kind = DeclarationKind::kEvent;
  d.visibility = std::string(visibility);
  d.parameters = parse_parameter_list(tokens, name_index);
  // The initializer holds the whole line's text, modifiers included.
  d.initializer = tokens_to_text(tokens);
  d.span = slice_span(tokens);
  return d;
}

std::optional<Declaration> parse_declare_line(TokenSlice tokens, std::string_view visibility,
                                              size_t declare_index) {
  size_t i = declare_index + 1;
  // Any number of Ansi, Wide and PtrSafe may precede the name, and a Function or Sub after them is
  // skipped; «Declare PtrSafe» or «Declare Function» alone has no name.
  while (i < tokens.size() && (token_is_keyword(tokens[i], "ansi") ||
                               token_is_keyword(tokens[i], "wide") ||
                               token_is_keyword(tokens[i], "ptrsafe"))) {
    ++i;
  }
  if (i >= tokens.size()) return std::nullopt;
  size_t name_index = i;
  if (token_is_keyword(tokens[i], "function") || token_is_keyword(tokens[i], "sub")) {
    name_index = i + 1;
  }
  if (name_index >= tokens.size()) return std::nullopt;

  Declaration d;
  d.name = std::string(tokens[name_index].text);
  d.kind = DeclarationKind::kExternalDeclare;
  d.visibility = std::string(visibility);
  // PtrSafe counts only between Declare and the name.
  for (size_t k = declare_index + 1; k < name_index; ++k) {
    if (token_is_keyword(tokens[k], "ptrsafe")) d.ptr_safe = true;
  }
  d.parameters = parse_parameter_list(tokens, name_index);

  // The return type follows the parameter list's ")", or the name when the
  // line has no complete parameter list; an As inside the list is a
  // parameter's.
  size_t after = name_index + 1;
  size_t open = find_token(tokens, name_index + 1, is_open_paren);
  if (open != kNotFound) {
    size_t close = matching_paren(tokens, open).value_or(kNotFound);
    if (close != kNotFound) after = close + 1;
  }
  // «Declare PtrSafe Sub Beep Lib "k" As Long» has no list, so the As after the name gives Long.
  d.type = type_after_as(tokens, after, false);

  size_t lib = find_token(tokens, 0, [](const Token& t) { return token_is_keyword(t, "lib"); });
  // Lib and Alias are searched from the line's start and their operand is kept only when it is a
  // string token; «Lib k» leaves the library absent.
  if (lib != kNotFound && lib + 1 < tokens.size() && tokens[lib + 1].kind == TokenKind::String) {
    d.external_library = std::string(tokens[lib + 1].text);
  }
  size_t alias = find_token(tokens, 0, [](const Token& t) { return token_is_keyword(t, "alias"); });
  if (alias != kNotFound && alias + 1 < tokens.size() &&
      tokens[alias + 1].kind == TokenKind::String) {
    d.external_alias = std::string(tokens[alias + 1].text);
  }
  // The initializer starts at Declare, so leading visibility is not part of it.
  d.initializer = tokens_to_text(tokens.subspan(declare_index));
  d.span = slice_span(tokens);
  return d;
}
