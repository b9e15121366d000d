/*
 * Runs scan_workbook_security over hand-built projects and checks the exact notes it appends, then
 * tests the two helpers directly. CellFormulas feeds one formula at a time through cell_note and
 * compares each note with a category prefix followed by the quoted formula. SheetsNamesAndOrder
 * puts sheets, defined names and cells into one project, which pins the order of the notes and the
 * rules for sheet states, auto-running names and hidden flags. Helpers checks full-width folding
 * and the call matcher, including which characters may come just before a name.
 */
#include "workbook/workbook_security.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every cell sits on Sheet1 at A1 unless a ref is given, which is why each expected prefix names
// 'Sheet1'!A1.
WorkbookCell formula_cell(std::string formula, std::string ref = "A1") {
  WorkbookCell cell;
  cell.sheet_name = "Sheet1";
  cell.cell_ref = std::move(ref);
  cell.formula = std::move(formula);
  return cell;
}

// The one note a cell formula gives, or "".
std::string cell_note(std::string formula) {
  ExtractedProject project;
  project.cells.push_back(formula_cell(std::move(formula)));
  scan_workbook_security(project);
  // A formula that matched two categories would fail here, so each case pins exactly one category
  // or none.
  EXPECT_LE(project.warnings.size(), 1u);
  return project.warnings.empty() ? "" : project.warnings[0];
}

