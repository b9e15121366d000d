/*
 * Tests the document entry points and read_input_file. The source entry must refuse unit counts
 * outside one to max_modules. Each inspection entry must hand on inspect_macro_container's error
 * text unchanged and otherwise print what the writers print for the kept inspection result. The
 * extraction-and-pcode scope must refuse exactly what the full scope refuses. read_input_file is
 * held to its one-byte-beyond limit, to devices that never end, to FIFOs with and without a
 * writer, and to the system's error texts. TempDir gives each file test a directory of its own.
 */
#include "report/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "driver/inspection.h"
#include "report/report.h"
#include "report/report_inspection.h"
#include "testing/test_cfb_writer.h"

namespace {

// The error for bytes that start with neither signature; the signature test tells recognized
// inputs from the others only by comparing against this text.
constexpr const char* kUnrecognized =
    "unrecognized macro container format (expected ZIP or CFB/OLE header)";

// Every unit has the same name, so the cases with a count of two or more also show that a shared
// name does not make the analysis refuse.
std::vector<SourceUnit> units_of_count(size_t count) {
  return std::vector<SourceUnit>(count, SourceUnit{"Module1.bas", "Sub A()\nEnd Sub\n"});
}

// A fresh directory for the files of one test, removed with its contents.
struct TempDir {
  // Empty when mkdtemp failed; the test has then already failed through the EXPECT_NE below.
  std::string path;
  TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not
    // a pointer to a literal.
    char name[] = "/tmp/vantrel_lib_entry_XXXXXX";
    const char* made = ::mkdtemp(name);
    EXPECT_NE(made, nullptr);
    path = made ? made : "";
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  // Writes in binary mode and returns the full path even when the open failed; the failure is
  // recorded, and the caller's later read reports its own error.
  std::string file(const char* name, std::string_view contents) const {
    std::string file_path = path + "/" + name;
    FILE* out = std::fopen(file_path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out) {
      std::fwrite(contents.data(), 1, contents.size(), out);
      std::fclose(out);
    }
    return file_path;
  }
};

}  // namespace

TEST(AnalyzeSourcesDocument, RefusesNoUnitsAndMoreUnitsThanTheModuleLimit) {
  const uint64_t max_modules = default_analysis_options(HostProfile::Unknown).limits.max_modules;
  // A null error means the count must give a document.
  struct Case { size_t count; const char* error; };  // nullptr: a document
  // The limit's two sides: zero and max_modules + 1 are refused, max_modules and one are accepted,
  // each with and without the source.
  const Case cases[] = {
      {0, "at least one VBA source unit is required"},
      {static_cast<size_t>(max_modules) + 1, "source module count exceeds configured limit"},
      {static_cast<size_t>(max_modules), nullptr},
      {1, nullptr},
  };
  for (const Case& c : cases) {
    for (bool include_source : {true, false}) {
      Result<std::string> document = analyze_sources_document(units_of_count(c.count), include_source);
      if (c.error == nullptr) {
        ASSERT_TRUE(document.ok()) << c.count << ": " << document.error();
        // Only the frame of the document is checked here; its content is compared in the test that
        // follows.
        EXPECT_TRUE(document.value().starts_with("{\n  \"schema_version\": \"0.1\",\n"));
        EXPECT_TRUE(document.value().ends_with("]\n}\n"));
      } else {
        ASSERT_FALSE(document.ok()) << c.count;
        EXPECT_EQ(document.error(), c.error) << c.count;
      }
    }
  }
}

