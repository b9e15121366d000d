// The directive processor: logical lines, the Option Compare scan, #If,
// #ElseIf, #Else, #End If and #Const, and the blanking of directive and
// inactive lines in place so that every byte offset and line number of the
// result still refers to the unit's text.

#include "syntax/preprocessor.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/identifier.h"
#include "syntax/lexer.h"
#include "syntax/vba_date.h"

namespace {

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

size_t line_break_length(std::string_view text, size_t pos) {
  return (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
}

bool is_vba_space_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  size_t length = 0;
  return is_vba_whitespace(decode_utf8_at(text, pos, &length));
}

// Up to `max_words` words of `text` split at Unicode white space; `more`
// tells whether further words follow.
struct Words {
  std::vector<std::string_view> words;
  bool more = false;
};
Words split_unicode_words(std::string_view text, size_t max_words) {
  Words result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 0;
    if (is_unicode_whitespace(decode_utf8_at(text, pos, &length))) {
      pos += length;
      continue;
    }
    const size_t start = pos;
    while (pos < text.size() && !is_unicode_whitespace(decode_utf8_at(text, pos, &length))) pos += length;
    if (result.words.size() == max_words) {
      result.more = true;
      break;
    }
    result.words.push_back(text.substr(start, pos - start));
  }
  return result;
}

struct LogicalLine {
  size_t start = 0;
  size_t end = 0;
  uint32_t line = 0;
  uint32_t next_line = 0;  // the line the next logical line starts on
  std::string_view first;      // its first physical line
  bool directive = false;
  size_t hash = 0;             // offset of the directive's `#`
  std::string directive_text;  // joined, comment cut, trimmed
};

// Walks the logical lines of a text from its start; each pass over the text
// makes its own reader, so no per-line record is kept.
class LogicalLineReader {
 public:
  explicit LogicalLineReader(std::string_view text) : text_(text) {}

  bool next(LogicalLine& logical) {
    if (start_ >= text_.size()) return false;
    // Most logical lines are one physical line: its break is found once.
    const size_t first_break = find_line_break(text_, start_);
    const std::string_view first = text_.substr(
        start_, (first_break == std::string_view::npos ? text_.size() : first_break) - start_);
    LogicalLineEnd end{text_.size(), line_};
    if (first_break != std::string_view::npos) {
      end = line_continues(first).continues
                ? next_logical_line_end(text_, start_, line_)
                : LogicalLineEnd{first_break + line_break_length(text_, first_break), line_ + 1};
    }
    logical.start = start_;
    logical.end = end.next_start;
    logical.line = line_;
    logical.next_line = end.next_line;
    logical.directive = false;
    logical.hash = 0;
    logical.directive_text.clear();
    logical.first = first;
    const std::string_view rest = skip_vba_whitespace(first);
    if (!rest.empty() && rest.front() == '#') {
      logical.directive = true;
      logical.hash = start_ + (first.size() - rest.size());
      const std::string joined = join_logical_line(text_, start_, end.next_start);
      logical.directive_text =
          std::string(trim_unicode_space(cut_line_comment(trim_unicode_space(joined))));
    }
    start_ = end.next_start;
    line_ = end.next_line;
    return true;
  }

 private:
  std::string_view text_;
  size_t start_ = 0;
  uint32_t line_ = 1;
};

// What the directive processor must know of the whole unit before its
// first directive: whether the module compares text rather than bytes (one
// Option Compare line other than a plain "Option Compare Binary", or more
// than one such line), and the #Const names defined on more than one line.
struct UnitPrescan {
  bool text_compare = false;
  bool has_directives = false;
  std::set<std::string> multiply_defined;
};

// The key of the name a «#Const name = value» directive text defines.
std::optional<std::string> const_definition_key(std::string_view directive_text) {
  const std::optional<std::string_view> rest = match_directive_keyword(directive_text, "#Const");
  if (!rest) return std::nullopt;
  const size_t equals = rest->find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return const_name_key(rest->substr(0, equals));
}

