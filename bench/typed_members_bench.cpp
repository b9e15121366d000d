// Members of typed objects and interface dispatch at scale: the analysis
// document's time, peak memory and growth exponent between sizes (near 1
// when the work grows linearly).
//
// - N modules (50 to 400): standard modules whose procedures call methods,
//   set properties and read variables of class variables, call members of
//   undecided objects and call through an interface, and classes of which
//   25 implement that interface; the implementers of each interface come
//   from an index built once, not from a walk over the modules per member;
// - N classes implementing one interface (50 to 400), with 400 calls
//   through it in one module: each call lists every implementer, so the
//   document grows with N, but finding them must not cost a scan of the
//   project per call.
//
// Usage: typed_members_bench [rounds, default 3] [largest N, default 400]

#include <string>
#include <vector>

#include "bench_document.h"
#include "report/documents.h"

namespace {

constexpr size_t kProceduresPerModule = 40;
constexpr size_t kProjectImplementers = 25;

std::string class_name(size_t i) { return "Shape" + std::to_string(i); }

SourceUnit interface_unit() {
  return SourceUnit{"IShape.cls", bench_document::class_module_header("IShape") +
                                      "Public Color As Long\r\n"
                                      "Public Sub Draw(ByVal scale As Long)\r\nEnd Sub\r\n"};
}

// Shape i; only the first `implementers` classes implement IShape, so that
// each call through it lists the same number of candidates at every size.
std::string implementing_class(size_t i, size_t implementers) {
  std::string text = bench_document::class_module_header(class_name(i));
  if (i < implementers) text += "Implements IShape\r\n";
  text += "Public Count As Long\r\nPrivate m_value As Long\r\n";
  text += "Private Sub IShape_Draw(ByVal scale As Long)\r\n    Count = Count + scale\r\nEnd Sub\r\n";
  text += "Private Property Let IShape_Color(ByVal v As Long)\r\n    m_value = v\r\nEnd Property\r\n";
  text += "Private Property Get IShape_Color() As Long\r\n    IShape_Color = m_value\r\n"
          "End Property\r\n";
  text += "Public Property Let Value(ByVal v As Long)\r\n    m_value = v\r\nEnd Property\r\n";
  text += "Public Function Run(ByVal k As Long) As Long\r\n    Run = k + m_value\r\nEnd Function\r\n";
  return text;
}

std::string standard_module(size_t i, size_t pairs) {
  const std::string own = class_name(i);
  const std::string next = class_name((i + 1) % pairs);
  std::string text = "Attribute VB_Name = \"Members" + std::to_string(i) +
                     "\"\r\nOption Explicit\r\n";
  for (size_t p = 0; p < kProceduresPerModule; ++p) {
    text += "Public Sub Work" + std::to_string(i) + "_" + std::to_string(p) + "()\r\n";
    text += "    Dim c As " + own + ", d As New " + next + ", s As IShape, o As Object\r\n";
    text += "    Dim k As Long, n As Long\r\n";
    text += "    k = c.Run(n) + d.Run(k)\r\n";
    text += "    c.Value = k\r\n    n = c.Count\r\n    d.Count = n\r\n";
    text += "    s.Draw k\r\n    s.Color = n\r\n    n = s.Color\r\n";
    text += "    o.DoWork k, n\r\n    n = o.Items.Count\r\n";
    text += "End Sub\r\n";
  }
  return text;
}

std::vector<SourceUnit> project(size_t modules) {
  std::vector<SourceUnit> units = bench_document::paired_project(
      modules, "Members", "Shape", standard_module,
      [](size_t i, size_t) { return implementing_class(i, kProjectImplementers); });
  units.push_back(interface_unit());
  return units;
}

// N implementers of IShape and one module calling through the interface.
std::vector<SourceUnit> implementers(size_t classes) {
  std::vector<SourceUnit> units = {interface_unit()};
  for (size_t i = 0; i < classes; ++i) {
    units.push_back(SourceUnit{class_name(i) + ".cls", implementing_class(i, classes)});
  }
  std::string text = "Attribute VB_Name = \"Caller\"\r\nOption Explicit\r\n";
  for (size_t p = 0; p < 20; ++p) {
    text += "Public Sub Call" + std::to_string(p) + "(s As IShape)\r\n    Dim n As Long\r\n";
    for (size_t s = 0; s < 10; ++s) text += "    s.Draw n\r\n    s.Color = n\r\n";
    text += "End Sub\r\n";
  }
  units.push_back(SourceUnit{"Caller.bas", text});
  return units;
}

}  // namespace

int main(int argc, char** argv) {
  const bench_document::SeriesArguments arguments = bench_document::series_arguments(argc, argv);
  if (!bench_document::series("N modules", 50, arguments.largest, arguments.rounds, project)) {
    return 1;
  }
  if (!bench_document::series("N implementers", 50, arguments.largest, arguments.rounds,
                              implementers)) {
    return 1;
  }
  return 0;
}
