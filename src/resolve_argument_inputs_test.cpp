/*
 * Tests for the argument-input and function-return steps of resolution, each over a small project
 * built in memory by test_project::analyzed. The first two tests check the records for optional
 * parameters a call leaves out, and the check that a callee text names exactly one module and one
 * procedure. The FunctionReturns tests feed hand-made write records through build_callee_facts,
 * collect_matching_data_flows and append_function_returns, and compare the inputs the result
 * record receives. Later tests compare the indexed and the walked lookup of function-result
 * assignments, and the lookups of functions by visibility and of standard modules by name.
 */
#include "resolve_argument_inputs.h"

#include <gtest/gtest.h>

#include "resolve_vocabulary.h"
#include "test_project.h"

namespace {

// Finds the first procedure of module position `m` whose name equals `name` exactly; `at` throws
// for a module position past the end, and a missing name gives nullptr.
const Procedure* find_procedure(const test_project::Project& project, size_t m,
                                std::string_view name) {
  for (const Procedure& p : project.modules.at(m).procedures) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Joins with a comma and no blank, so {"y","z"} gives "y,z" and an empty list gives "".
std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ",";
    out += t;
  }
  return out;
}

// "transfer target [value]" per record.
std::string show(const std::vector<DataFlowCandidate>& records) {
  // Records are joined by " | "; the value appears only when set and the inputs only when present,
  // so the record for `Optional b = 3` shows as "optional_explicit_default_argument_candidate
  // Lib.P.b [3]".
  std::string out;
  for (const DataFlowCandidate& r : records) {
    if (!out.empty()) out += " | ";
    out += r.transfer + " " + r.target;
    if (r.value_expression) out += " [" + *r.value_expression + "]";
    if (!r.inputs.empty()) out += " <- " + join(r.inputs);
  }
  return out;
}

