/*
 * Checks the argument-input builders on small analyzed VBA projects. Some tests hand-build write
 * records with `write` and call the low-level pieces (build_callee_facts,
 * append_function_returns); others collect the write records of the parsed bodies with
 * module_writes and then run collect_argument_inputs or build_callee_context. The records from a
 * start index on are then flattened by `show` and compared as one string per case.
 */
#include "resolve/resolve_argument_inputs.h"

#include <gtest/gtest.h>

#include "resolve/resolve_vocabulary.h"
#include "resolve/resolve_writes.h"
#include "testing/test_project.h"

namespace {

// The procedure of module `m` with that name and kind (any kind when empty).
const Procedure* find_procedure(const test_project::Project& project, size_t m,
                                std::string_view name, std::string_view kind = {}) {
  // Returns the first match in procedure order, which matters when a Property Get and a Property
  // Let share a name; `at` throws on a bad module index.
  for (const Procedure& p : project.modules.at(m).procedures) {
    if (p.name == name && (kind.empty() || p.kind == kind)) return &p;
  }
  return nullptr;
}

std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    // The comma goes only between texts, so an empty list gives "".
    if (!out.empty()) out += ",";
    out += t;
  }
  return out;
}

// "transfer target [slot] {value} <- inputs" per record from `from` on.
std::string show(const std::vector<DataFlowCandidate>& records, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < records.size(); ++i) {
    const DataFlowCandidate& r = records[i];
    if (!out.empty()) out += " | ";
    out += r.transfer + " " + r.target;
    // The slot appears only on ParamArray records and the braces only when a value text is
    // carried, e.g. "procedure_argument_input_candidate Module1.P.v [2] {2}".
    if (r.argument_slot_index) out += " [" + std::to_string(*r.argument_slot_index) + "]";
    if (r.value_expression) out += " {" + *r.value_expression + "}";
    if (!r.inputs.empty()) out += " <- " + join(r.inputs);
  }
  return out;
}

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
       "optional_explicit_default_argument_candidate Lib.P.b {3}"},
      {"Sub P(Optional a As Long, Optional b As Long)", {"", "2"},
       "procedure_argument_input_candidate",
       "optional_declared_type_default_candidate Lib.P.a"},
      {"Sub P(a, Optional b As Long)", {"1", "2"}, "procedure_argument_input_candidate", ""},
      {"Sub P(a, Optional b As Long)", {"1"}, "external_argument_input_candidate", ""},
      {"Sub P(a, Optional b As Long)", {"1"}, "event_argument_input_candidate", ""},
      {"Sub P(a, Optional b As Long)", {"1"}, "late_bound_argument_input_candidate", ""},
  };
  // An empty argument text is a left-out positional argument: in the case "Optional a, Optional b"
  // with {"", "2"}, only a gets a record. The external, event and late-bound transfers are the
  // ones records_omitted_optionals rejects, so they give "".
  for (const Case& c : cases) {
    auto project = test_project::analyzed(
        {{"Main.bas", "Sub Caller()\nEnd Sub\n"}, {"Lib.bas", std::string(c.signature) + "\nEnd Sub\n"}});
    const Procedure* callee = find_procedure(*project, 1, "P");
    ASSERT_NE(callee, nullptr);
    const BindingResult binding =
        bind_arguments_checked(callee->parameters, c.arguments, false);
    // The caller is Caller of module 0, so the records carry Main and Caller even though the
    // callee is in Lib.
    const ArgumentInputContext context{project->index, 0, find_procedure(*project, 0, "Caller")};
    OptionalRecordKeys made;
    std::vector<DataFlowCandidate> out;
    const SourceSpan span{5, 9, 2, 1};
    collect_omitted_optional_inputs(context, "Lib.P", callee->parameters, binding.bindings,
                                    c.transfer, span, made, out);
    EXPECT_EQ(show(out), c.expected) << c.signature << " " << c.transfer;
    for (const DataFlowCandidate& r : out) {
      EXPECT_EQ(r.module, "Main");
      EXPECT_EQ(r.procedure, std::optional<std::string>("Caller"));
      ASSERT_TRUE(r.call_callee);
      EXPECT_EQ(r.call_callee->module, "Lib");
      EXPECT_EQ(r.call_callee->procedure, "P");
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
    // The key includes the span: case one gives one record at span 5, nothing more on the repeat,
    // and one more at span 20, so twice as many.
    EXPECT_EQ(out.size(), 2 * once);
  }
}

