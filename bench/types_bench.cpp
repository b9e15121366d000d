// Expression typing: the time to type a dotted chain of 10, 100 and 900
// members and an "&" chain of 900 terms (each should grow linearly with the
// length), and the time per expression when every expression of a generated
// project of 200 and of 2,000 modules is typed (it should stay flat as the
// project grows, since every project-wide lookup goes through the index).
//
// Usage: types_bench [rounds, default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/test_project.h"
#include "types/typecheck.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A project whose class has members returning the class itself, so that a
// chain 'obj.Clone.Next.Clone...' is typed at every level.
const char* const kChainModule =
    "Attribute VB_Name = \"Main\"\nSub Work(obj As Node, s As String)\nEnd Sub\n";
const char* const kChainClass =
    "Attribute VB_Name = \"Node\"\nPublic Next As Node\n"
    "Public Function Clone() As Node\nEnd Function\n";

// Best time of `rounds` for typing `text` `repeat` times in Main.Work.
double time_text(const test_project::Project& project, const std::string& text, int rounds,
                 int repeat, std::string* type) {
  std::optional<Expression> expression = parse_expression_text(text);
  if (!expression) {
    std::fprintf(stderr, "expression did not parse\n");
    std::exit(1);
  }
  const TypeScope scope{project.index, 0, project.modules[0].procedures[0]};
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < repeat; ++i) *type = infer_expression_type(scope, *expression, false);
    best = std::min(best, seconds_since(start));
  }
  return best / repeat;
}

void bench_chains(int rounds) {
  auto project = test_project::analyzed({{"Main.bas", kChainModule}, {"Node.cls", kChainClass}});
  std::printf("dotted member chains (obj.Clone.Next...):\n");
  for (int length : {10, 100, 900}) {
    std::string text = "obj";
    for (int i = 0; i < length; ++i) text += i % 2 ? ".Next" : ".Clone";
    std::string type;
    const double each = time_text(*project, text, rounds, 9000 / length, &type);
    std::printf("  %4d members: %9.1f us per chain, %6.0f ns per member (type %s)\n", length,
                each * 1e6, each * 1e9 / length, type.c_str());
  }
  std::printf("\"&\" chains (s & s & ...):\n");
  for (int length : {10, 100, 900}) {
    std::string text = "s";
    for (int i = 1; i < length; ++i) text += " & s";
    std::string type;
    const double each = time_text(*project, text, rounds, 9000 / length, &type);
    std::printf("  %4d terms:   %9.1f us per chain, %6.0f ns per term (type %s)\n", length,
                each * 1e6, each * 1e9 / length, type.c_str());
  }
}

// A standard module and a class per pair; each refers to a few other modules
// of the project through Public variables, functions, user types, Enums,
// class members, default members, arrays and built-in functions.
std::vector<SourceUnit> generated_project(size_t modules) {
  std::vector<SourceUnit> units;
  const size_t pairs = modules / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const std::string n = std::to_string(i);
    const std::string j = std::to_string((i * 7 + 3) % pairs);
    std::string text = "Attribute VB_Name = \"Mod" + n + "\"\n";
    text += "Public Counter" + n + " As Long\nPublic Items" + n + "(10) As String\n";
    text += "Public Type Rec" + n + "\n  X As Single\n  Names(3) As String\nEnd Type\n";
    text += "Public Enum Mode" + n + "\n  Read" + n + " = 1\n  Write" + n + "\nEnd Enum\n";
    text += "Public Function Area" + n + "(ByVal r As Double) As Double\n";
    text += "  Dim p As Rec" + n + ", c As Cls" + j + ", k As Long, s As String\n";
    text += "  Dim grid(1 To 3, 1 To 3) As Long\n";
    text += "  k = Counter" + n + " + Mod" + j + ".Counter" + j + " * 2\n";
    text += "  s = Left$(p.Names(1), 2) & Items" + n + "(k) & CStr(grid(1, 2))\n";
    text += "  p.X = p.X + Area" + j + "(r) / 2\n";
    text += "  Set c = New Cls" + j + "\n";
    text += "  s = c.Name & c!Key & c(1) & c.Child.Child.Name\n";
    text += "  If IIf(k > 2, 1, 2) = Mode" + n + ".Read" + n + " Then k = CallByName(c, \"Total\", VbGet)\n";
    text += "  For k = 1 To UBound(Items" + j + ")\n    s = s & Items" + j + "(k)\n  Next k\n";
    text += "  Area" + n + " = r * r * 3.14 + Write" + j + "\n";
    text += "End Function\n";
    units.push_back(SourceUnit{"Mod" + n + ".bas", std::move(text)});

    std::string cls = "Attribute VB_Name = \"Cls" + n + "\"\n";
    cls += "Public Name As String\nPublic Child As Cls" + n + "\n";
    cls += "Public Property Get Item(ByVal i As Long) As String\n";
    cls += "Attribute Item.VB_UserMemId = 0\nEnd Property\n";
    cls += "Public Property Get Total() As Long\n  Total = Len(Name) + Me.Child.Total\n";
    cls += "End Property\n";
    units.push_back(SourceUnit{"Cls" + n + ".cls", std::move(cls)});
  }
  return units;
}

void bench_project(size_t modules, int rounds) {
  auto project = test_project::analyzed(generated_project(modules));
  const auto index_start = Clock::now();
  const ProjectIndex index = build_project_index(project->modules);
  const double index_seconds = seconds_since(index_start);

  struct Item {
    size_t module;
    const Procedure* procedure;
    const Expression* expression;
  };
  std::vector<Item> items;
  for (size_t m = 0; m < project->modules.size(); ++m) {
    for (const Procedure& procedure : project->modules[m].procedures) {
      std::vector<const Expression*> expressions;
      test_project::collect_expressions(procedure.statements, expressions);
      for (const Expression* e : expressions) items.push_back(Item{m, &procedure, e});
    }
  }
  double best = 1e30;
  size_t host_dependent = 0;
  for (int round = 0; round < rounds; ++round) {
    host_dependent = 0;
    const auto start = Clock::now();
    for (const Item& item : items) {
      const TypeScope scope{index, item.module, *item.procedure};
      if (infer_expression_type(scope, *item.expression, true).starts_with("host")) {
        ++host_dependent;
      }
    }
    best = std::min(best, seconds_since(start));
  }
  std::printf(
      "  %5zu modules: index %.1f ms; %zu expressions in %.1f ms, %.2f us per expression "
      "(%zu host-dependent)\n",
      project->modules.size(), index_seconds * 1e3, items.size(), best * 1e3,
      best * 1e6 / static_cast<double>(items.size()), host_dependent);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds <= 0) rounds = 5;
  bench_chains(rounds);
  std::printf("every expression of a generated project:\n");
  for (size_t modules : {200, 2000}) bench_project(modules, rounds);
  return 0;
}