// Each case gives the callee signature, the argument texts of the call and the call's transfer;
// the expected text is the record for the optional left out, or empty when that transfer yields
// none (external, event and late-bound calls here). The {"", "2"} case shows that an empty first
// argument leaves `a` out.
TEST(OmittedOptionalInputs, OneRecordPerLeftOutOptional) {
  struct Case {
    const char* signature;
    std::vector<std::string> arguments;
    const char* transfer;
    const char* expected;
  } cases[] = {
      {"Sub P(a, Optional b As Variant)", {"1"}, "procedure_argument_input_candidate",
       "optional_variant_omission_error_448_candidate Lib.P.b"},
      {"Sub P(a, Optional b)", {"1"}, "procedure_argument_input_candidate",
       "optional_variant_omission_error_448_candidate Lib.P.b"},
      // A DefType after a declaration leaves untyped parameters without a type.
      {"Dim z\nDefLng A-Z\nSub P(a, Optional b)", {"1"}, "procedure_argument_input_candidate",
       "optional_unresolved_default_candidate Lib.P.b"},
      {"Sub P(a, Optional b As Long)", {"1"}, "property_set_argument_candidate",
       "optional_declared_type_default_candidate Lib.P.b"},
      {"Sub P(a, Optional b = 3)", {"1"}, "default_member_argument_input_candidate",
       "optional_explicit_default_argument_candidate Lib.P.b [3]"},
      {"Sub P(Optional a As Long, Optional b As Long)", {"", "2"},
       "procedure_argument_input_candidate",
       "optional_declared_type_default_candidate Lib.P.a"},
      {"Sub P(a, Optional b As Long)", {"1", "2"}, "procedure_argument_input_candidate", ""},
      {"Sub P(a, Optional b As Long)", {"1"}, "external_argument_input_candidate", ""},
      {"Sub P(a, Optional b As Long)", {"1"}, "event_argument_input_candidate", ""},
      {"Sub P(a, Optional b As Long)", {"1"}, "late_bound_argument_input_candidate", ""},
  };
  // Main is listed first and Lib second, so module position 1 is Lib, and the records carry the
  // caller's module, Main.
  for (const Case& c : cases) {
    auto project = test_project::analyzed(
        {{"Main.bas", "Sub Caller()\nEnd Sub\n"}, {"Lib.bas", std::string(c.signature) + "\nEnd Sub\n"}});
    const Procedure* callee = find_procedure(*project, 1, "P");
    ASSERT_NE(callee, nullptr);
    const BindingResult binding =
        bind_arguments_checked(callee->parameters, c.arguments, false);
    // The caller is module 0 and its procedure Caller, which the asserts below find again in each
    // record.
    const ArgumentInputContext context{project->index, 0, find_procedure(*project, 0, "Caller")};
    OptionalRecordKeys made;
    std::vector<DataFlowCandidate> out;
    const SourceSpan span{5, 9, 2, 1};
    collect_omitted_optional_inputs(context, "Lib.P", callee->parameters, binding.bindings,
                                    c.transfer, span, made, out);
    EXPECT_EQ(show(out), c.expected) << c.signature << " " << c.transfer;
    // Every record names the caller as its module and procedure and splits "Lib.P" into callee
    // module Lib and procedure P; an omitted optional reads nothing, so its inputs stay empty.
    for (const DataFlowCandidate& r : out) {
      EXPECT_EQ(r.module, "Main");
      EXPECT_EQ(r.procedure, std::optional<std::string>("Caller"));
      EXPECT_EQ(r.call_callee_module, std::optional<std::string>("Lib"));
      EXPECT_EQ(r.call_callee_procedure, std::optional<std::string>("P"));
      EXPECT_EQ(r.span.start, 5u);
      EXPECT_TRUE(r.inputs.empty());
    }
    // The same call site seen again records nothing more; another site does.
    collect_omitted_optional_inputs(context, "Lib.P", callee->parameters, binding.bindings,
                                    c.transfer, span, made, out);
    const size_t once = out.size();
    EXPECT_EQ(show(out), c.expected);
    collect_omitted_optional_inputs(context, "Lib.P", callee->parameters, binding.bindings,
                                    c.transfer, SourceSpan{20, 24, 3, 1}, made, out);
    EXPECT_EQ(out.size(), 2 * once);
  }
}

// Twin2.bas is renamed Twin by its VB_Name attribute, so "Twin.Q" names two modules. "Lib.Nope"
// names no procedure, "Lib." and ".P" leave a part empty, and "LibP" has no dot; each must give no
// record.
TEST(OmittedOptionalInputs, CalleeTextMustNameOneModuleAndOneProcedure) {
  auto project = test_project::analyzed({{"Lib.bas", "Sub P(Optional b As Long)\nEnd Sub\n"},
                                         {"Twin.bas", "Sub Q(Optional b)\nEnd Sub\n"},
                                         {"Twin2.bas", "Attribute VB_Name = \"Twin\"\nSub Q(Optional b)\nEnd Sub\n"}});
  const Procedure* p = find_procedure(*project, 0, "P");
  const ArgumentInputContext context{project->index, 0, nullptr};
  for (const char* text : {"Twin.Q", "Lib.Nope", "Lib.", ".P", "LibP"}) {
    OptionalRecordKeys made;
    std::vector<DataFlowCandidate> out;
    collect_omitted_optional_inputs(context, text, p->parameters, {},
                                    DataFlowTransfer::kProcedureArgumentInputCandidate,
                                    SourceSpan{}, made, out);
    EXPECT_TRUE(out.empty()) << text;
  }
  OptionalRecordKeys made;
  std::vector<DataFlowCandidate> out;
  // The lowercase "lib.p" still finds Lib.P; with no caller procedure in the context, the record's
  // procedure stays absent.
  collect_omitted_optional_inputs(context, "lib.p", p->parameters, {},
                                  DataFlowTransfer::kProcedureArgumentInputCandidate,
                                  SourceSpan{}, made, out);
  EXPECT_EQ(show(out), "optional_declared_type_default_candidate Lib.P.b");
  EXPECT_FALSE(out[0].procedure);
}