TEST(OmittedOptionalInputs, CalleeTextMustNameOneModuleAndOneProcedure) {
  auto project = test_project::analyzed({{"Lib.bas", "Sub P(Optional b As Long)\nEnd Sub\n"},
                                         {"Twin.bas", "Sub Q(Optional b)\nEnd Sub\n"},
                                         {"Twin2.bas", "Attribute VB_Name = \"Twin\"\nSub Q(Optional b)\nEnd Sub\n"}});
  const Procedure* p = find_procedure(*project, 0, "P");
  const ArgumentInputContext context{project->index, 0, nullptr};
  // "Twin.Q" names two modules (Twin2.bas calls itself Twin), "Lib.Nope" names no procedure,
  // "Lib." and ".P" have an empty part, and "LibP" has no dot; each gives nothing.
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
  // The lower-case text still matches Lib and P, and with no caller procedure the record's
  // procedure stays empty.
  collect_omitted_optional_inputs(context, "lib.p", p->parameters, {},
                                  DataFlowTransfer::kProcedureArgumentInputCandidate,
                                  SourceSpan{}, made, out);
  EXPECT_EQ(show(out), "optional_declared_type_default_candidate Lib.P.b");
  EXPECT_FALSE(out[0].procedure);
}

// Builds a bare write record with only module, procedure, target, inputs and transfer set; the
// span and call fields stay at their defaults.
DataFlowCandidate write(std::string module, std::string procedure, std::string target,
                        std::vector<std::string> inputs,
                        KindText transfer = DataFlowTransfer::kAssignment) {
  DataFlowCandidate record;
  record.module = std::move(module);
  record.procedure = std::move(procedure);
  record.target = std::move(target);
  record.inputs = std::move(inputs);
  record.transfer = transfer;
  return record;
}

// The inputs of the one function-return record of a call of F.
std::string returned_inputs(const test_project::Project& project,
                            const std::vector<DataFlowCandidate>& callee_writes,
                            const ArgumentInputsByParameter& argument_inputs) {
  const Procedure* f = find_procedure(project, 0, "F");
  // The facts come from the hand-made writes, while the parameters and call-assigned locals come
  // from F's parsed body.
  const CalleeFacts facts = build_callee_facts(project.index, 0, *f, callee_writes);
  const std::vector<DataFlowCandidate> results =
      collect_matching_data_flows(callee_writes, "Module1", "F");
  // Module-level caller receiving into "x"; every record must carry that target and F as callee.
  const ReturnContext context{project.index, 0, nullptr, "x"};
  std::vector<DataFlowCandidate> out;
  append_function_returns(context, facts, argument_inputs, results,
                          DataFlowTransfer::kFunctionReturnCandidate, SourceSpan{1, 2, 1, 1},
                          out);
  std::string shown;
  for (const DataFlowCandidate& r : out) {
    EXPECT_EQ(r.target, "x");
    EXPECT_TRUE(r.call_callee && r.call_callee->procedure == "F");
    if (!shown.empty()) shown += " | ";
    shown += join(r.inputs);
  }
  return shown;
}