// One pass over the logical lines for both.
UnitPrescan prescan_unit(std::string_view text) {
  enum class Mode { None, Binary, Text } mode = Mode::None;
  bool compare_decided = false;
  UnitPrescan prescan;
  std::set<std::string> seen;
  LogicalLineReader reader(text);
  LogicalLine logical;
  while (reader.next(logical)) {
    if (logical.directive) {
      prescan.has_directives = true;
      std::optional<std::string> key = const_definition_key(logical.directive_text);
      if (key && !seen.insert(*key).second) prescan.multiply_defined.insert(*key);
      continue;
    }
    if (compare_decided) continue;
    const std::string_view first = skip_vba_whitespace(logical.first);
    if (first.empty()) continue;
    // Only a line whose first word is «option» can count, and no character
    // but those six ASCII letters lower-cases to them: the words of every
    // other line need not be looked at.
    if (!starts_with_ascii_ci(trim_unicode_space(first), "option")) continue;
    std::string joined;
    std::string_view examined = first;
    if (starts_with_ascii_ci(first, "option")) {
      joined = join_logical_line(text, logical.start, logical.end);
      examined = joined;
    }
    const Words words = split_unicode_words(trim_unicode_space(cut_line_comment(examined)), 3);
    if (words.words.size() < 2 || unicode_lowercase(words.words[0]) != "option" ||
        unicode_lowercase(words.words[1]) != "compare") {
      continue;
    }
    if (mode != Mode::None) {
      mode = Mode::Text;
      compare_decided = true;
      continue;
    }
    const bool binary =
        words.words.size() == 3 && !words.more && unicode_lowercase(words.words[2]) == "binary";
    mode = binary ? Mode::Binary : Mode::Text;
  }
  prescan.text_compare = mode == Mode::Text;
  return prescan;
}

// The truth of a condition's value: Boolean, or a number other than 0 (NaN
// included); Empty is False; nothing for the other values.
std::optional<bool> truth_value(const MaybeCompileValue& value) {
  using namespace compile_const;
  if (!value) return std::nullopt;
  if (const auto* b = std::get_if<Boolean>(&*value)) return b->value;
  if (const auto* n = std::get_if<Number>(&*value)) return n->value != 0.0 || std::isnan(n->value);
  if (const auto* t = std::get_if<TypedNumber>(&*value)) return t->value != 0.0 || std::isnan(t->value);
  if (std::holds_alternative<Empty>(*value)) return false;
  return std::nullopt;
}

uint32_t count_text_lines(std::string_view text) {
  uint32_t breaks = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (is_line_break(text[pos])) {
      ++breaks;
      pos += line_break_length(text, pos);
    } else {
      ++pos;
    }
  }
  const bool ends_with_break = !text.empty() && is_line_break(text.back());
  return ends_with_break ? breaks : breaks + 1;
}

void blank_range(std::string& out, size_t start, size_t end) {
  for (size_t pos = start; pos < end; ++pos) {
    if (!is_line_break(out[pos])) out[pos] = ' ';
  }
}

constexpr std::string_view kUnknownCondition =
    "conditional expression is unknown; all alternatives are retained";

class DirectiveProcessor {
 public:
  DirectiveProcessor(std::string_view source_name, std::string_view text,
                     const CompileConstantMap& selected_constants)
      : source_name_(source_name), text_(text), budget_(make_condition_budget(text.size())) {
    result_.text = std::string(text);
    UnitPrescan prescan = prescan_unit(text);
    text_compare_ = prescan.text_compare;
    has_directives_ = prescan.has_directives;
    load_selected_constants(selected_constants);
    // A name on more than one #Const line of the unit, in any region, is
    // unknown from the start.
    multiply_defined_ = std::move(prescan.multiply_defined);
    for (const std::string& key : multiply_defined_) constants_[key] = std::nullopt;
    result_.compile_unknown = !multiply_defined_.empty();
  }

  // A processor for one variant of `base`'s text: the same comparison mode
  // and names defined more than once, other selected constants, and no
  // output text (a variant only tells which lines it keeps).
  DirectiveProcessor(const DirectiveProcessor& base, const CompileConstantMap& selected_constants)
      : source_name_(base.source_name_),
        text_(base.text_),
        budget_(make_condition_budget(base.text_.size())),
        text_compare_(base.text_compare_),
        multiply_defined_(base.multiply_defined_),
        marks_lines_only_(true) {
    load_selected_constants(selected_constants);
    for (const std::string& key : multiply_defined_) constants_[key] = std::nullopt;
  }

