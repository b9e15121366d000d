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
// Usage: interpreter_bench [constants, default 15] [references, default 20]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_interpreter.h"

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
  return 0;
}