// The source entries write from a result they give up, each list released
// once written: the document must be the one a kept result gives, with every
// list that reads another list printed whole.
TEST(AnalyzeSourcesDocument, ASpentResultWritesTheDocumentOfAKeptOne) {
  // The module calls, passes ByRef, returns values, raises errors and reaches a handler, so that
  // every list checked below has entries.
  const std::vector<SourceUnit> units = {{"Module1.bas", R"(Attribute VB_Name = "Module1"
Public Sub Main()
    Dim s As String, n As Long
    On Error GoTo Fail
    s = Twice("a")
    Bump n
    If n > 1 Then Range("A1").Value = s
    Helper
    Exit Sub
Fail:
    MsgBox "failed"
End Sub
Private Function Twice(ByVal t As String) As String
    If Len(t) > 3 Then Twice = t Else Twice = t & t
End Function
Private Sub Bump(ByRef k As Long)
    k = k + 1
End Sub
Private Sub Helper()
    Err.Raise 5
End Sub
)"}};
  const AnalysisOptions options = default_analysis_options(HostProfile::Excel);
  for (bool include_source : {true, false}) {
    Result<AnalysisResult> result =
        analyze_project(units, options, std::nullopt, kInputKindExportedText, ModuleKindMap{});
    ASSERT_TRUE(result.ok());
    // Written from a result that stays whole, as the reference text.
    const std::string kept = write_analysis_json(result.value(), nullptr, include_source);
    for (const char* key : {"calls", "references", "data_flow_candidates", "data_access_candidates",
                            "interprocedural_data_flow_paths", "interprocedural_return_paths",
                            "interprocedural_byref_write_paths", "interprocedural_error_paths",
                            "type_facts", "control_flow", "paths"}) {
      // An empty list would print the same from a spent result as from a kept one, so each listed
      // key must have entries for the comparison to prove anything.
      EXPECT_EQ(kept.find("\"" + std::string(key) + "\": []"), std::string::npos) << key;
    }
    DocumentText spent;
    // This overload gives up each list of the moved result once it is written.
    write_analysis_json(spent, std::move(result.value()), nullptr, include_source);
    EXPECT_EQ(spent.view(), kept) << include_source;
    // The moved-from result really lost its lists, so the equality above does not come from an
    // untouched copy.
    EXPECT_TRUE(result.value().calls.empty());
  }
}

TEST(InspectDocuments, ChooseTheContainerByItsSignatureAndPassOnTheReadersErrors) {
  using namespace std::string_literals;
  const std::string zip = "PK\x03\x04"s;
  const std::string cfb = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s;
  const AnalysisOptions options = default_analysis_options(HostProfile::Excel);
  struct Case { std::string bytes; bool recognized; };
  // A signature counts only when it is whole and at offset 0: three ZIP bytes, a wrong fourth
  // byte, seven of the eight CFB bytes and a leading "x" all give the unrecognized error, while
  // bytes after a whole signature do not matter.
  const Case cases[] = {
      {"", false},
      {"abc", false},
      {"PK\x03", false},
      {"PK\x03\x05"s, false},
      {cfb.substr(0, 7), false},
      {"x" + zip, false},
      {zip, true},
      {zip + cfb, true},
      {cfb, true},
      {cfb + "rest", true},
  };
  for (const Case& c : cases) {
    // Past the signature the error is the container reader's.
    Result<InspectionResult> direct = inspect_macro_container(c.bytes, options);
    // None of these inputs is a complete container, so even a recognized one fails, with the
    // container reader's error.
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error() == kUnrecognized, !c.recognized) << direct.error();
    // All four entries, JSON with and without the source, must fail with the very text of the
    // direct call.
    for (const Result<std::string>& document :
         {inspect_json_document(c.bytes, true), inspect_json_document(c.bytes, false),
          inspect_sarif_document(c.bytes, "macro_container"), inspect_markdown_document(c.bytes)}) {
      ASSERT_FALSE(document.ok());
      EXPECT_EQ(document.error(), direct.error()) << c.bytes.size();
    }
  }
}