  PreprocessResult run() {
    LogicalLineReader reader(text_);
    LogicalLine logical;
    // Without directives every line is active and stays as it is.
    while (has_directives_ && reader.next(logical)) {
      if (logical.directive) {
        process_directive(logical);
        blank_range(result_.text, logical.start, logical.end);
        directives_.push_back(std::move(logical));
      } else if (!is_active()) {
        blank_range(result_.text, logical.start, logical.end);
      }
    }
    // Blocks left open end their alternatives with the text.
    while (!chains_.empty()) {
      close_alternative(text_.size());
      chains_.pop_back();
    }
    if (!frames_.empty()) {
      const uint64_t length = text_.size();
      report(SourceSpan{length, length, count_text_lines(text_), 1}, "VBA3010",
             "conditional-compilation block is not terminated");
      result_.compile_unknown = true;
    }
    for (auto& [key, display] : render_compile_constants(constants_)) {
      result_.compile_constants.emplace(std::move(key), std::move(display));
    }
    return std::move(result_);
  }

  // Marks `variant` on every line (from 1) that the directives of `base`'s
  // run keep. Only the directive lines are read again: the lines between two
  // directives are kept or blanked together.
  void mark_kept_lines(const DirectiveProcessor& base, std::vector<VariantMask>& line_masks,
                       VariantMask variant) {
    auto mark = [&](uint32_t from, uint32_t to) {
      if (!is_active()) return;
      to = std::min<uint32_t>(to, static_cast<uint32_t>(line_masks.size()));
      for (uint32_t line = from; line < to; ++line) line_masks[line] |= variant;
    };
    uint32_t next_line = 1;
    for (const LogicalLine& directive : base.directives_) {
      mark(next_line, directive.line);
      process_directive(directive);
      next_line = std::max(directive.next_line, directive.line + 1);
    }
    mark(next_line, static_cast<uint32_t>(line_masks.size()));
  }

  // The first names without a value that undecided conditions met, in
  // order, each once, as many as the variants vary; names defined on several
  // #Const lines stay unknown whatever is given, so they are left out.
  const std::vector<std::string>& unknown_names() const { return unknown_names_; }

 private:
  void note_unknown_names(std::string_view condition) {
    // A module may name a new constant in each of a million #If lines: only
    // the names a variant can vary are kept.
    if (marks_lines_only_ || unknown_names_.size() == kMaxVariedCompileNames) return;
    for (std::string& name : condition_unknown_names(condition, constants_)) {
      if (multiply_defined_.count(name) != 0) continue;
      if (std::find(unknown_names_.begin(), unknown_names_.end(), name) != unknown_names_.end()) {
        continue;
      }
      unknown_names_.push_back(std::move(name));
      if (unknown_names_.size() == kMaxVariedCompileNames) return;
    }
  }

  void load_selected_constants(const CompileConstantMap& selected) {
    // The map is ordered by name; for names that share a key the later wins.
    for (const auto& [name, value_text] : selected) {
      std::optional<std::string> key = const_name_key(name);
      constants_[key ? *key : unicode_lowercase(name)] =
          parse_const_literal(trim_unicode_space(value_text), 0);
    }
  }

  bool is_active() const { return frames_.empty() || frames_.back().active; }

  void report(const SourceSpan& span, KindText code, std::string_view message,
              Severity severity = Severity::Warning) {
    if (marks_lines_only_) return;
    Diagnostic diagnostic = make_preprocessor_diagnostic(source_name_, span, code, message);
    diagnostic.severity = severity;
    result_.diagnostics.push_back(std::move(diagnostic));
  }

  std::optional<bool> evaluate_truth(std::string_view condition) {
    return truth_value(evaluate_condition(condition, constants_, text_compare_, &budget_));
  }

