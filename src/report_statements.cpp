// Statement trees of the "modules" section: one compact object per
// statement, children nested under "children".

#include "json.h"
#include "report.h"

namespace {

void write_statement_declaration(std::string& out, const Declaration& declaration,
                                 const EnumTypeIndex& enums, size_t module_index,
                                 const Module& module, bool include_source) {
  // The name goes through write_source_string rather than a "declaration_{n}" identifier. Fewer
  // fields are written than for a module declaration.
  out += ",\"declaration\":{\"name\":";
  write_source_string(out, declaration.name, include_source);
  out += ",\"kind\":";
  write_json_string(out, declaration.kind);
  out += ",\"type\":";
  write_source_text(out, declaration.type, include_source);
  out += ",\"effective_type\":";
  if (include_source) {
    write_optional_json_string(
        out, effective_declaration_type(enums, module_index, module, declaration));
  } else {
    out += "null";
  }
  write_declaration_array_json(out, declaration, module, include_source);
  out += '}';
}

void write_case_ranges(std::string& out, const std::vector<CaseClause>& clauses,
                       bool include_source) {
  // Kind, validity, line and comparison operator are written in both forms. Only the three source
  // texts depend on include_source.
  out += ",\"case_ranges\":[";
  for (size_t i = 0; i < clauses.size(); ++i) {
    const CaseClause& clause = clauses[i];
    if (i) out += ',';
    out += "{\"kind\":";
    write_json_string(out, clause.kind);
    out += ",\"valid\":";
    append_bool(out, clause.valid);
    out += ",\"line\":";
    append_unsigned(out, clause.span.line);
    out += ",\"expression\":";
    write_source_text(out, clause.expression, include_source);
    out += ",\"start_value\":";
    write_source_text(out, clause.start_value, include_source);
    out += ",\"end_value\":";
    write_source_text(out, clause.end_value, include_source);
    out += ",\"comparison_operator\":";
    write_optional_json_string(out, clause.comparison_operator);
    out += '}';
  }
  out += ']';
}

// Writes a pair of keys, for example "loop_step_present" and "loop_step". The presence flag stays
// visible in the redacted form even when the text is hidden.
void write_presence(std::string& out, std::string_view key,
                    const std::optional<std::string>& text, bool include_source) {
  out += ",\"";
  out += key;
  out += "_present\":";
  append_bool(out, text.has_value());
  out += ",\"";
  out += key;
  out += "\":";
  write_source_text(out, text, include_source);
}

// Everything of a statement's object but its children and the closing brace.
void write_statement_head(std::string& out, const Statement& s, const EnumTypeIndex& enums,
                          size_t module_index, const Module& module, bool include_source) {
  out += "{\"kind\":";
  write_json_string(out, s.kind);
  out += ",\"line\":";
  append_unsigned(out, s.span.line);
  // In the redacted form the key is left out entirely rather than written as null.
  if (include_source && s.expression) {
    out += ",\"expression\":";
    write_json_string(out, *s.expression);
  }
  if (s.declaration) {
    write_statement_declaration(out, *s.declaration, enums, module_index, module,
                                include_source);
  }
  if (s.kind == StatementKind::kCase) write_case_ranges(out, s.case_ranges, include_source);
  const bool is_for = s.kind == StatementKind::kFor;
  if (is_for || s.kind == StatementKind::kForEach) {
    write_presence(out, "loop_control_variable", s.loop_control_variable, include_source);
    write_presence(out, "next_control_variable", s.next_control_variable, include_source);
  }
  if (is_for) {
    // The step is not required. loop_step_omitted is true only when the header is valid and has no
    // step, so a header missing its end never reports an omitted step.
    const bool header_valid = s.loop_control_variable && s.loop_start && s.loop_end;
    out += ",\"loop_header_valid\":";
    append_bool(out, header_valid);
    write_presence(out, "loop_start", s.loop_start, include_source);
    write_presence(out, "loop_end", s.loop_end, include_source);
    write_presence(out, "loop_step", s.loop_step, include_source);
    out += ",\"loop_step_omitted\":";
    append_bool(out, header_valid && !s.loop_step);
  }
}

}  // namespace

// Writes sibling statements separated by commas, without enclosing brackets; the caller writes
// those.
void write_statement_json(std::string& out, const std::vector<Statement>& statements,
                          const EnumTypeIndex& enums, size_t module_index,
                          const Module& module, bool include_source) {
  // Depth-first with an explicit stack of the lists being written, so that
  // the nesting of the blocks never deepens the call stack.
  struct Frame {
    const std::vector<Statement>* list;
    size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&statements, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // The list is exhausted, so its frame is dropped. The bottom frame is the caller's list and
    // needs no closing text.
    if (frame.next == frame.list->size()) {
      stack.pop_back();
      // Closes the children list and the object of the parent statement.
      if (!stack.empty()) out += "]}";
      continue;
    }
    const Statement& s = (*frame.list)[frame.next];
    // next counts the siblings already written in this list, so the comma goes before every
    // statement but the first.
    if (frame.next > 0) out += ',';
    ++frame.next;
    write_statement_head(out, s, enums, module_index, module, include_source);
    // A leaf closes its object at once. A parent leaves its object open with "children" started,
    // and both are closed when the child frame is popped.
    if (s.children.empty()) {
      out += '}';
    } else {
      out += ",\"children\":[";
      stack.push_back(Frame{&s.children, 0});  // `frame` is not used after this
    }
  }
}