// Builds a bare write record with module, procedure, target, inputs and transfer; the span and the
// value expression keep their defaults.
DataFlowCandidate write(std::string module, std::string procedure, std::string target,
                        std::vector<std::string> inputs,
                        std::string_view transfer = DataFlowTransfer::kAssignment) {
  DataFlowCandidate record;
  record.module = std::move(module);
  record.procedure = std::move(procedure);
  record.target = std::move(target);
  record.inputs = std::move(inputs);
  record.transfer = std::string(transfer);
  return record;
}

// The inputs of the one function-return record of a call of F.
std::string returned_inputs(const test_project::Project& project,
                            const std::vector<DataFlowCandidate>& callee_writes,
                            const ArgumentInputsByParameter& argument_inputs) {
  // F is looked up in module 0, its callee facts are built from `callee_writes`, and its result
  // assignments are the writes of Module1.F to F. The return records are aimed at target x, and
  // the inputs of each record are shown, joined by " | ".
  const Procedure* f = find_procedure(project, 0, "F");
  const CalleeFacts facts = build_callee_facts(project.index, 0, *f, callee_writes);
  const std::vector<DataFlowCandidate> results =
      collect_matching_data_flows(callee_writes, "Module1", "F");
  const ReturnContext context{project.index, 0, nullptr, "x"};
  std::vector<DataFlowCandidate> out;
  append_function_returns(context, facts, argument_inputs, results,
                          DataFlowTransfer::kFunctionReturnCandidate, SourceSpan{1, 2, 1, 1},
                          out);
  std::string shown;
  for (const DataFlowCandidate& r : out) {
    EXPECT_EQ(r.target, "x");
    EXPECT_EQ(r.call_callee_procedure, std::optional<std::string>("F"));
    if (!shown.empty()) shown += " | ";
    shown += join(r.inputs);
  }
  return shown;
}

// F has parameters a, b and Optional c, locals t, u, w, and a module variable shared; `y_and_z`
// binds parameter 0 (a) to an argument that reads y and z.
TEST(FunctionReturns, ResolvedThroughParametersAndLocals) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Dim shared As Long\nFunction F(a, b, Optional c)\nDim t, u, w\nEnd Function\n"}});
  const ArgumentInputsByParameter y_and_z = {{0, {"y", "z"}}};
  using W = std::vector<DataFlowCandidate>;
  struct Case {
    const char* label;
    W writes;
    ArgumentInputsByParameter arguments;
    const char* expected;
  } cases[] = {
      {"parameter", W{write("Module1", "F", "F", {"a"})}, y_and_z, "y,z"},
      {"assigned twice", W{write("Module1", "F", "F", {"a"}), write("Module1", "F", "f", {"shared"})},
       y_and_z, "y,z | Module1.shared"},
      {"required left out", W{write("Module1", "F", "F", {"b"})}, y_and_z, "F.b"},
      {"optional left out", W{write("Module1", "F", "F", {"c", "a"})}, y_and_z, "y,z"},
      {"local, one kind of write",
       W{write("Module1", "F", "t", {"a"}), write("Module1", "F", "t", {"A"}),
         write("Module1", "F", "F", {"t"})},
       y_and_z, "y,z"},
      {"local, two kinds of write",
       W{write("Module1", "F", "t", {"a"}), write("Module1", "F", "t", {"b"}),
         write("Module1", "F", "F", {"t"})},
       y_and_z, "Module1.F.t"},
      {"local never written", W{write("Module1", "F", "F", {"u"})}, y_and_z, "Module1.F.u"},
      {"cycle of locals",
       W{write("Module1", "F", "t", {"u"}), write("Module1", "F", "u", {"t"}),
         write("Module1", "F", "F", {"t"})},
       y_and_z, ""},
      {"dotted and unknown", W{write("Module1", "F", "F", {"obj.Value", "Nowhere"})}, y_and_z,
       "obj.Value,Module1.F.Nowhere"},
      {"another procedure's write", W{write("Module1", "G", "F", {"a"})}, y_and_z, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(returned_inputs(*project, c.writes, c.arguments), c.expected) << c.label;
  }
}