  void process_directive(const LogicalLine& logical) {
    const SourceSpan span{logical.start, logical.end, logical.line,
                          static_cast<uint32_t>(logical.hash - logical.start + 1)};
    const std::string_view directive = logical.directive_text;
    const bool opens_branch = match_directive_keyword(directive, "#If") ||
                              match_directive_keyword(directive, "#ElseIf") ||
                              (directive.size() == 5 && ascii_iequals(directive, "#else"));
    const std::optional<std::string_view> end = match_directive_keyword(directive, "#End");
    const bool ends_chain = end && end->size() == 2 && ascii_iequals(*end, "if");
    // Every later directive of a chain ends the alternative being read.
    if ((opens_branch && !match_directive_keyword(directive, "#If")) || ends_chain) {
      close_alternative(span.start);
    }
    process_chain_directive(span, directive);
    while (chains_.size() > frames_.size()) chains_.pop_back();
    while (chains_.size() < frames_.size()) chains_.emplace_back();
    // A branch kept because a condition of its chain is undecided opens the
    // next alternative of that chain.
    if (opens_branch && !frames_.empty() && frames_.back().active && frames_.back().retain_all) {
      open_alternative(span.end);
    }
  }

  void close_alternative(uint64_t at) {
    if (chains_.empty() || !chains_.back().open) return;
    OpenAlternatives& chain = chains_.back();
    const uint32_t index = chain.next_index++;
    if (!marks_lines_only_) {
      result_.alternatives.push_back(UndecidedAlternative{chain.start, at, chain.chain, index});
    }
    chain.open = false;
  }

  void open_alternative(uint64_t at) {
    OpenAlternatives& chain = chains_.back();
    if (chain.chain == kNoAlternative) chain.chain = next_chain_++;
    chain.open = true;
    chain.start = at;
  }

  void process_chain_directive(const SourceSpan& span, std::string_view directive) {
    if (std::optional<std::string_view> rest = match_directive_keyword(directive, "#If")) {
      process_if(span, strip_then_suffix(*rest));
    } else if (std::optional<std::string_view> rest = match_directive_keyword(directive, "#ElseIf")) {
      process_else_if(span, strip_then_suffix(*rest));
    } else if (directive.size() == 5 && ascii_iequals(directive, "#else")) {
      process_else(span);
    } else if (std::optional<std::string_view> rest = match_directive_keyword(directive, "#End");
               rest && rest->size() == 2 && ascii_iequals(*rest, "if")) {
      if (frames_.empty()) {
        report(span, "VBA3006", "#End If has no matching #If");
      } else {
        frames_.pop_back();
      }
    } else if (std::optional<std::string_view> rest = match_directive_keyword(directive, "#Const")) {
      process_const(span, *rest);
    } else {
      report(span, "VBA3009", "unrecognized conditional-compilation directive");
    }
  }

  void process_if(const SourceSpan& span, std::string_view condition) {
    if (!is_active()) {
      frames_.push_back(ConditionalFrame{});
      return;
    }
    const std::optional<bool> truth = evaluate_truth(condition);
    if (truth) {
      frames_.push_back(ConditionalFrame{true, *truth, *truth, false, false});
      return;
    }
    report(span, "VBA3001", kUnknownCondition);
    note_unknown_names(condition);
    result_.compile_unknown = true;
    frames_.push_back(ConditionalFrame{true, false, true, true, false});
  }

  void process_else_if(const SourceSpan& span, std::string_view condition) {
    if (frames_.empty()) {
      report(span, "VBA3003", "#ElseIf has no matching #If");
      return;
    }
    ConditionalFrame& frame = frames_.back();
    if (frame.else_seen) {
      report(span, "VBA3002", "#ElseIf appears after #Else");
      frame.active = false;
    } else if (!frame.parent_active) {
      frame.active = false;
    } else if (frame.retain_all) {
      // Not evaluated: every alternative stays. The names it would need vary
      // in the variants all the same.
      note_unknown_names(condition);
      frame.active = true;
    } else if (frame.taken) {
      frame.active = false;
    } else if (const std::optional<bool> truth = evaluate_truth(condition)) {
      frame.active = *truth;
      frame.taken = *truth;
    } else {
      frame.active = true;
      frame.retain_all = true;
      report(span, "VBA3001", kUnknownCondition);
      note_unknown_names(condition);
      result_.compile_unknown = true;
    }
  }