TEST(WorkbookSecurity, CellFormulas) {
  const std::string dde = "Security warning: Potential DDE execution formula in cell 'Sheet1'!A1: '";
  const std::string xlm = "Security warning: Potential Excel 4.0 (XLM) macro execution formula in cell 'Sheet1'!A1: '";
  const std::string remote = "Security warning: Potential remote workbook link injection in cell 'Sheet1'!A1: '";
  const std::string request =
      "Security warning: Potential external data request / exfiltration formula in cell 'Sheet1'!A1: '";
  const std::string hyperlink = "Security warning: Suspicious executable download hyperlink in cell 'Sheet1'!A1: '";
  struct Case {
    std::string formula;
    std::string expected_prefix;  // "" for no note
  };
  // cmd before a pipe is DDE, and so is a quoted path ending in CMD.EXE, but notlisted| is not; a
  // pipe followed by a quote is DDE whatever comes before it. DDE, EXEC and REGISTER.ID count only
  // as a call with no letter, digit, "_" or "." just before the name. A bracketed URL or UNC path
  // is a remote link only once the bracket closes. HYPERLINK counts for an executable extension or
  // the search-ms scheme. WEBSERVICE is reported only with the lower-case _xlfn. prefix.
  const std::vector<Case> cases = {
      {"cmd|'/c calc'!A1", dde},
      {"=cmd|'/c calc'!A1", dde},
      {"\"C:\\Windows\\System32\\CMD.EXE\"|x!A1", dde},
      {"notlisted|x!A1", ""},
      {"other|'x'!A1", dde},  // "|'" alone is enough
      {"=DDE(\"x\",\"y\")", dde},
      {"MYDDE(\"x\")", ""},
      {"x.DDE(\"y\")", ""},
      {"EXEC (A1)", xlm},
      {"RUNS(1)", ""},
      {"=REGISTER.ID(\"a\",\"b\")", xlm},
      {"SUM('[http://evil/x.xlsx]Sheet1'!A1)", remote},
      {"SUM('[\\\\host\\share\\x.xlsx]S'!A1)", remote},
      {"[http://no-closing-bracket", ""},
      {"_xlfn.WEBSERVICE(A1)", request},
      {"_XLFN.WEBSERVICE(A1)", ""},
      {"FILTERXML(A1,\"//x\")", request},
      {"HYPERLINK(\"http://x/payload.exe\")", hyperlink},
      {"HYPERLINK(\"http://x/report.pdf\")", ""},
      {"HYPERLINK(\"search-ms:query=x\")", hyperlink},
      // Full-width letters and parentheses after an ideographic space.
      {"=\xE3\x80\x80\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA5\xEF\xBC\xA3\xEF\xBC\x88" "A1\xEF\xBC\x89", xlm},
      {"SUM(A1:A3)", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string note = cell_note(c.formula);
    if (c.expected_prefix.empty()) {
      EXPECT_EQ(note, "") << c.formula;
    } else {
      // The note quotes the formula as stored, with any leading = kept, and then closes the quote.
      EXPECT_EQ(note, c.expected_prefix + c.formula + "'") << c.formula;
    }
  }
  // One note written out in full, as a readable sample of the whole format.
  EXPECT_EQ(cell_note("cmd|'/c calc'!A1"),
            "Security warning: Potential DDE execution formula in cell 'Sheet1'!A1: 'cmd|'/c calc'!A1'");
}

TEST(WorkbookSecurity, SheetsNamesAndOrder) {
  ExtractedProject project;
  // The scan appends, so a note already in the list stays first.
  project.warnings.push_back("earlier note");
  WorkbookSheet macro{"M", std::nullopt, 1, std::nullopt, "macrosheet", std::nullopt, std::nullopt, "resolved_internal"};
  WorkbookSheet hidden_macro = macro;
  hidden_macro.name = "HM";
  // HM is both a macro sheet and very hidden, yet the expected list gives it only the macro-sheet
  // note.
  hidden_macro.state = "veryHidden";
  WorkbookSheet very_hidden = macro;
  very_hidden.name = "V";
  very_hidden.kind = "worksheet";
  // An upper-case state still counts as very hidden, and the note prints it as veryHidden.
  very_hidden.state = "VERYHIDDEN";
  WorkbookSheet plain = very_hidden;
  plain.name = "P";
  // A sheet that is only hidden gets no note.
  plain.state = "hidden";
  project.sheets = {macro, hidden_macro, very_hidden, plain};

  auto name = [](std::string text, std::string formula, std::optional<bool> hidden) {
    WorkbookDefinedName n;
    n.name = std::move(text);
    n.formula = std::move(formula);
    n.hidden = hidden;
    return n;
  };
  // Auto_Open and _xlnm.auto_close are auto-running whatever their case. Auto_Opens is not, so it
  // is flagged only for its lower-case run call. An absent hidden flag prints as false. An
  // auto-running name whose formula also matches gets both notes, with the auto-run note first.
  project.defined_names = {name("Auto_Open", "Sheet1!$A$1", true),
                           name("_xlnm.auto_close", "=CALL(\"k\")", std::nullopt),
                           name("dde", "cmd|' /c calc'!A1", false),
                           name("Auto_Opens", "run(x)", false),
                           name("quiet", "SUM(1)", std::nullopt)};
  project.cells = {formula_cell("EXEC(\"calc\")", "B2")};
  project.cells.push_back(WorkbookCell{});  // no formula, no note
  scan_workbook_security(project);
  EXPECT_EQ(project.warnings,
            (std::vector<std::string>{
                "earlier note",
                "Security warning: Workbook contains Excel 4.0 (XLM) macro sheet 'M' (state: visible)",
                "Security warning: Workbook contains Excel 4.0 (XLM) macro sheet 'HM' (state: veryHidden)",
                "Security warning: Worksheet 'V' is set to 'veryHidden' (hidden from standard Excel UI)",
                "Security warning: Workbook defined name 'Auto_Open' triggers auto-execution on open/close (target: "
                "'Sheet1!$A$1', hidden: true)",
                "Security warning: Workbook defined name '_xlnm.auto_close' triggers auto-execution on open/close "
                "(target: '=CALL(\"k\")', hidden: false)",
                "Security warning: Potential Excel 4.0 (XLM) macro execution formula in defined name "
                "'_xlnm.auto_close': '=CALL(\"k\")'",
                "Security warning: Potential DDE execution formula in defined name 'dde': 'cmd|' /c calc'!A1'",
                "Security warning: Potential Excel 4.0 (XLM) macro execution formula in defined name 'Auto_Opens': "
                "'run(x)'",
                "Security warning: Potential Excel 4.0 (XLM) macro execution formula in cell 'Sheet1'!B2: "
                "'EXEC(\"calc\")'",
            }));
}

TEST(WorkbookSecurity, Helpers) {
  // The first two characters become '!' and '~' and another becomes a space, while the remaining
  // two pass through byte for byte.
  EXPECT_EQ(fold_fullwidth_ascii("\xEF\xBC\x81\xEF\xBD\x9E\xEF\xBD\x9F\xE3\x80\x80\xEF\xBC\x80"),
            "!~\xEF\xBD\x9F \xEF\xBC\x80");
  // Other multibyte text is left as it is.
  EXPECT_EQ(fold_fullwidth_ascii("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_TRUE(find_call_of_name("a+run (1)", "run"));
  // xrun does not count because a letter comes before it. The true result therefore comes from the
  // second run, whose three-byte sequence before the parenthesis is taken as white space.
  EXPECT_TRUE(find_call_of_name("xrun(1)+run\xE2\x80\x83(2)", "run"));
  EXPECT_FALSE(find_call_of_name("_run(1)", "run"));
  EXPECT_FALSE(find_call_of_name("9run(1)", "run"));
  // A name with no parenthesis after it is not a call, and runs( is a longer name rather than run.
  EXPECT_FALSE(find_call_of_name("run", "run"));
  EXPECT_FALSE(find_call_of_name("runs(1)", "run"));
}

}  // namespace