// Forty locals form a chain: F from l0, each l(i) from l(i+1), and l39 from a. The result does not
// follow the chain down to a but stops at the three-part name Module1.F.l32.
TEST(FunctionReturns, ChainDeeperThan31StopsAtTheThreePartName) {
  std::string code = "Function F(a)\n";
  std::vector<DataFlowCandidate> writes;
  constexpr int kLocals = 40;
  for (int i = 0; i < kLocals; ++i) code += "Dim l" + std::to_string(i) + "\n";
  code += "End Function\n";
  for (int i = 0; i + 1 < kLocals; ++i) {
    writes.push_back(write("Module1", "F", "l" + std::to_string(i), {"l" + std::to_string(i + 1)}));
  }
  writes.push_back(write("Module1", "F", "l" + std::to_string(kLocals - 1), {"a"}));
  writes.push_back(write("Module1", "F", "F", {"l0"}));
  auto project = test_project::analyzed({{"Module1.bas", code}});
  EXPECT_EQ(returned_inputs(*project, writes, {{0, {"y"}}}), "Module1.F.l32");
}

// Two locals on each level, each written from both locals of the level
// below: 2^31 paths from the result to the parameters. Each local is
// followed once, so this resolves at once.
TEST(FunctionReturns, DiamondOfLocalsResolvesInLinearTime) {
  // Each level i writes l(i) and m(i) from both locals of level i + 1, and the last level writes
  // them from a and b. With a bound to p and b to q,p, the inputs come out as "p,q", each name
  // once.
  constexpr int kLevels = 31;
  std::string code = "Function F(a, b)\n";
  std::vector<DataFlowCandidate> writes;
  for (int i = 0; i < kLevels; ++i) {
    code += "Dim l" + std::to_string(i) + ", m" + std::to_string(i) + "\n";
  }
  code += "End Function\n";
  for (int i = 0; i < kLevels; ++i) {
    const std::vector<std::string> below =
        i + 1 < kLevels
            ? std::vector<std::string>{"l" + std::to_string(i + 1), "m" + std::to_string(i + 1)}
            : std::vector<std::string>{"a", "b"};
    writes.push_back(write("Module1", "F", "l" + std::to_string(i), below));
    writes.push_back(write("Module1", "F", "m" + std::to_string(i), below));
  }
  writes.push_back(write("Module1", "F", "F", {"l0", "m0"}));
  auto project = test_project::analyzed({{"Module1.bas", code}});
  EXPECT_EQ(returned_inputs(*project, writes, {{0, {"p"}}, {1, {"q", "p"}}}), "p,q");
}

// t = Helper(a), v = Len(Helper(a)) and w = obj.Method(1) + 1 count as assigned from calls, while
// u = Len(a) does not.
TEST(FunctionReturns, LocalsAssignedFromCallsStandForThemselves) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Function F(a)\nDim t, u, v, w\nt = Helper(a)\nIf a Then\nu = Len(a)\nEnd If\n"
        "v = Len(Helper(a))\nw = obj.Method(1) + 1\nF = t\nEnd Function\n"}});
  const Procedure* f = find_procedure(*project, 0, "F");
  const TextSet locals = collect_call_assigned_locals(project->index, 0, *f);
  EXPECT_EQ(locals, (TextSet{"t", "v", "w"}));

  // Because t was assigned from a call, its write from a is not followed, and the result stays
  // Module1.F.t instead of y.
  const std::vector<DataFlowCandidate> writes = {write("Module1", "F", "t", {"a"}),
                                                 write("Module1", "F", "F", {"t"})};
  EXPECT_EQ(returned_inputs(*project, writes, {{0, {"y"}}}), "Module1.F.t");
}