TEST(FunctionReturns, ResolvedThroughParametersAndLocals) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Dim shared As Long\nFunction F(a, b, Optional c)\nDim t, u, w\nEnd Function\n"}});
  // Only parameter 0 (a) is bound, to the names y and z; b and c are left out.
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
  // Traces: "f" matches F case-blind and the module variable shared stays "Module1.shared";
  // unbound required b stays "F.b" while unbound Optional c adds nothing; t written from a and
  // from A (one key) is followed, from a and b it stays "Module1.F.t"; the t/u cycle yields
  // nothing; a dotted text is kept and an unknown name gets the three-part form; G's write to F is
  // not F's result.
  for (const Case& c : cases) {
    EXPECT_EQ(returned_inputs(*project, c.writes, c.arguments), c.expected) << c.label;
  }
}

TEST(FunctionReturns, ChainDeeperThan31StopsAtTheThreePartName) {
  std::string code = "Function F(a)\n";
  std::vector<DataFlowCandidate> writes;
  constexpr int kLocals = 40;
  for (int i = 0; i < kLocals; ++i) code += "Dim l" + std::to_string(i) + "\n";
  code += "End Function\n";
  // Each local l_i is written from l_{i+1}, and the last local from the parameter a.
  for (int i = 0; i + 1 < kLocals; ++i) {
    writes.push_back(write("Module1", "F", "l" + std::to_string(i), {"l" + std::to_string(i + 1)}));
  }
  writes.push_back(write("Module1", "F", "l" + std::to_string(kLocals - 1), {"a"}));
  writes.push_back(write("Module1", "F", "F", {"l0"}));
  auto project = test_project::analyzed({{"Module1.bas", code}});
  // Fully followed, the chain would end at y; the walk stops at l32 and leaves that local as its
  // three-part name.
  EXPECT_EQ(returned_inputs(*project, writes, {{0, {"y"}}}), "Module1.F.l32");
}

// Two locals on each level, each written from both locals of the level
// below: 2^31 paths from the result to the parameters. Each local is
// followed once, so this resolves at once.
TEST(FunctionReturns, DiamondOfLocalsResolvesInLinearTime) {
  constexpr int kLevels = 31;
  std::string code = "Function F(a, b)\n";
  std::vector<DataFlowCandidate> writes;
  for (int i = 0; i < kLevels; ++i) {
    code += "Dim l" + std::to_string(i) + ", m" + std::to_string(i) + "\n";
  }
  code += "End Function\n";
  for (int i = 0; i < kLevels; ++i) {
    // Both locals of a level read both locals of the level below, and the bottom level reads a and
    // b.
    const std::vector<std::string> below =
        i + 1 < kLevels
            ? std::vector<std::string>{"l" + std::to_string(i + 1), "m" + std::to_string(i + 1)}
            : std::vector<std::string>{"a", "b"};
    writes.push_back(write("Module1", "F", "l" + std::to_string(i), below));
    writes.push_back(write("Module1", "F", "m" + std::to_string(i), below));
  }
  writes.push_back(write("Module1", "F", "F", {"l0", "m0"}));
  auto project = test_project::analyzed({{"Module1.bas", code}});
  // a gives p and b gives q then p again; the seen set drops the repeat, so "p,q" in first-seen
  // order.
  EXPECT_EQ(returned_inputs(*project, writes, {{0, {"p"}}, {1, {"q", "p"}}}), "p,q");
}

