/*
 * Drives the declaration parsers from source text and checks their results as strings. lex_lines
 * tokenizes a string and cuts the tokens into logical lines, keeping the text alive beside them;
 * the show helpers render each Declaration or Parameter as one pipe-separated line, so a table of
 * cases compares a whole result at once. Each table test loops over its cases and tags every
 * failure with the input text. Declaration lines, single parameters, parameter lists, Type and
 * Enum blocks, Declare and Event lines, spans, and the position a block leaves behind are covered.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parser.h"

namespace {

// The logical lines of `text` (tokens cut at newlines, empty lines dropped).
// Tokens view their text, so the text is kept beside them.
struct Lines {
  // The text sits on the heap so that moving a Lines, as returning it does, keeps the characters
  // at one address and the tokens' views valid.
  std::unique_ptr<std::string> text;
  LexResult result;
  std::vector<std::vector<Token>> lines;
};
Lines lex_lines(std::string_view text) {
  auto owned = std::make_unique<std::string>(text);
  LexResult result = tokenize(*owned, 1'000'000);
  Lines out{std::move(owned), std::move(result), {}};
  std::vector<Token> line;
  for (const Token& t : out.result.tokens) {
    // Newline and End both close a line, so a last line without a newline is kept; empty lines are
    // dropped, so a lines index can differ from the source line number.
    if (t.kind == TokenKind::Newline || t.kind == TokenKind::End) {
      if (!line.empty()) out.lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(t);
    }
  }
  return out;
}

std::string opt(const std::optional<std::string>& text) { return text ? *text : "<none>"; }

std::string show_dimensions(const std::vector<ArrayDimension>& dims) {
  std::string out;
  for (const ArrayDimension& d : dims) {
    if (!out.empty()) out += "; ";
    out += opt(d.lower) + ".." + opt(d.upper);
  }
  return out;
}

// kind|visibility|name|type|initializer|array|dimensions
std::string show(const Declaration& d) {
  return d.kind + "|" + d.visibility + "|" + d.name + "|" + opt(d.type) + "|" + opt(d.initializer) +
         "|" + (d.array ? "array" : "-") + "|" + show_dimensions(d.array_dimensions);
}

// Only the first logical line is parsed, and a nullopt result becomes the single entry «absent».
std::vector<std::string> declare(std::string_view text, DeclarationScope scope) {
  Lines lines = lex_lines(text);
  std::optional<std::vector<Declaration>> result =
      parse_declaration_line(lines.lines.at(0), scope);
  if (!result) return {"absent"};
  std::vector<std::string> out;
  for (const Declaration& d : *result) out.push_back(show(d));
  return out;
}

constexpr DeclarationScope kModule = DeclarationScope::Module;
constexpr DeclarationScope kProcedure = DeclarationScope::Procedure;

TEST(DeclarationLine, ItemsKindsAndVisibility) {
  struct Case {
    const char* text;
    DeclarationScope scope;
    std::vector<std::string> declarations;
  };
  // The cases fix the default visibility per scope, the kinds set by Const, Global, Static and
  // WithEvents, that commas inside strings and parentheses do not split items, and that Declare
  // lines come back absent.
  const Case cases[] = {
      {"Dim a, b As Long", kProcedure,
       {"variable|Dim|a|<none>|<none>|-|", "variable|Dim|b|Long|<none>|-|"}},
      {"Dim x", kModule, {"variable|Dim|x|<none>|<none>|-|"}},
      {"Static x", kModule, {"static|Private|x|<none>|<none>|-|"}},
      {"Static x", kProcedure, {"static|Dim|x|<none>|<none>|-|"}},
      {"Private Const A = 1, B As Long = 2", kModule,
       {"constant|Private|A|<none>|1|-|", "constant|Private|B|Long|2|-|"}},
      {"Const s As String = \"a, b\"", kProcedure, {"constant|Dim|s|String|\"a, b\"|-|"}},
      {"Global Const G = 1", kModule, {"constant|Global|G|<none>|1|-|"}},
      {"Global G", kModule, {"global|Global|G|<none>|<none>|-|"}},
      {"Dim arr(1 To 3, 5) As String", kProcedure,
       {"variable|Dim|arr|String|<none>|array|1..3; <none>..5"}},
      {"Dim m(1 To n(2), , 3)", kProcedure, {"variable|Dim|m|<none>|<none>|array|1..n(2); <none>..3"}},
      {"Public WithEvents app As Application", kModule,
       {"with_events|Public|app|Application|<none>|-|"}},
      {"Friend x As New Collection", kModule, {"variable|Friend|x|New Collection|<none>|-|"}},
      {"Dim [my var] As Long", kProcedure, {"variable|Dim|my var|Long|<none>|-|"}},
      {"Dim x = 1 As Long", kProcedure, {"variable|Dim|x|Long|1 As Long|-|"}},
      {"x = 1", kProcedure, {"absent"}},
      {"Dim", kProcedure, {"absent"}},
      {"Dim ,", kProcedure, {"absent"}},
      {"Private Declare Function F Lib \"k\" () As Long", kModule, {"absent"}},
  };
  for (const Case& c : cases) EXPECT_EQ(declare(c.text, c.scope), c.declarations) << c.text;
}

TEST(DeclarationLine, ItemSpans) {
  Lines lines = lex_lines("Dim a, b As Long");
  std::optional<std::vector<Declaration>> result = parse_declaration_line(lines.lines[0], kProcedure);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 2u);
  // Spans are offsets into the text with an exclusive end: a is 4 to 5, and «b As Long» is 7 to
  // 16, the end of the 16-character text.
  EXPECT_EQ((*result)[0].span.start, 4u);
  EXPECT_EQ((*result)[0].span.end, 5u);
  EXPECT_EQ((*result)[1].span.start, 7u);
  EXPECT_EQ((*result)[1].span.end, 16u);
  // The column is one-based: offset 7 is column 8.
  EXPECT_EQ((*result)[1].span.column, 8u);
}

// name|passing|explicit|optional|paramarray|array|type|default
std::string show(const Parameter& p) {
  // The four flags form one digit group in the order explicit, optional, paramarray, array;
  // «Optional ByVal n» gives 1100.
  return p.name + "|" + p.passing + "|" + (p.passing_explicit ? "1" : "0") +
         (p.optional ? "1" : "0") + (p.param_array ? "1" : "0") + (p.array ? "1" : "0") + "|" +
         opt(p.type) + "|" + opt(p.default_value);
}

TEST(Parameters, OneItem) {
  struct Case {
    const char* text;
    const char* parameter;
  };
  // With no ByVal or ByRef the passing shows as ByRef with explicit 0; a written keyword keeps its
  // spelling, as «byref» does; a lone «ByVal» leaves the name empty.
  const Case cases[] = {
      {"Optional ByVal n As Long = 10", "n|ByVal|1100|Long|10"},
      {"ParamArray args() As Variant", "args|ByRef|0011|Variant|<none>"},
      {"byref x", "x|byref|1000|<none>|<none>"},
      {"a", "a|ByRef|0000|<none>|<none>"},
      {"s As String = \"=\"", "s|ByRef|0000|String|\"=\""},
      {"arr(1 To 2) As Long", "arr|ByRef|0001|Long|<none>"},
      {"ByVal", "|ByVal|1000|<none>|<none>"},
      {"x = 1 As Long", "x|ByRef|0000|Long|1 As Long"},
      {"Optional v As Variant = Array(1, 2)", "v|ByRef|0100|Variant|Array(1, 2)"},
  };
  for (const Case& c : cases) {
    Lines lines = lex_lines(c.text);
    EXPECT_EQ(show(parse_parameter(lines.lines.at(0))), c.parameter) << c.text;
  }
}

TEST(Parameters, Lists) {
  struct Case {
    const char* text;
    std::optional<size_t> start;
    std::vector<std::string> names;
  };
  // The search for "(" begins after `start`, and nullopt searches from the first token; a missing
  // or unmatched "(" gives an empty list.
  const Case cases[] = {
      {"Private Static Function F(ByVal a As Long, , b) As String", 2, {"a", "b"}},
      {"Sub S()", 1, {}},
      {"Function F", 1, {}},
      {"Sub S(a As Long", 1, {}},
      {"(x, y(), Optional z = (1))", std::nullopt, {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    Lines lines = lex_lines(c.text);
    std::vector<std::string> names;
    for (const Parameter& p : parse_parameter_list(lines.lines.at(0), c.start)) names.push_back(p.name);
    EXPECT_EQ(names, c.names) << c.text;
  }
}

// The block together with the position parse_type_or_enum_block left behind.
struct Block {
  TypeOrEnumBlock block;
  size_t position = 0;
  size_t line_count = 0;
};
Block read_block(std::string_view text) {
  Lines lines = lex_lines(text);
  Block out;
  // position starts at 0, the head line, and the parser updates it in place.
  out.block = parse_type_or_enum_block(lines.lines, out.position, "Module1.bas");
  out.line_count = lines.lines.size();
  return out;
}

std::vector<std::string> codes_and_messages(const TypeOrEnumBlock& block) {
  std::vector<std::string> out;
  for (const Diagnostic& d : block.diagnostics) {
    // Each finding renders as code, severity text and message, separated by spaces, in the order
    // reported.
    out.push_back(d.code + " " + std::string(severity_text(d.severity)) + " " + d.message);
  }
  return out;
}

std::vector<std::string> shown(const std::vector<Declaration>& declarations) {
  std::vector<std::string> out;
  for (const Declaration& d : declarations) out.push_back(show(d));
  return out;
}

TEST(TypeAndEnumBlocks, MembersAndDiagnostics) {
  struct Case {
    const char* text;
    std::vector<std::string> declarations;
    std::vector<std::string> diagnostics;
  };
  // The cases cover a duplicate differing only in case («A» then «a»), a field without As, an End
  // line with extra spaces, members split by ":", empty blocks, and unclosed blocks, where an
  // empty one gets both the empty and the unclosed finding.
  const Case cases[] = {
      {"Type P\nx As Long\nx As Integer\ny\nEnd Type\nSub S()",
       {"user_type|Public|P|<none>|<none>|-|", "field|P|x|Long|<none>|-|",
        "field|P|x|Integer|<none>|-|", "field|P|y|<none>|<none>|-|"},
       {"VBA1032 error UDT 'P' declares member 'x' more than once",
        "VBA1031 error UDT member 'y' requires an As type clause"}},
      {"Private Type R\na As String * 10, b(1 To 3) As Long\nend  type",
       {"user_type|Private|R|<none>|<none>|-|", "field|R|a|String * 10|<none>|-|",
        "field|R|b|Long|<none>|array|1..3"},
       {}},
      {"Enum E\nA = 1\na\nEnd Enum",
       {"enum|Public|E|<none>|<none>|-|", "enum_member|Public|A|E|1|-|",
        "enum_member|Public|a|E|<none>|-|"},
       {"VBA1042 error Enum 'E' declares member 'a' more than once"}},
      // Members that share a line through ":" are members each.
      {"Type M\ns16() As String * 8:  s32() As String * 16\nEnd Type",
       {"user_type|Public|M|<none>|<none>|-|", "field|M|s16|String * 8|<none>|array|",
        "field|M|s32|String * 16|<none>|array|"},
       {}},
      {"Enum F\nA = 1: B: C = 3\nEnd Enum",
       {"enum|Public|F|<none>|<none>|-|", "enum_member|Public|A|F|1|-|",
        "enum_member|Public|B|F|<none>|-|", "enum_member|Public|C|F|3|-|"},
       {}},
      {"Type T\nEnd Type", {"user_type|Public|T|<none>|<none>|-|"},
       {"VBA1033 error UDT 'T' must declare at least one member"}},
      {"Enum E", {"enum|Public|E|<none>|<none>|-|"},
       {"VBA1041 error Enum 'E' must declare at least one member",
        "VBA1030 warning Enum 'E' has no matching End Enum"}},
      {"Global Enum G\nA\n", {"enum|Global|G|<none>|<none>|-|", "enum_member|Public|A|G|<none>|-|"},
       {"VBA1030 warning Enum 'G' has no matching End Enum"}},
  };
  for (const Case& c : cases) {
    Block b = read_block(c.text);
    EXPECT_EQ(shown(b.block.declarations), c.declarations) << c.text;
    EXPECT_EQ(codes_and_messages(b.block), c.diagnostics) << c.text;
    // Every finding carries the source name passed to the parser.
    for (const Diagnostic& d : b.block.diagnostics) EXPECT_EQ(d.source, "Module1.bas");
  }
}

TEST(TypeAndEnumBlocks, PositionAndSpans) {
  // "Type T\n  x As Long\nEnd Type\nDim z"
  //  0      7            19       28
  Block b = read_block("Type T\n  x As Long\nEnd Type\nDim z");
  // Position 3 is the index of the «Dim z» line, the first after End Type.
  EXPECT_EQ(b.position, 3u);
  const Declaration& head = b.block.declarations.at(0);
  EXPECT_EQ(head.span.start, 0u);
  // The head's span is widened to the end of End Type: 19 plus its 8 characters gives 27.
  EXPECT_EQ(head.span.end, 27u);
  EXPECT_EQ(head.span.line, 1u);
  const Declaration& field = b.block.declarations.at(1);
  EXPECT_EQ(field.span.start, 9u);
  EXPECT_EQ(field.span.line, 2u);
  EXPECT_EQ(field.span.column, 3u);

  // Unclosed: the position ends at the end of the lines and the span stays
  // the head line's.
  b = read_block("Type U\nv As Long");
  // Two lines and no End line leave position at 2, the number of lines.
  EXPECT_EQ(b.position, 2u);
  EXPECT_EQ(b.block.declarations.at(0).span.end, 6u);
  ASSERT_EQ(b.block.diagnostics.size(), 1u);
  EXPECT_EQ(b.block.diagnostics[0].code, "VBA1030");
  // The warning ends at 6, the end of «Type U».
  EXPECT_EQ(b.block.diagnostics[0].end, 6u);

  // An empty, closed block's finding covers head through End line.
  b = read_block("Type T\nEnd Type");
  ASSERT_EQ(b.block.diagnostics.size(), 1u);
  EXPECT_EQ(b.block.diagnostics[0].start, 0u);
  // 15 is the full length of both lines and the newline between them: 6 + 1 + 8.
  EXPECT_EQ(b.block.diagnostics[0].end, 15u);
}

TEST(DeclareAndEventLines, LibraryAliasTypeAndParameters) {
  struct Case {
    const char* text;
    size_t declare_index;
    const char* name;
    const char* library;
    const char* alias;
    const char* type;
    bool ptr_safe;
    size_t parameters;
  };
  // declare_index is the index of Declare itself; the cases include a return type with no
  // parameter list, an unquoted library name that is ignored, and a name reached directly after
  // Ansi and Wide.
  const Case cases[] = {
      {"Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long", 1,
       "GetTickCount", "kernel32", "<none>", "Long", true, 0},
      {"Declare Function F Lib \"x\" Alias \"y\" (ByVal a As Long) As Long", 0, "F", "x", "y",
       "Long", false, 1},
      {"Public Declare Sub Sleep Lib \"kernel32\" (ByVal ms As Long)", 1, "Sleep", "kernel32",
       "<none>", "<none>", false, 1},
      {"Declare PtrSafe Sub Beep Lib \"k\" As Long", 0, "Beep", "k", "<none>", "Long", true, 0},
      {"Declare Function G Lib k ()", 0, "G", "<none>", "<none>", "<none>", false, 0},
      {"Declare Ansi Wide Foo Lib \"u\" (a, b)", 0, "Foo", "u", "<none>", "<none>", false, 2},
  };
  for (const Case& c : cases) {
    Lines lines = lex_lines(c.text);
    std::optional<Declaration> d = parse_declare_line(lines.lines.at(0), "Private", c.declare_index);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->name, c.name) << c.text;
    EXPECT_EQ(d->kind, "external_declare");
    EXPECT_EQ(d->visibility, "Private");
    EXPECT_EQ(opt(d->external_library), c.library) << c.text;
    EXPECT_EQ(opt(d->external_alias), c.alias) << c.text;
    EXPECT_EQ(opt(d->type), c.type) << c.text;
    EXPECT_EQ(d->ptr_safe, c.ptr_safe) << c.text;
    EXPECT_EQ(d->parameters.size(), c.parameters) << c.text;
    // Spans cover the whole line, so they start at 0 even when Declare is the second token.
    EXPECT_EQ(d->span.start, 0u);
  }
  Lines lines = lex_lines("Private Declare PtrSafe Function X Lib \"k\" ()");
  // The initializer begins at Declare, dropping «Private», and is rebuilt by tokens_to_text, which
  // writes «"k"()» with no space.
  EXPECT_EQ(opt(parse_declare_line(lines.lines[0], "Private", 1)->initializer),
            "Declare PtrSafe Function X Lib \"k\"()");
  // Lines with no name token after the modifiers yield nullopt.
  for (const char* text : {"Declare", "Declare Function", "Declare PtrSafe"}) {
    Lines l = lex_lines(text);
    EXPECT_FALSE(parse_declare_line(l.lines[0], "Public", 0).has_value()) << text;
  }
}

TEST(DeclareAndEventLines, Event) {
  Lines lines = lex_lines("Public Event Changed(ByVal v As Long, Optional n)");
  // Index 1 is the Event keyword; the name is read from the token after it.
  std::optional<Declaration> d = parse_event_line(lines.lines[0], "Public", 1);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->name, "Changed");
  EXPECT_EQ(d->kind, "event");
  ASSERT_EQ(d->parameters.size(), 2u);
  EXPECT_EQ(d->parameters[0].passing, "ByVal");
  EXPECT_TRUE(d->parameters[1].optional);
  // Unlike a Declare line, an Event keeps the whole line, visibility included, as its initializer.
  EXPECT_EQ(opt(d->initializer), "Public Event Changed(ByVal v As Long, Optional n)");
  Lines bare = lex_lines("Event");
  // A bare Event has no name token and yields nullopt.
  EXPECT_FALSE(parse_event_line(bare.lines[0], "Public", 0).has_value());
}

}  // namespace