  void process_else(const SourceSpan& span) {
    if (frames_.empty()) {
      report(span, "VBA3005", "#Else has no matching #If");
      return;
    }
    ConditionalFrame& frame = frames_.back();
    if (frame.else_seen) {
      report(span, "VBA3004", "duplicate #Else");
      frame.active = false;
      return;
    }
    frame.else_seen = true;
    frame.active = frame.parent_active && (frame.retain_all || !frame.taken);
    frame.taken = true;
  }

  // #Const defines its constant in active and inactive regions alike.
  void process_const(const SourceSpan& span, std::string_view rest) {
    const size_t equals = rest.find('=');
    if (equals == std::string_view::npos) {
      report(span, "VBA3008", "malformed #Const directive");
      return;
    }
    const std::optional<std::string> key = const_name_key(rest.substr(0, equals));
    if (!key) {
      report(span, "VBA3008", "malformed #Const directive name");
      return;
    }
    if (!defined_.insert(*key).second) {
      constants_[*key] = std::nullopt;
      report(span, "VBA3011",
             "conditional compilation constant '" + *key + "' is defined more than once",
             Severity::Error);
      result_.compile_unknown = true;
      return;
    }
    if (multiply_defined_.count(*key) != 0) {
      constants_[*key] = std::nullopt;
      return;
    }
    MaybeCompileValue value = evaluate_condition(trim_unicode_space(rest.substr(equals + 1)),
                                                 constants_, text_compare_, &budget_);
    if (!value) {
      report(span, "VBA3007", "#Const expression is not a supported constant expression");
      result_.compile_unknown = true;
    }
    constants_[*key] = std::move(value);
  }

  std::string_view source_name_;
  std::string_view text_;
  ConditionBudget budget_;
  PreprocessResult result_;
  bool text_compare_ = false;
  bool has_directives_ = false;
  CompileConstValueMap constants_;
  std::set<std::string> multiply_defined_;
  std::set<std::string> defined_;
  std::vector<ConditionalFrame> frames_;
  std::vector<std::string> unknown_names_;
  // A variant processor only tells which lines its constants keep: the
  // findings, the alternatives and the unknown names are the base's.
  bool marks_lines_only_ = false;
  std::vector<LogicalLine> directives_;  // the directive lines of run(), in order
  // The alternatives of each open block (parallel to frames_): which chain
  // it is once a condition of it was undecided, and the alternative being
  // read.
  struct OpenAlternatives {
    uint32_t chain = kNoAlternative;
    uint32_t next_index = 0;
    bool open = false;
    uint64_t start = 0;
  };
  std::vector<OpenAlternatives> chains_;
  uint32_t next_chain_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Logical lines

size_t find_line_break(std::string_view text, size_t from) {
  for (size_t pos = from; pos < text.size(); ++pos) {
    if (is_line_break(text[pos])) return pos;
  }
  return std::string_view::npos;
}

LineContinuation line_continues(std::string_view line) {
  // Only a line that ends with `_` can be continued.
  if (line.empty() || line.back() != '_') return LineContinuation{false, line.size()};
  bool in_string = false;
  bool statement_start = true;
  size_t pos = 0;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '"') {
      if (in_string && pos + 1 < line.size() && line[pos + 1] == '"') {
        pos += 2;
      } else {
        in_string = !in_string;
        ++pos;
      }
      statement_start = false;
      continue;
    }
    if (in_string) {
      ++pos;
      continue;
    }
    // A comment runs to the end of the line, and like code goes on over a
    // final « _».
    if (c == '\'') break;
    if (c == ':') {
      statement_start = true;
      ++pos;
      continue;
    }
    size_t length = 0;
    if (is_vba_whitespace(decode_utf8_at(line, pos, &length))) {
      pos += length;
      continue;
    }
    if (statement_start && pos + 3 <= line.size() && ascii_iequals(line.substr(pos, 3), "rem") &&
        (pos + 3 == line.size() || line[pos + 3] == ':' || is_vba_space_at(line, pos + 3))) {
      break;
    }
    statement_start = false;
    pos += length;
  }
  if (in_string) return LineContinuation{false, line.size()};
  if (line == "_") return LineContinuation{false, 0};
  if (line.size() > 1 && line.back() == '_') {
    size_t length = 0;
    if (is_vba_whitespace(decode_utf8_before(line, line.size() - 1, &length))) {
      return LineContinuation{true, line.size() - 1};
    }
  }
  return LineContinuation{false, line.size()};
}