// Of the six records, only the first two are result assignments of Module1.F: the second still
// matches with MODULE1, f and f$ and an object assignment. The others are an expression read, a
// write in G, one in Module2 and one to target x.
TEST(FunctionResultAssignments, WalkAndIndexAgree) {
  std::vector<DataFlowCandidate> list = {
      write("Module1", "F", "F", {"a"}),
      write("MODULE1", "f", "f$", {"b"}, DataFlowTransfer::kObjectAssignment),
      write("Module1", "F", "F", {"c"}, DataFlowTransfer::kExpressionReadCandidate),
      write("Module1", "G", "F", {"d"}),
      write("Module2", "F", "F", {"e"}),
      write("Module1", "F", "x", {"f"}),
  };
  auto inputs_of = [](const std::vector<DataFlowCandidate>& records) {
    std::vector<std::string> out;
    for (const DataFlowCandidate& r : records) out.push_back(join(r.inputs));
    return join(out);
  };
  EXPECT_EQ(inputs_of(collect_matching_data_flows(list, "Module1", "F")), "a,b");
  FunctionResultIndex index;
  // The indexed lookup must agree with the plain one. After a record is appended, the same index
  // picks it up (module1 matches too), and `indexed` then counts every record of the list.
  EXPECT_EQ(inputs_of(collect_matching_data_flows(index, list, "Module1", "F")), "a,b");
  list.push_back(write("module1", "F", "F", {"g"}));
  EXPECT_EQ(inputs_of(collect_matching_data_flows(index, list, "Module1", "F")), "a,b,g");
  EXPECT_EQ(index.indexed, list.size());

  // The cursor walk resolves module 0 of the project as Module1 and must yield the same three
  // result assignments in list order.
  DataFlowCursor cursor{list, 0};
  auto project = test_project::analyzed({{"Module1.bas", "Function F()\nEnd Function\n"}});
  std::vector<std::string> walked;
  while (auto record = next_matching_data_flow_by_module_index(cursor, project->modules, 0, "F")) {
    walked.push_back(join(record->inputs));
  }
  EXPECT_EQ(join(walked), "a,b,g");
}

// Lib holds G (position 0), Private H (1), Sub K (2) and Property Get G2 (3), while Shape is a
// class module.
TEST(NestedCallLookups, FunctionsByVisibilityAndStandardModules) {
  auto project = test_project::analyzed(
      {{"Lib.bas",
        "Public Function G(a)\nEnd Function\nPrivate Function H(a)\nEnd Function\n"
        "Sub K()\nEnd Sub\nProperty Get G2()\nEnd Property\n"},
       {"Shape.cls", "Public Function G(a)\nEnd Function\n"}});
  // Lookups by name take Functions and Property Gets but not Subs; the public lookup leaves out H.
  EXPECT_EQ(collect_functions_named(project->index, 0, "g"), (Positions{0}));
  EXPECT_EQ(collect_functions_named(project->index, 0, "k"), (Positions{}));
  EXPECT_EQ(collect_functions_named(project->index, 0, "g2"), (Positions{3}));
  EXPECT_EQ(collect_public_functions_named(project->index, 0, "h"), (Positions{}));
  // From module 1, H is not accessible; it is accessible from its own module 0, or when the
  // reference is marked as the current module.
  EXPECT_EQ(collect_accessible_functions_named(project->index, 0, "h", false, 1), (Positions{}));
  EXPECT_EQ(collect_accessible_functions_named(project->index, 0, "h", false, 0), (Positions{1}));
  EXPECT_EQ(collect_accessible_functions_named(project->index, 0, "h", true, 1), (Positions{1}));
  // The standard module lookup finds Lib but not the class module Shape.
  EXPECT_EQ(collect_standard_modules_named(project->index, "lib"), (Positions{0}));
  EXPECT_EQ(collect_standard_modules_named(project->index, "shape"), (Positions{}));
}

}  // namespace
