// Times the constant interpreter on chains of Consts that each name the
// previous one many times, in two shapes:
//
//   nested:    Const Ck = Ck-1 + (Ck-1 + (... + Ck-1))   (shallow ones first)
//   balanced:  Const Ck = ((Ck-1 + Ck-1) + (Ck-1 + ...)) + (...)
//
// after Const C0 = 0. Every path from a constant down to C0 within the depth
// limit is a separate evaluation unless the values already folded are
// remembered; with them each constant is folded once per depth it is met at.
// The nested chain soon reaches the depth limit, and an Unknown operand ends
// its evaluation early; the balanced one keeps its depth low, so its paths
// multiply by the number of references with every constant.
//
// The bench folds each Ck with the remembered values and, while it stays
// within a few seconds, without them.
//
// Then it times calls of the built-in functions, each folded many times in
// a procedure of a small module: typical calls, the largest texts Space,
// String and Replace may build, built-ins nested to the depth limit, and a
// Switch of many pairs. Each should take microseconds; none may grow with
// anything but its own arguments.
//
// Usage: interpreter_bench [constants, default 15] [references, default 20]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/test_interpreter.h"

namespace {

// `count` references to `name` summed in pairs, each sum of several in
// parentheses.
std::string balanced_sum(const std::string& name, size_t count) {
  if (count == 1) return name;
  const size_t left = count / 2;
  const size_t right = count - left;
  auto side = [&](size_t n) {
    return n == 1 ? name : "(" + balanced_sum(name, n) + ")";
  };
  return side(left) + " + " + side(right);
}

std::string chain_module(size_t constants, size_t references, bool balanced) {
  std::string text = "Const C0 = 0\n";
  for (size_t k = 1; k < constants; ++k) {
    const std::string previous = "C" + std::to_string(k - 1);
    std::string initializer = previous;
    if (balanced) {
      initializer = balanced_sum(previous, references);
    } else {
      for (size_t r = 1; r < references; ++r) initializer = previous + " + (" + initializer + ")";
    }
    text += "Const C" + std::to_string(k) + " = " + initializer + "\n";
  }
  return text + "Sub P()\nEnd Sub\n";
}

struct Timed {
  double milliseconds = 0;
  std::string value;
};

Timed fold(const EvalContext& context, const Expression& expression, bool remember) {
  EvalGuard guard;
  guard.remember_constants = remember;
  const auto start = std::chrono::steady_clock::now();
  const MaybeConstValue value = evaluate_expression(expression, 0, context, guard, false);
  const auto end = std::chrono::steady_clock::now();
  return Timed{std::chrono::duration<double, std::milli>(end - start).count(),
               test_constant::describe(value)};
}

// Built-in calls, each with the cost that matters for it.
std::string nested_calls(const std::string& open, const std::string& close, size_t depth,
                         const std::string& inner) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

std::string long_switch(size_t pairs) {
  std::string text = "Switch(";
  for (size_t i = 0; i + 1 < pairs; ++i) text += "False, " + std::to_string(i) + ", ";
  return text + "True, " + std::to_string(pairs) + ")";
}

void time_builtins() {
  constexpr std::string_view kModule =
      "Const N = 4\n"
      "Dim m(1 To N, 10)\n"
      "Sub P(ParamArray args())\n"
      "  Dim s As String * 10\n"
      "End Sub\n";
  auto project =
      test_interpreter::interpreted({test_interpreter::module_unit("Builtins", kModule)});
  const EvalContext context = project->context("Builtins", "P");
  const std::vector<std::string> texts = {
      "Len(\"abc\") <> 3",
      "Len(s)",
      "Mid(\"abcdef\", 3, 2) = \"cd\"",
      "InStr(1, \"abcabc\", \"c\", vbBinaryCompare)",
      "UBound(m, 2) = 10",
      "UBound(Array(1, 2, 3))",
      "IsNumeric(\"123\")",
      "DateAdd(\"m\", 1, DateSerial(2000, 1, 31))",
      "Space(16384)",
      "Replace(String(16384, \"a\"), \"a\", \"b\")",
      "Replace(String(16384, \"a\"), \"a\", \"bb\")",
      nested_calls("Trim(", ")", 30, "\" a \""),
      nested_calls("Trim(", ")", 40, "\" a \""),
      nested_calls("IIf(True, ", ", 0)", 31, "1"),
      long_switch(200),
  };
  constexpr size_t kRepeats = 2'000;
  std::printf("built-in calls, %zu folds each\n", kRepeats);
  for (const std::string& text : texts) {
    const Expression expression = test_interpreter::parsed(text);
    std::string value;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kRepeats; ++i) {
      EvalGuard guard;
      value = test_constant::describe(evaluate_expression(expression, 0, context, guard, false));
    }
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() / static_cast<double>(kRepeats);
    if (value.size() > 24) value = value.substr(0, 21) + "...";
    const std::string shown = text.size() > 48 ? text.substr(0, 45) + "..." : text;
    std::printf("  %-48s %10.2f us  %s\n", shown.c_str(), micros, value.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t constants = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 15;
  const size_t references = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20;
  // Without remembered values the time grows by about the number of
  // references with every constant; stop before it takes minutes.
  constexpr double kPlainBudgetMs = 5'000;

  for (bool balanced : {false, true}) {
    auto project = test_interpreter::interpreted(
        {test_interpreter::module_unit("Chain", chain_module(constants, references, balanced))});
    const EvalContext context = project->context("Chain", "P");
    std::printf("%s chain of %zu constants, %zu references each\n",
                balanced ? "balanced" : "nested", constants, references);
    bool plain = true;
    for (size_t k = 0; k < constants; ++k) {
      const Expression expression = test_interpreter::parsed("C" + std::to_string(k));
      const Timed remembered = fold(context, expression, true);
      std::printf("  C%-3zu remembered %10.3f ms  %-8s", k, remembered.milliseconds,
                  remembered.value.c_str());
      if (plain) {
        const Timed timed = fold(context, expression, false);
        std::printf("  plain %12.3f ms  %s", timed.milliseconds, timed.value.c_str());
        if (timed.value != remembered.value) std::printf("  (answers differ)");
        plain = timed.milliseconds * static_cast<double>(references) < kPlainBudgetMs;
      }
      std::printf("\n");
    }
  }
  time_builtins();
  return 0;
}
