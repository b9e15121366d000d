// Statement trees of the "modules" section: one compact object per
// statement, children nested under "children".

#include "report/report.h"

namespace {

void write_statement_declaration(JsonWriter& w, const Declaration& declaration,
                                 const EnumTypeIndex& enums, size_t module_index,
                                 const Module& module) {
  w.key("declaration").object([&] {
    w.key("name").source_string(declaration.name);
    w.key("kind").string(declaration.kind);
    w.key("type").source_text(declaration.type);
    w.key("effective_type")
        .optional_string(w.include_source()
                             ? effective_declaration_type(enums, module_index, module, declaration)
                             : DeclaredType());
    write_declaration_array_json(w, declaration, module);
  });
}

void write_case_ranges(JsonWriter& w, const std::vector<CaseClause>& clauses) {
  w.key("case_ranges").array_of(clauses, [&](const CaseClause& clause) {
    w.object([&] {
      w.key("kind").string(clause.kind);
      w.key("valid").boolean(clause.valid);
      w.key("line").number(clause.span.line);
      w.key("expression").source_text(clause.expression);
      w.key("start_value").source_text(clause.start_value);
      w.key("end_value").source_text(clause.end_value);
      w.key("comparison_operator").optional_string(clause.comparison_operator);
    });
  });
}

// Whether a part of a loop header was written, and its text.
void write_presence(JsonWriter& w, std::string_view present_key, std::string_view text_key,
                    const Boxed<std::string>& text) {
  w.key(present_key).boolean(text.has_value());
  w.key(text_key);
  if (text && w.include_source()) {
    w.string(*text);
  } else {
    w.null();
  }
}

// Every member of a statement's object but its children.
void write_statement_members(JsonWriter& w, const Statement& s, const EnumTypeIndex& enums,
                             size_t module_index, const Module& module) {
  w.key("kind").string(s.kind);
  w.key("line").number(s.span.line);
  if (w.include_source() && s.expression) w.key("expression").string(*s.expression);
  if (s.declaration) write_statement_declaration(w, *s.declaration, enums, module_index, module);
  if (s.kind == StatementKind::kCase) write_case_ranges(w, s.case_clauses());
  const bool is_for = s.kind == StatementKind::kFor;
  const LoopParts& loop = s.loop_parts();
  if (is_for || s.kind == StatementKind::kForEach) {
    write_presence(w, "loop_control_variable_present", "loop_control_variable",
                   loop.loop_control_variable);
    write_presence(w, "next_control_variable_present", "next_control_variable",
                   loop.next_control_variable);
  }
  if (is_for) {
    const bool header_valid = loop.loop_control_variable && loop.loop_start && loop.loop_end;
    w.key("loop_header_valid").boolean(header_valid);
    write_presence(w, "loop_start_present", "loop_start", loop.loop_start);
    write_presence(w, "loop_end_present", "loop_end", loop.loop_end);
    write_presence(w, "loop_step_present", "loop_step", loop.loop_step);
    w.key("loop_step_omitted").boolean(header_valid && !loop.loop_step);
  }
}

}  // namespace

void write_statement_json(JsonWriter& w, const std::vector<Statement>& statements,
                          const EnumTypeIndex& enums, size_t module_index, const Module& module) {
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
    if (frame.next == frame.list->size()) {
      stack.pop_back();
      // Closes the children list and the object of the parent statement.
      if (!stack.empty()) w.end_array().end_object();
      continue;
    }
    const Statement& s = (*frame.list)[frame.next];
    ++frame.next;
    w.begin_object();
    write_statement_members(w, s, enums, module_index, module);
    if (s.children.empty()) {
      w.end_object();
    } else {
      w.key("children").begin_array();
      stack.push_back(Frame{&s.children, 0});  // `frame` is not used after this
    }
  }
}