LogicalLineEnd next_logical_line_end(std::string_view text, size_t start, uint32_t line) {
  size_t pos = start;
  while (true) {
    const size_t line_break = find_line_break(text, pos);
    if (line_break == std::string_view::npos) return LogicalLineEnd{text.size(), line};
    const size_t after = line_break + line_break_length(text, line_break);
    ++line;
    if (!line_continues(text.substr(pos, line_break - pos)).continues) {
      return LogicalLineEnd{after, line};
    }
    pos = after;
  }
}

std::string_view physical_line_slice(std::string_view text, size_t start, size_t end) {
  const std::string_view range = text.substr(start, end - start);
  return range.substr(0, find_line_break(range, 0));
}

std::string join_logical_line(std::string_view text, size_t start, size_t end) {
  std::string joined;
  size_t pos = start;
  while (pos < end) {
    const std::string_view line = physical_line_slice(text, pos, end);
    const LineContinuation continuation = line_continues(line);
    joined.append(continuation.continues ? line.substr(0, continuation.kept_length) : line);
    const size_t line_break = pos + line.size();
    if (line_break >= end) break;
    pos = line_break + line_break_length(text, line_break);
  }
  return joined;
}

std::string_view cut_line_comment(std::string_view text) {
  bool in_string = false;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    // A doubled quote inside a string toggles twice: the string goes on.
    if (text[pos] == '"') in_string = !in_string;
    else if (text[pos] == '\'' && !in_string) return text.substr(0, pos);
  }
  return text;
}

std::string blank_inactive_line(std::string_view text) {
  std::string blanked(text);
  blank_range(blanked, 0, blanked.size());
  return blanked;
}

// ---------------------------------------------------------------------------
// Directives

std::optional<std::string_view> match_directive_keyword(std::string_view text,
                                                        std::string_view keyword) {
  if (!starts_with_ascii_ci(text, keyword)) return std::nullopt;
  const std::string_view rest = text.substr(keyword.size());
  if (rest.empty()) return rest;
  if (!is_vba_space_at(rest, 0)) return std::nullopt;
  return skip_vba_whitespace(rest);
}

std::string_view strip_then_suffix(std::string_view condition) {
  const std::string_view trimmed = trim_end_vba_space(condition);
  if (trimmed.size() > 4 && ascii_iequals(trimmed.substr(trimmed.size() - 4), "then")) {
    size_t length = 0;
    if (is_vba_whitespace(decode_utf8_before(trimmed, trimmed.size() - 4, &length))) {
      return trim_end_vba_space(trimmed.substr(0, trimmed.size() - 4));
    }
  }
  return trim_unicode_space(condition);
}

Diagnostic make_preprocessor_diagnostic(std::string_view source_name, const SourceSpan& span,
                                        KindText code, std::string_view message) {
  return make_diagnostic(code, Severity::Warning, std::string(message), source_name, span);
}

PreprocessResult preprocess_conditional_compilation(std::string_view source_name,
                                                    std::string_view text,
                                                    const CompileConstantMap& selected_constants) {
  DirectiveProcessor processor(source_name, text, selected_constants);
  PreprocessResult result = processor.run();
  const std::vector<std::string>& names = processor.unknown_names();
  if (!result.compile_unknown || names.empty()) return result;
  // Compile the text once more for every True / False combination of the
  // first names, and note which lines each combination keeps.
  const size_t varied = std::min(names.size(), kMaxVariedCompileNames);
  std::vector<VariantMask> line_masks(static_cast<size_t>(count_text_lines(text)) + 2, 0);
  for (uint32_t variant = 0; variant < (1u << varied); ++variant) {
    CompileConstantMap constants = selected_constants;
    for (size_t i = 0; i < varied; ++i) {
      constants.insert_or_assign(names[i], ((variant >> i) & 1) != 0 ? "True" : "False");
    }
    DirectiveProcessor(processor, constants)
        .mark_kept_lines(processor, line_masks, static_cast<VariantMask>(1u << variant));
  }
  result.variants.line_masks = std::move(line_masks);
  return result;
}