// A one-module CFB project built in memory, which the inspection accepts.
TEST(InspectDocuments, WriteTheDocumentsOfTheInspection) {
  test_cfb::ProjectSpec spec;
  spec.modules.push_back(test_cfb::ProjectModule{
      "Module1", "Attribute VB_Name = \"Module1\"\r\nSub A()\r\nEnd Sub\r\n", {}, true});
  const test_cfb::Bytes file = test_cfb::build_project(spec);
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  Result<InspectionResult> inspection =
      inspect_macro_container(bytes, default_analysis_options(HostProfile::Excel));
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  for (bool include_source : {true, false}) {
    Result<std::string> json = inspect_json_document(bytes, include_source);
    ASSERT_TRUE(json.ok()) << json.error();
    EXPECT_EQ(json.value(), write_inspection_json(inspection.value(), include_source));
  }
  // The quote in the URI checks that the entry hands the URI to write_sarif_report as given.
  Result<std::string> sarif = inspect_sarif_document(bytes, "a\"b");
  ASSERT_TRUE(sarif.ok()) << sarif.error();
  EXPECT_EQ(sarif.value(), write_sarif_report(inspection.value().stomping, "a\"b"));
  Result<std::string> markdown = inspect_markdown_document(bytes);
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  EXPECT_EQ(markdown.value(), render_markdown_report(inspection.value()));
}

TEST(InspectDocuments, TheStompingOnlyScopeRefusesWhatTheAnalysisRefuses) {
  // Module2's long branch is compiled only under the project's own constant,
  // so its tokens count only when the project constants reach the admission.
  test_cfb::ProjectSpec spec;
  // The project constant WIDE = 1 selects the #If WIDE branch of Module2.
  spec.constants = test_cfb::Bytes{'W', 'I', 'D', 'E', ' ', '=', ' ', '1'};
  spec.modules.push_back(test_cfb::ProjectModule{
      "Module1", "Attribute VB_Name = \"Module1\"\r\nSub A()\r\nEnd Sub\r\n", {}, true});
  std::string wide = "Attribute VB_Name = \"Module2\"\r\n#If WIDE Then\r\n";
  // Forty lines of at least seven tokens each give the compiled branch at least 280 tokens, over
  // the 200 budget below.
  for (int i = 0; i < 40; ++i) wide += "x = 1 + 2 + 3\r\n";
  wide += "#End If\r\nSub B()\r\nEnd Sub\r\n";
  spec.modules.push_back(test_cfb::ProjectModule{"Module2", wide, {}, true});
  const test_cfb::Bytes file = test_cfb::build_project(spec);
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());

  struct Case {
    const char* name;
    uint64_t max_modules;
    uint64_t max_tokens;
    bool refused;
  };
  // The project has two modules, so a limit of one refuses it; the token budgets fall on either
  // side of the compiled branch.
  const Case cases[] = {
      {"defaults", 4'096, 4'000'000, false},
      {"one module allowed", 1, 4'000'000, true},
      {"tokens of the compiled branch over the budget", 4'096, 200, true},
      {"tokens within the budget", 4'096, 2'000, false},
  };
  for (const Case& c : cases) {
    AnalysisOptions options = default_analysis_options(HostProfile::Excel);
    options.limits.max_modules = c.max_modules;
    options.limits.max_tokens = c.max_tokens;
    Result<InspectionResult> full = inspect_macro_container(bytes, options, InspectionScope::Full);
    Result<InspectionResult> stomping =
        inspect_macro_container(bytes, options, InspectionScope::ExtractionAndPcode);
    // Refusal must match between the scopes, and the refusal text as well.
    ASSERT_EQ(full.ok(), !c.refused) << c.name;
    ASSERT_EQ(stomping.ok(), full.ok()) << c.name;
    if (!full.ok()) {
      EXPECT_EQ(stomping.error(), full.error()) << c.name;
      continue;
    }
    EXPECT_EQ(write_sarif_report(stomping.value().stomping, "f"),
              write_sarif_report(full.value().stomping, "f"))
        << c.name;
    EXPECT_EQ(render_markdown_report(stomping.value()), render_markdown_report(full.value()))
        << c.name;
    // The narrower scope returns no analysed modules, so the equal reports come from its own
    // shorter path.
    EXPECT_TRUE(stomping.value().analysis.modules.empty()) << c.name;
  }
}

TEST(ReadInputFile, ReadsAWholeFileUpToOneByteBeyondTheLimit) {
  TempDir dir;
  // Each byte depends on its position, so a read that stopped or resumed at a wrong offset would
  // not match.
  std::string contents(100'000, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
  const std::string path = dir.file("data.bin", contents);
  struct Case { uint64_t limit; size_t expected; };
  // The result is min(file size, limit + 1) bytes: 1,000,000 and 100,000 give the whole file,
  // 99,999 also gives all 100,000, 10 gives 11 and 0 gives 1.
  const Case cases[] = {
      {1'000'000, contents.size()},
      {contents.size(), contents.size()},
      {contents.size() - 1, contents.size()},
      {10, 11},
      {0, 1},
  };
  for (const Case& c : cases) {
    Result<std::string> read = read_input_file(path, c.limit);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), contents.substr(0, c.expected)) << c.limit;
  }
  // An empty regular file reports size 0, so the first read finds end of file at once.
  Result<std::string> empty = read_input_file(dir.file("empty", ""), 100);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), "");
}

