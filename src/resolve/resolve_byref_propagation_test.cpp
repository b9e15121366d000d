/*
 * Tests ByRef propagation by analyzing small VBA projects and reading back only the
 * byref_argument_write records, in list order. A table of cases checks chains, stops at ByVal
 * parameters, expression arguments, bodies that never write, file reads, named arguments, Property
 * Let values and recursion. A second test checks a write-back across modules and that it lands
 * after every other record. A third checks that a chain of 1,000 procedures gives one record per
 * call.
 */
#include "resolve/resolve_byref_propagation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolve/resolve_vocabulary.h"
#include "testing/test_project.h"

namespace {

// The write-backs of the analysis as "Procedure target <- Callee parameter
// [CalleeModule]", in list order.
std::vector<std::string> write_backs(const AnalysisResult& result) {
  std::vector<std::string> found;
  for (const DataFlowCandidate& r : result.data_flow_candidates) {
    if (r.transfer != DataFlowTransfer::kByrefArgumentWrite) continue;
    // A record with no procedure shows "-"; the inputs follow the arrow, so a write-back reads
    // like "Main x <- Inc n [Module1]".
    std::string text = r.procedure.value_or("-") + " " + r.target + " <-";
    for (const std::string& input : r.inputs) text += " " + input;
    text += " [" + (r.call_callee ? r.call_callee->module : std::string("-")) + "]";
    found.push_back(text);
  }
  return found;
}

using Texts = std::vector<std::string>;

// Writes its ByRef parameter by assignment, so each call that passes a plain variable to it gets a
// write-back.
const std::string kInc = "Sub Inc(ByRef n As Long)\nn = n + 1\nEnd Sub\n";

TEST(ByRefPropagation, WriteBacksCarriedUpTheCallChain) {
  // B(c) declares no passing keyword, yet it forwards the write like an explicit ByRef parameter,
  // and a recursive call gets its own write-back "R a <- R a".
  struct Case {
    const char* name;
    std::string code;
    Texts expected;
  } cases[] = {
      {"through a caller's ByRef parameter",
       kInc + "Sub Outer(ByRef a)\nInc a\nEnd Sub\nSub Main()\nOuter y\nInc x\nEnd Sub\n",
       {"Outer a <- Inc n [Module1]", "Main x <- Inc n [Module1]", "Main y <- Outer a [Module1]"}},
      {"three callers deep",
       kInc + "Sub B(c)\nInc c\nEnd Sub\nSub A(ByRef d)\nB d\nEnd Sub\nSub Main()\nA z\nEnd Sub\n",
       {"B c <- Inc n [Module1]", "A d <- B c [Module1]", "Main z <- A d [Module1]"}},
      {"a caller's ByVal parameter stops the chain",
       kInc + "Sub Outer(ByVal a)\nInc a\nEnd Sub\nSub Main()\nOuter y\nEnd Sub\n",
       {"Outer a <- Inc n [Module1]"}},
      {"ByVal", "Sub Inc(ByVal n As Long)\nn = n + 1\nEnd Sub\nSub Main()\nInc x\nEnd Sub\n", {}},
      {"an expression argument", kInc + "Sub Main()\nInc x + 1\nEnd Sub\n", {}},
      {"a body that never writes",
       "Sub Inc(n)\nDebug.Print n\nEnd Sub\nSub Main()\nInc x\nEnd Sub\n", {}},
      {"a file read writes the parameter",
       "Sub ReadIt(ByRef n)\nLine Input #1, n\nEnd Sub\nSub Main()\nReadIt x\nEnd Sub\n",
       {"Main x <- ReadIt n [Module1]"}},
      {"Input # writes the parameter",
       "Sub ReadIt(a, ByRef n)\nInput #1, a, n\nEnd Sub\nSub Main()\nReadIt 1, x\nEnd Sub\n",
       {"Main x <- ReadIt n [Module1]"}},
      {"a named argument",
       "Sub ReadIt(a, ByRef n)\nLine Input #1, n\nEnd Sub\n"
       "Sub Main()\nReadIt n:=x, a:=1\nEnd Sub\n",
       {"Main x <- ReadIt n [Module1]"}},
      {"the value of a Property Let",
       "Property Let V(ByRef n)\nn = 1\nEnd Property\nSub Main()\nV = x\nEnd Sub\n", {}},
      {"a recursive caller",
       kInc + "Sub R(ByRef a)\nInc a\nR a\nEnd Sub\nSub Main()\nR y\nEnd Sub\n",
       {"R a <- Inc n [Module1]", "R a <- R a [Module1]", "Main y <- R a [Module1]"}},
  };
  // Each case analyzes a single module named Module1.bas, which is why every expected callee
  // module is Module1; the case name labels a failure.
  for (const Case& c : cases) {
    EXPECT_EQ(write_backs(test_project::analysis_of({{"Module1.bas", c.code}})), c.expected)
        << c.name;
  }
}

TEST(ByRefPropagation, AcrossModulesAndAfterEveryOtherRecord) {
  const AnalysisResult result = test_project::analysis_of(
      {{"Lib.bas", "Public Sub ReadIt(ByRef n)\nLine Input #1, n\nEnd Sub\n"},
       {"Main.bas", "Sub Main()\nReadIt x\ny = x\nEnd Sub\n"}});
  // The bracket shows Lib, the module that declares ReadIt, not the module of the caller.
  EXPECT_EQ(write_backs(result), Texts{"Main x <- ReadIt n [Lib]"});
  ASSERT_FALSE(result.data_flow_candidates.empty());
  // The last record must be a write-back, because write-backs are appended after every record the
  // pass made, including the assignment y = x that follows the call.
  const DataFlowCandidate& last = result.data_flow_candidates.back();
  EXPECT_EQ(last.transfer, DataFlowTransfer::kByrefArgumentWrite);
  ASSERT_TRUE(last.call_callee);
  EXPECT_EQ(last.call_callee->procedure, "ReadIt");
}

// A chain of 1,000 procedures, each passing its ByRef parameter to the
// next: every caller gets its write-back, each parameter taken once.
TEST(ByRefPropagation, DeepChainEndsWithOneRecordPerCall) {
  constexpr int kDepth = 1000;
  std::string code = "Sub P0(ByRef v)\nv = 1\nEnd Sub\n";
  for (int i = 1; i < kDepth; ++i) {
    // Each Pi calls P(i-1) twice at two different spans, so each call gets its own record.
    code += "Sub P" + std::to_string(i) + "(ByRef v)\nP" + std::to_string(i - 1) + " v\nP" +
            std::to_string(i - 1) + " v\nEnd Sub\n";
  }
  code += "Sub Main()\nP" + std::to_string(kDepth - 1) + " x\nEnd Sub\n";
  const Texts found = write_backs(test_project::analysis_of({{"Module1.bas", code}}));
  // Two records for each of P1 through P999 plus one for Main: 2 × 999 + 1 = 1999.
  EXPECT_EQ(found.size(), static_cast<size_t>(2 * (kDepth - 1) + 1));
  ASSERT_FALSE(found.empty());
  // Main's write-back comes last because P999's parameter is the last one the chain reaches.
  EXPECT_EQ(found.back(), "Main x <- P" + std::to_string(kDepth - 1) + " v [Module1]");
}

}  // namespace