TEST(FunctionReturns, LocalsAssignedFromCallsStandForThemselves) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Function F(a)\nDim t, u, v, w\nt = Helper(a)\nIf a Then\nu = Len(a)\nEnd If\n"
        "v = Len(Helper(a))\nw = obj.Method(1) + 1\nF = t\nEnd Function\n"}});
  const Procedure* f = find_procedure(*project, 0, "F");
  // Helper(a) is a user call; Len(a) is intrinsic with a plain argument, so u is left out;
  // Len(Helper(a)) counts through its argument; obj.Method(1) is a member call.
  const TextSet locals = collect_call_assigned_locals(project->index, 0, *f);
  EXPECT_EQ(locals, (TextSet{"t", "v", "w"}));

  const std::vector<DataFlowCandidate> writes = {write("Module1", "F", "t", {"a"}),
                                                 write("Module1", "F", "F", {"t"})};
  // The hand-made write says t comes from a, but t is call-assigned in F's body, so it stands for
  // itself instead of resolving to y.
  EXPECT_EQ(returned_inputs(*project, writes, {{0, {"y"}}}), "Module1.F.t");
}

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
  // Record two matches case-blind with a "$" suffix on the target; the expression read, G's write,
  // Module2's write and the write to x do not match.
  EXPECT_EQ(inputs_of(collect_matching_data_flows(list, "Module1", "F")), "a,b");
  FunctionResultIndex index;
  EXPECT_EQ(inputs_of(collect_matching_data_flows(index, list, "Module1", "F")), "a,b");
  list.push_back(write("module1", "F", "F", {"g"}));
  // The record appended after the first look-up is indexed by this one, and the index has then
  // read the whole list.
  EXPECT_EQ(inputs_of(collect_matching_data_flows(index, list, "Module1", "F")), "a,b,g");
  EXPECT_EQ(index.indexed, list.size());

  DataFlowCursor cursor{list, 0};
  auto project = test_project::analyzed({{"Module1.bas", "Function F()\nEnd Function\n"}});
  std::vector<std::string> walked;
  // Module 0 is Module1, so the cursor walk by module index returns the same three matches.
  while (auto record = next_matching_data_flow_by_module_index(cursor, project->modules, 0, "F")) {
    walked.push_back(join(record->inputs));
  }
  EXPECT_EQ(join(walked), "a,b,g");
}

TEST(NestedCallLookups, FunctionsByVisibilityAndStandardModules) {
  auto project = test_project::analyzed(
      {{"Lib.bas",
        "Public Function G(a)\nEnd Function\nPrivate Function H(a)\nEnd Function\n"
        "Sub K()\nEnd Sub\nProperty Get G2()\nEnd Property\n"},
       {"Shape.cls", "Public Function G(a)\nEnd Function\n"}});
  // Lib's procedures are G, H, K, G2 at positions 0 to 3; K is a Sub and is never counted, G2 is a
  // Property Get and is.
  EXPECT_EQ(collect_functions_named(project->index, 0, "g"), (Positions{0}));
  EXPECT_EQ(collect_functions_named(project->index, 0, "k"), (Positions{}));
  EXPECT_EQ(collect_functions_named(project->index, 0, "g2"), (Positions{3}));
  EXPECT_EQ(collect_public_functions_named(project->index, 0, "h"), (Positions{}));
  // Private H is reachable only from its own module: not from module 1, yes from caller module 0,
  // and yes when the look-up is flagged as the current module.
  EXPECT_EQ(collect_accessible_functions_named(project->index, 0, "h", false, 1), (Positions{}));
  EXPECT_EQ(collect_accessible_functions_named(project->index, 0, "h", false, 0), (Positions{1}));
  EXPECT_EQ(collect_accessible_functions_named(project->index, 0, "h", true, 1), (Positions{1}));
  EXPECT_EQ(collect_standard_modules_named(project->index, "lib"), (Positions{0}));
  // Shape is a class module, so it is not a standard module of that name.
  EXPECT_EQ(collect_standard_modules_named(project->index, "shape"), (Positions{}));
}

// The write records of every procedure of the project, as the pass records
// them before its token walk.
std::vector<DataFlowCandidate> module_writes(ArgumentInputTables& tables,
                                             const test_project::Project& project) {
  std::vector<DataFlowCandidate> out;
  for (size_t m = 0; m < project.modules.size(); ++m) {
    for (const Procedure& p : project.modules[m].procedures) {
      // The scope tables come from `tables`, so they are already built when the call under test
      // asks for them; note_write_sites is not called, so callee facts collect the writes
      // themselves.
      collect_write_sites(project.modules[m], p, p.statements, tables.scope_table(m, p), out);
    }
  }
  return out;
}