TEST(ReadInputFile, StopsOnADeviceThatNeverEnds) {
  // /dev/zero never ends, so only the limit stops the loop, at 300,001 bytes.
  Result<std::string> read = read_input_file("/dev/zero", 300'000);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), std::string(300'001, '\0'));
}

// With no writer the open must not block, and the read then finds end of file, giving an empty
// text.
TEST(ReadInputFile, DoesNotWaitForTheWriterOfAFifo) {
  TempDir dir;
  const std::string path = dir.path + "/fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Read in a child that an alarm ends, so that a read that waits fails the
  // test instead of stopping the whole run.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    Result<std::string> read = read_input_file(path, 1000);
    ::_exit(read.ok() && read.value().empty() ? 0 : 1);
  }
  int child_status = 0;
  ASSERT_EQ(::waitpid(child, &child_status, 0), child);
  // A signal death here means the read waited.
  ASSERT_TRUE(WIFEXITED(child_status)) << "the read waited for a writer";
  EXPECT_EQ(WEXITSTATUS(child_status), 0);
}

TEST(ReadInputFile, ReadsAFifoWhoseWriterDeliversAndCloses) {
  TempDir dir;
  const std::string path = dir.path + "/fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The writer end is opened first (non-blocking needs a reader, so hold one).
  int keep_reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keep_reader, 0);
  // A blocking open for writing returns at once because keep_reader holds the read end.
  int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "PK\x03\x04", 4), 4);
  ::close(keep_reader);  // the bytes stay in the pipe while the writer holds it
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Delivers more once the reader has opened the FIFO (a non-blocking
    // open for writing fails until there is a reader; a write before that
    // would find no reader), then closes. Gives up after about ten seconds.
    for (int attempt = 0; attempt < 50'000; ++attempt) {
      // Succeeds only once some reader, read_input_file in the parent, has the FIFO open.
      const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (probe >= 0) {
        ::close(probe);
        const ssize_t written = ::write(writer, "rest", 4);
        ::_exit(written == 4 ? 0 : 1);
      }
      ::usleep(200);
    }
    ::_exit(1);
  }
  ::close(writer);
  // Returns only after "rest" has arrived and the child has exited.
  Result<std::string> read = read_input_file(path, 1000);
  int child_status = 0;
  ::waitpid(child, &child_status, 0);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), "PK\x03\x04rest");
}

TEST(ReadInputFile, ReportsTheSystemsDescriptionOfAFailure) {
  TempDir dir;
  struct Case { std::string path; const char* error; };
  using namespace std::string_literals;
  // A directory opens read-only and fails at the read; a path with a NUL is refused before any
  // open.
  const Case cases[] = {
      {dir.path + "/missing", "No such file or directory"},
      {dir.path, "Is a directory"},
      {dir.file("present", "abc") + "\0suffix"s, "Invalid argument"},
  };
  for (const Case& c : cases) {
    Result<std::string> read = read_input_file(c.path, 1000);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error(), c.error) << c.path;
  }
}
