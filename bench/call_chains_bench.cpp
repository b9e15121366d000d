// Call chains at scale: the analysis document's time, peak memory and
// growth exponent between sizes (near 1 when the work grows linearly).
//
// - N modules (50 to 400), each a chain of 32 Functions where every one
//   assigns the next one's result to a local and returns it, called from a
//   Sub of the module: the function results are followed back through the
//   chain, one link per round of at most 32;
// - one module with a ByRef chain 125 to 1,000 Subs deep, each passing its
//   ByRef parameter on to the next (twice) and the last one writing it: the
//   write-back is carried up to every caller, each parameter taken once.
//
// Usage: call_chains_bench [rounds, default 3] [largest N, default 400]

#include <string>
#include <vector>

#include "bench_document.h"
#include "report/documents.h"

namespace {

constexpr size_t kChainLength = 32;

std::string forwarding_module(size_t i) {
  const std::string name = "Chain" + std::to_string(i);
  auto function = [](size_t k) { return "F" + std::to_string(k); };
  std::string text = "Attribute VB_Name = \"" + name + "\"\r\nOption Explicit\r\n";
  text += "Public Function " + function(kChainLength - 1) + "(ByVal p As Long) As Long\r\n    " +
          function(kChainLength - 1) + " = p * 2\r\nEnd Function\r\n";
  for (size_t k = kChainLength - 1; k-- > 0;) {
    text += "Public Function " + function(k) + "(ByVal p As Long) As Long\r\n";
    text += "    Dim t As Long\r\n    t = " + function(k + 1) + "(p + 1)\r\n";
    text += "    " + function(k) + " = t\r\nEnd Function\r\n";
  }
  text += "Public Sub Main()\r\n    Dim x As Long, a As Long, b As Long\r\n";
  text += "    x = " + function(0) + "(a + b)\r\nEnd Sub\r\n";
  return text;
}

std::vector<SourceUnit> forwarding_project(size_t modules) {
  std::vector<SourceUnit> units;
  for (size_t i = 0; i < modules; ++i) {
    units.push_back(SourceUnit{"Chain" + std::to_string(i) + ".bas", forwarding_module(i)});
  }
  return units;
}

std::vector<SourceUnit> byref_chain(size_t depth) {
  std::string text = "Attribute VB_Name = \"Deep1\"\r\nOption Explicit\r\n";
  text += "Public Sub P0(ByRef v As Long)\r\n    v = v + 1\r\nEnd Sub\r\n";
  for (size_t i = 1; i < depth; ++i) {
    const std::string below = "P" + std::to_string(i - 1);
    text += "Public Sub P" + std::to_string(i) + "(ByRef v As Long)\r\n";
    text += "    " + below + " v\r\n    Call " + below + "(v)\r\nEnd Sub\r\n";
  }
  text += "Public Sub Main()\r\n    Dim x As Long\r\n    P" + std::to_string(depth - 1) +
          " x\r\nEnd Sub\r\n";
  return {SourceUnit{"Deep1.bas", text}};
}

}  // namespace

int main(int argc, char** argv) {
  const bench_document::SeriesArguments arguments = bench_document::series_arguments(argc, argv);
  if (!bench_document::series("N 32-Function chains", 50, arguments.largest, arguments.rounds,
                              forwarding_project)) {
    return 1;
  }
  if (!bench_document::series("ByRef chain depth", 125, 1000, arguments.rounds, byref_chain)) {
    return 1;
  }
  return 0;
}