struct InputsRun {
  std::vector<DataFlowCandidate> out;
  size_t first_new = 0;
};

// collect_argument_inputs for the call of `callee` (of module 0) with
// `arguments` inside the caller (of module 0), after the project's write
// records.
InputsRun run_inputs(const test_project::Project& project, std::string_view callee_name,
                     const Procedure* caller, std::vector<std::string> arguments) {
  // Fresh tables per run, so Optional keys and the result index carry nothing over from another
  // case.
  ArgumentInputTables tables(project.index);
  InputsRun run;
  run.out = module_writes(tables, project);
  run.first_new = run.out.size();
  const Procedure* callee = find_procedure(project, 0, callee_name);
  EXPECT_NE(callee, nullptr);
  const BindingResult binding = bind_arguments_checked(callee->parameters, arguments, false);
  const ArgumentInputContext context{project.index, 0, caller};
  collect_argument_inputs(tables, context, project.modules[0].name + "." + callee->name,
                          callee->parameters,
                          binding.bindings, DataFlowTransfer::kProcedureArgumentInputCandidate,
                          SourceSpan{40, 50, 7, 3}, run.out);
  return run;
}

// A call of `callee` with `arguments` and the records it should give.
struct CallCase {
  const char* callee;
  std::vector<std::string> arguments;
  const char* expected;
};

// The records of x = callee(arguments) inside Caller, both of module 0,
// after the project's write records: build_callee_context with the
// callee's function-result assignments.
std::string run_returns(const test_project::Project& project, std::string_view callee_name,
                        const std::vector<std::string>& arguments) {
  ArgumentInputTables tables(project.index);
  std::vector<DataFlowCandidate> out = module_writes(tables, project);
  const size_t first_new = out.size();
  const Procedure* callee = find_procedure(project, 0, callee_name);
  const Procedure* caller = find_procedure(project, 0, "Caller");
  if (callee == nullptr || caller == nullptr) return "no callee or caller";
  const BindingResult binding = bind_arguments_checked(callee->parameters, arguments, false);
  // The first look-up indexes every write record of the project; only F-like assignments of the
  // callee come back.
  const std::vector<DataFlowCandidate> results = collect_matching_data_flows(
      tables.function_results, out, project.modules[0].name, callee->name);
  build_callee_context(tables, ReturnContext{project.index, 0, caller, "x"}, 0, *callee,
                       binding.bindings, results, SourceSpan{}, out);
  return show(out, first_new);
}

TEST(CollectArgumentInputs, ArgumentRecordsAndNestedReturns) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Sub P(ParamArray v())\nEnd Sub\nSub S(n)\nEnd Sub\n"
        "Sub Foo(p)\nEnd Sub\nFunction G(q)\nG = q\nEnd Function\n"
        "Sub Caller()\nDim x, a\nEnd Sub\n"}});
  const Procedure* caller = find_procedure(*project, 0, "Caller");
  const CallCase cases[] = {
      {"P", {"1", "x", " 2 "},
       "procedure_argument_input_candidate Module1.P.v [0] {1} | "
       "procedure_argument_input_candidate Module1.P.v [1] {x} <- x | "
       "procedure_argument_input_candidate Module1.P.v [2] {2}"},
      {"S", {"5"}, ""},
      {"S", {"x + a"}, "procedure_argument_input_candidate Module1.S.n <- x,a"},
      {"Foo", {"G(a)"},
       "procedure_argument_input_candidate Module1.Foo.p <- a | "
       "nested_function_argument_return_candidate Module1.Foo.p <- a"},
  };
  for (const CallCase& c : cases) {
    // Traces: P's ParamArray gives one record per argument with its slot, even for literals, and "
    // 2 " is shown trimmed; S("5") reads no name and gives nothing; in Foo(G(a)) G resolves to the
    // Function, so the argument reads only a and G's result q adds a nested record.
    const InputsRun run = run_inputs(*project, c.callee, caller, c.arguments);
    EXPECT_EQ(show(run.out, run.first_new), c.expected) << c.callee << " " << join(c.arguments);
    for (size_t i = run.first_new; i < run.out.size(); ++i) {
      EXPECT_EQ(run.out[i].module, "Module1");
      EXPECT_EQ(run.out[i].procedure, std::optional<std::string>("Caller"));
      EXPECT_EQ(run.out[i].span.start, 40u);  // the call site's, nested records too
    }
  }
}

// Which Function a call inside an argument names: the caller's module
// first, then exactly one Public Function of the other standard modules, a
// standard module's Public Function by its qualified name, a class member
// through the object's type. A call that names no single Function, leaves a
// required parameter out or whose Function never assigns its result adds
// only the argument record.
TEST(CollectArgumentInputs, NestedCallsResolveToOneFunction) {
  auto project = test_project::analyzed(
      {{"Main.bas",
        "Sub Foo(p)\nEnd Sub\nFunction Own(q)\nOwn = q\nEnd Function\n"
        "Sub Caller()\nDim arr(3), x, s As Shape\nEnd Sub\n"},
       {"Lib.bas",
        "Public Function G(q)\nG = q\nEnd Function\n"
        "Private Function H(q)\nH = q\nEnd Function\n"
        "Public Function Twin(q)\nTwin = q\nEnd Function\n"
        "Public Function NoResult(q)\nEnd Function\n"
        "Public Function Two(q, r)\nTwo = q & r\nEnd Function\n"},
       {"Lib2.bas", "Public Function Twin(q)\nTwin = q\nEnd Function\n"},
       {"Shape.cls", "Public Function M(q)\nM = q\nEnd Function\n"}});
  const Procedure* caller = find_procedure(*project, 0, "Caller");
  const std::string argument = "procedure_argument_input_candidate Main.Foo.p <- ";
  const std::string nested = "nested_function_argument_return_candidate Main.Foo.p <- ";
  struct Case {
    const char* argument;
    std::string expected;
  } cases[] = {
      {"Own(x)", argument + "x | " + nested + "x"},
      {"G(x)", argument + "x | " + nested + "x"},
      {"Lib.G(x)", argument + "x | " + nested + "x"},
      {"p:=G(x)", argument + "x | " + nested + "x"},
      {"Lib2.Twin(x)", argument + "x | " + nested + "x"},
      {"s.M(x)", argument + "s,x | " + nested + "x"},
      {"Two(x, arr(1))", argument + "x,arr | " + nested + "x,arr"},
      {"G(G(x))", argument + "x | " + nested + "x | " + nested + "x"},
      {"H(x)", argument + "H,x"},  // not callable from here: read as a name
      {"Lib.H(x)", argument + "x"},
      {"Twin(x)", argument + "x"},
      {"NoResult(x)", argument + "x"},
      {"Two(x)", argument + "x"},
      {"arr(x)", argument + "arr,x"},
  };
  for (const Case& c : cases) {
    // Traces: H is private to Lib, so from Main it is read as a name; Lib.H is not read as a name
    // but gives no nested record; Twin exists in two other modules; NoResult never assigns its
    // result; Two(x) leaves r out; arr is an array. s.M reaches the class member through s's type,
    // and G(G(x)) gives one nested record per call.
    const InputsRun run = run_inputs(*project, "Foo", caller, {c.argument});
    EXPECT_EQ(show(run.out, run.first_new), c.expected) << c.argument;
  }
}

// A diamond of locals (each level's two locals both written from the two
// of the level below) 31 levels deep resolves at once to the arguments of
// the parameters it ends in; a chain of 40 locals stops at the 32nd.
TEST(BuildCalleeContext, DiamondAndLongChainOfParsedLocals) {
  auto l = [](int i) { return "l" + std::to_string(i); };
  auto m = [](int i) { return "m" + std::to_string(i); };
  constexpr int kLevels = 31;
  std::string diamond = "Function D(a, b)\n";
  for (int i = 0; i < kLevels; ++i) diamond += "Dim " + l(i) + ", " + m(i) + "\n";
  // The assignments are written from the deepest level up, so each local is assigned from locals
  // already written above it in the body.
  for (int i = kLevels - 1; i >= 0; --i) {
    const std::string below = i + 1 < kLevels ? l(i + 1) + " + " + m(i + 1) : "a + b";
    diamond += l(i) + " = " + below + "\n" + m(i) + " = " + below + "\n";
  }
  diamond += "D = l0 + m0\nEnd Function\n";
  constexpr int kChain = 40;
  std::string chain = "Function D(a, b)\n";
  for (int i = 0; i < kChain; ++i) chain += "Dim " + l(i) + "\n";
  chain += l(kChain - 1) + " = a\n";
  for (int i = kChain - 2; i >= 0; --i) chain += l(i) + " = " + l(i + 1) + "\n";
  chain += "D = l0\nEnd Function\n";
  struct Case {
    std::string code;
    const char* expected;
  } cases[] = {
      {diamond, "function_return_candidate x <- y,z"},
      {chain, "function_return_candidate x <- Module1.D.l32"},
  };
  for (const Case& c : cases) {
    auto project = test_project::analyzed(
        {{"Module1.bas", c.code + "Sub Caller()\nDim x, y, z\nEnd Sub\n"}});
    // a and b are bound to y and z: the diamond resolves to them, while the chain of 40 stops at
    // l32.
    EXPECT_EQ(run_returns(*project, "D", {"y", "z"}), c.expected);
  }
}

// A call in a Property Let is read with the Let's own names: its local
// array G makes G(1) an element, not a call of the Function G.
TEST(CollectArgumentInputs, CallerIsTheProcedureItselfNotTheFirstOfItsName) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Sub Foo(p)\nEnd Sub\nFunction G(q)\nG = q\nEnd Function\n"
        "Property Get Value()\nEnd Property\n"
        "Property Let Value(ByVal n)\nDim G(3)\nEnd Property\n"}});
  const InputsRun in_get =
      run_inputs(*project, "Foo", find_procedure(*project, 0, "Value", "Property Get"), {"G(1)"});
  EXPECT_EQ(show(in_get.out, in_get.first_new),
            "nested_function_argument_return_candidate Module1.Foo.p");
  const InputsRun in_let =
      run_inputs(*project, "Foo", find_procedure(*project, 0, "Value", "Property Let"), {"G(1)"});
  EXPECT_EQ(show(in_let.out, in_let.first_new), "procedure_argument_input_candidate Module1.Foo.p <- G");
}

TEST(BuildCalleeContext, FunctionResultsFromParsedCallees) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Function F(a)\nF = a * 2\nEnd Function\n"
        "Function Twice(a, b)\nTwice = a\nIf b Then Twice = b\nEnd Function\n"
        "Function Local2(a, b)\nDim t\nt = a\nt = b\nLocal2 = t\nEnd Function\n"
        "Sub Caller()\nDim x, y, z\nEnd Sub\n"}});
  // Traces: a * 2 resolves to the argument's y,z; Twice assigns its result twice, so two records;
  // with b left out, the second stays "Twice.b"; Local2's t is written from a and from b, so it
  // stays "Module1.Local2.t".
  const CallCase cases[] = {
      {"F", {"y + z"}, "function_return_candidate x <- y,z"},
      {"Twice", {"y", "z"}, "function_return_candidate x <- y | function_return_candidate x <- z"},
      {"Twice", {"y"}, "function_return_candidate x <- y | function_return_candidate x <- Twice.b"},
      {"Local2", {"y", "z"}, "function_return_candidate x <- Module1.Local2.t"},
  };
  for (const CallCase& c : cases) {
    EXPECT_EQ(run_returns(*project, c.callee, c.arguments), c.expected) << c.callee;
  }
}

}  // namespace
