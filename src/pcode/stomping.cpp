// Stomping detection: what a module's source declares and contains against
// what its p-code declares and contains, turned into findings, scores and
// grades per module and one assessment for the project.

#include "pcode/stomping.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "container/extract.h"
#include "container/source.h"
#include "syntax/lexer.h"

namespace {

// Each prefix is searched for anywhere in a trimmed, upper-cased line, and its trailing space
// means a word must follow. "END SUB" therefore never matches, while "PUBLIC SUB FOO" matches at
// offset 7.
constexpr std::array<std::string_view, 5> kDeclarationPrefixes = {
    "SUB ", "FUNCTION ", "PROPERTY GET ", "PROPERTY LET ", "PROPERTY SET ",
};

// These entries are compared with exact std::find, not folded. Callers must pass upper-cased
// words: "Private" would not match, but "PRIVATE" does.
constexpr std::array<std::string_view, 5> kDeclarationModifiers = {
    "PRIVATE", "DEFAULT", "PUBLIC", "FRIEND", "STATIC",
};

// The entries are lower-case, but every lookup goes through in_folded_list. A p-code name
// "AutoOpen" or an upper-cased source name "AUTO_OPEN" therefore matches.
constexpr std::array<std::string_view, 48> kAutoExecProcedureNames = {
    "autoopen", "autoclose", "autonew", "autoexec", "autoexit", "auto_open", "auto_close",
    "auto_new", "auto_exit", "auto_activate", "auto_deactivate", "document_open",
    "document_close", "document_new", "document_beforesave", "document_beforeclose",
    "documentopen", "documentnew", "workbook_open", "workbook_beforeclose",
    "workbook_beforesave", "workbook_beforeprint", "workbook_activate", "workbook_deactivate",
    "workbook_sheetactivate", "workbook_sheetchange", "workbook_newsheet", "worksheet_activate",
    "worksheet_deactivate", "worksheet_change", "worksheet_calculate",
    "worksheet_selectionchange", "worksheet_beforedoubleclick", "worksheet_beforerightclick",
    "chart_activate", "chart_deactivate", "userform_initialize", "userform_activate",
    "slideshowbegin", "slideshowend", "slideshownextslide", "slideshownextclick",
    "app_workbookopen", "app_documentopen", "app_windowactivate", "app_windowdeactivate",
    "windowactivate", "windowdeactivate",
};

// Each marker is searched as a substring of a lower-cased literal, so the entries must stay
// lower-case. Entries ending in a space, such as "iex ", match only when a space follows in the
// literal.
constexpr std::array<std::string_view, 57> kSuspiciousLiteralMarkers = {
    "http://", "https://", "ftp://", "powershell", "pwsh", "cmd.exe", "wscript", "cscript",
    "certutil", "certreq", "bitsadmin", "rundll32", "regsvr32", "mshta", "msdt", "wmic", "curl",
    "msiexec", "schtasks", "invoke-expression", "invoke-webrequest", "iex ", "iwr ",
    "downloadfile", "downloadstring", "createtextfile", "urldownloadtofile", "winexec",
    "shellexecute", "-encodedcommand", "-enc ", "-executionpolicy bypass", "-ep bypass",
    "-windowstyle hidden", "-w hidden", "-noprofile", "-nop ", "-noninteractive", "-noni ",
    ".exe", ".dll", ".vbs", ".vbe", ".js", ".jse", ".wsf", ".wsh", ".bat", ".cmd", ".ps1",
    ".hta", ".scr", ".pif", ".cpl", ".msc", ".lnk", ".chm",
};

// These are matched case-insensitively against the procedure names the p-code calls. A name that
// matches is then lower-cased and searched as a substring of the lower-cased source.
constexpr std::array<std::string_view, 86> kSensitiveCallNames = {
    "Shell", "CreateObject", "GetObject", "URLDownloadToFile", "URLDownloadToFileA",
    "URLDownloadToFileW", "URLDownloadToCacheFile", "URLDownloadToCacheFileA",
    "URLDownloadToCacheFileW", "WinExec", "ShellExecute", "ShellExecuteA", "ShellExecuteW",
    "ShellExecuteEx", "CreateProcess", "CreateProcessA", "CreateProcessW", "CreateThread",
    "OpenProcess", "TerminateProcess", "InternetOpen", "InternetOpenA", "InternetOpenW",
    "InternetOpenUrl", "InternetOpenUrlA", "InternetOpenUrlW", "HttpOpenRequest",
    "HttpOpenRequestA", "HttpOpenRequestW", "HttpSendRequest", "HttpSendRequestA",
    "HttpSendRequestW", "InternetReadFile", "WinHttpOpen", "WinHttpConnect",
    "WinHttpSendRequest", "VirtualAlloc", "VirtualAllocEx", "VirtualProtect", "VirtualProtectEx",
    "RtlMoveMemory", "WriteProcessMemory", "ReadProcessMemory", "CreateRemoteThread",
    "CreateRemoteThreadEx", "QueueUserAPC", "NtQueueApcThread", "NtTestAlert",
    "SetThreadContext", "GetThreadContext", "ResumeThread", "NtResumeThread", "MapViewOfFile",
    "UnmapViewOfFile", "CreateFileMappingA", "CreateFileMappingW", "CryptStringToBinaryA",
    "CryptStringToBinaryW", "WScript.Shell", "Shell.Application", "Scripting.FileSystemObject",
    "ADODB.Stream", "MSXML2.XMLHTTP", "MSXML2.ServerXMLHTTP", "Microsoft.XMLHTTP",
    "Schedule.Service", "WbemScripting.SWbemLocator", "System.Diagnostics.Process",
    "ExecuteExcel4Macro", "MacScript", "CallByName", "Application.Run", "NtCreateSection",
    "ZwMapViewOfSection", "NtMapViewOfSection", "SetTimer", "KillTimer", "GetProcAddress",
    "LoadLibrary", "LoadLibraryA", "LoadLibraryW", "LdrLoadDll", "HeapAlloc",
    "IsDebuggerPresent", "CheckRemoteDebuggerPresent", "Sleep",
};

// A linear scan with an ASCII case-insensitive compare; N comes from the array's declared size. A
// hit on any entry returns true at once.
template <size_t N>
bool in_folded_list(std::string_view name, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (ascii_iequals(entry, name)) return true;
  }
  return false;
}

// Only the bytes 'a' to 'z' change, and UTF-8 multibyte sequences (bytes of 0x80 and up) pass
// through untouched. The length is therefore kept, and an offset found in the result is the same
// offset in the input.
std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Advances one decoded code point at a time while it is white space. An all-white-space or empty
// text yields an empty view.
std::string_view skip_leading_unicode_whitespace(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 1;
    if (!is_unicode_whitespace(decode_utf8_at(text, pos, &length))) break;
    pos += length;
  }
  return text.substr(pos);
}

// The run of letters, digits and underscores at the start of `text`.
std::string_view leading_name_run(std::string_view text) {
  // Works on decoded code points, so non-ASCII letters are kept. For example, "AUTOOPEN()" yields
  // "AUTOOPEN", and "(X)" yields an empty view.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 1;
    const uint32_t cp = decode_utf8_at(text, pos, &length);
    if (cp != '_' && !is_unicode_alphanumeric(cp)) break;
    pos += length;
  }
  return text.substr(0, pos);
}

// Whether every white-space separated word of `text` is a declaration
// modifier; an empty text passes.
bool only_modifiers(std::string_view text) {
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  auto word_ok = [&](size_t end) {
    if (word_start == std::string_view::npos) return true;
    const std::string_view word = text.substr(word_start, end - word_start);
    word_start = std::string_view::npos;
    return std::find(kDeclarationModifiers.begin(), kDeclarationModifiers.end(), word) !=
           kDeclarationModifiers.end();
  };
  while (pos < text.size()) {
    size_t length = 1;
    const bool white = is_unicode_whitespace(decode_utf8_at(text, pos, &length));
    if (white) {
      if (!word_ok(pos)) return false;
    } else if (word_start == std::string_view::npos) {
      word_start = pos;
    }
    pos += length;
  }
  return word_ok(text.size());
}

// The next white-space separated word of `text` from `pos` on; `pos` moves
// past it.
std::string_view next_word(std::string_view text, size_t& pos) {
  // Skips white space first, so the caller's pos may point at white space. At the end of the text
  // it returns an empty view with pos at text.size(), and calling it again stays empty.
  while (pos < text.size()) {
    size_t length = 1;
    if (!is_unicode_whitespace(decode_utf8_at(text, pos, &length))) break;
    pos += length;
  }
  const size_t start = pos;
  while (pos < text.size()) {
    size_t length = 1;
    if (is_unicode_whitespace(decode_utf8_at(text, pos, &length))) break;
    pos += length;
  }
  return text.substr(start, pos - start);
}

// The name that an upper-cased code line declares with a Declare statement
// (modifiers, DECLARE, PTRSAFE, SUB or FUNCTION, the name) or an Event
// statement (modifiers, EVENT, the name); empty for any other line.
std::string_view external_declaration_name(std::string_view line) {
  // The modifier loop ends because an empty word is not a modifier. For example, "PRIVATE DECLARE
  // PTRSAFE FUNCTION GETTICK LIB ..." yields "GETTICK", "PUBLIC EVENT CHANGED(X)" yields
  // "CHANGED", and "DECLARE TYPE T" yields empty.
  size_t pos = 0;
  std::string_view word = next_word(line, pos);
  while (std::find(kDeclarationModifiers.begin(), kDeclarationModifiers.end(), word) !=
         kDeclarationModifiers.end()) {
    word = next_word(line, pos);
  }
  if (word == "DECLARE") {
    word = next_word(line, pos);
    if (word == "PTRSAFE") word = next_word(line, pos);
    if (word != "SUB" && word != "FUNCTION") return {};
  } else if (word != "EVENT") {
    return {};
  }
  return leading_name_run(skip_leading_unicode_whitespace(line.substr(pos)));
}

// The lines of the source after CR LF and lone CR became LF; a final LF ends
// the last line without starting an empty one.
std::vector<std::string_view> split_normalized_lines(std::string_view source,
                                                     std::string& storage) {
  // The returned views point into `storage`, so the caller must keep it alive and unchanged while
  // using them. For example, "a\r\nb\rc\n" becomes "a\nb\nc\n", giving the lines "a", "b" and "c".
  // "\n\n" gives two empty lines, and an empty source gives none.
  storage.clear();
  storage.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      storage.push_back('\n');
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      storage.push_back(source[i]);
    }
  }
  std::vector<std::string_view> lines;
  const std::string_view text = storage;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Which of a set of byte strings occur in one text, by an Aho-Corasick
// automaton over the strings and one pass over the text: the literal and
// call checks would otherwise search the whole source once per p-code text.
struct ContainmentSearch {
  // Returns the node that ends `pattern`.
  uint32_t add(std::string_view pattern) {
    // Node 0 is the root, and an empty pattern returns it. Because scan always marks the root
    // seen, an empty pattern always counts as present. Patterns sharing a prefix share nodes, so
    // adding the same pattern twice returns the same node.
    uint32_t node = 0;
    for (char c : pattern) {
      // The edge from `node` by byte `c` is looked up in the hash map only while patterns are
      // being added.
      const uint64_t key = edge_key(node, c);
      auto it = edges_.find(key);
      if (it == edges_.end()) {
        const auto child = static_cast<uint32_t>(parent_.size());
        parent_.push_back(node);
        byte_.push_back(static_cast<uint8_t>(c));
        depth_.push_back(depth_[node] + 1);
        edges_.emplace(key, child);
        node = child;
      } else {
        node = it->second;
      }
    }
    return node;
  }

  // Marks every node whose string occurs in `text`.
  void scan(std::string_view text) {
    // Both tables are rebuilt from the trie on each call, so every add must come before scan.
    // Calling seen before scan reads an empty vector.
    build_child_lists();
    build_failure_links();
    seen_.assign(parent_.size(), false);
    // The root is pre-marked so that the failure-chain walk below always stops on it.
    seen_[0] = true;
    uint32_t state = 0;
    for (char c : text) {
      state = step(state, c);
      // Marking walks the failure chain from the current state and stops at the first node already
      // marked. Every marked node had its whole chain marked when it was reached, so each node is
      // marked once and the scan stays linear in text plus nodes. A node's string ends at this
      // byte exactly when the node is on the chain.
      for (uint32_t node = state; !seen_[node]; node = fail_[node]) seen_[node] = true;
    }
  }

  // Valid only for node ids returned by add, and only after scan.
  bool seen(uint32_t node) const { return seen_[node]; }

  // The node id sits above the low 8 bits and the byte fills them, so each (node, byte) pair gets
  // its own key.
  static uint64_t edge_key(uint32_t node, char c) {
    return (static_cast<uint64_t>(node) << 8) | static_cast<uint8_t>(c);
  }

  // The child of `node` by `c`, or 0 (the root is no node's child), read
  // from the lists build_child_lists makes.
  uint32_t child(uint32_t node, char c) const {
    const auto byte = static_cast<uint8_t>(c);
    // The root reads a 256-entry table directly, because every byte of the text without a deeper
    // match starts from the root.
    if (node == 0) return root_children_[byte];
    for (uint32_t i = child_begin_[node]; i < child_begin_[node + 1]; ++i) {
      if (byte_[children_[i]] == byte) return children_[i];
    }
    return 0;
  }

  // Follows failure links until some state has a child by `c`. It falls back to the root's child,
  // or to the root itself, when none does.
  uint32_t step(uint32_t state, char c) const {
    for (;;) {
      if (const uint32_t next = child(state, c)) return next;
      if (state == 0) return 0;
      state = fail_[state];
    }
  }

  // The children of every node side by side, those of one node together:
  // the scan steps once or more per byte of the text, and a short list read
  // in place is cheaper than a hash lookup.
  void build_child_lists() {
    // This is a counting sort by parent. child_begin_[p + 1] first counts p's children, then the
    // prefix sums turn the counts into start offsets. For example, nodes 1 and 2 under root and
    // node 3 under node 1 give the counts [0,2,1,0,0] and the offsets [0,2,3,3,3]. So the root's
    // children sit at [0,2) and node 1's child at [2,3).
    const size_t count = parent_.size();
    root_children_.fill(0);
    child_begin_.assign(count + 1, 0);
    for (uint32_t node = 1; node < count; ++node) ++child_begin_[parent_[node] + 1];
    for (size_t i = 1; i <= count; ++i) child_begin_[i] += child_begin_[i - 1];
    children_.assign(count, 0);
    // A per-node write cursor that starts at each node's offset.
    std::vector<uint32_t> filled(child_begin_.begin(), child_begin_.end() - 1);
    for (uint32_t node = 1; node < count; ++node) {
      children_[filled[parent_[node]]++] = node;
      if (parent_[node] == 0) root_children_[byte_[node]] = node;
    }
  }

  void build_failure_links() {
    // Node ids follow insertion order, not depth, because a later pattern adds shallow nodes after
    // deeper ones; hence the sort. Depth-one nodes keep link 0. step reads the child lists, so
    // build_child_lists must have run first.
    const size_t count = parent_.size();
    fail_.assign(count, 0);
    // Nodes in order of depth, so that a parent's link is known first.
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return depth_[a] < depth_[b]; });
    for (uint32_t node : order) {
      if (node == 0 || parent_[node] == 0) continue;
      const char c = static_cast<char>(byte_[node]);
      // The link is the longest proper suffix still in the trie, reached from the parent's link by
      // this node's byte. Its depth is always smaller, so its own link is already set.
      fail_[node] = step(fail_[parent_[node]], c);
    }
  }

  // parent_, byte_ and depth_ are parallel per-node vectors, and each starts with the root's
  // entry. For every node but the root, the id equals its index.
  std::vector<uint32_t> parent_ = {0};
  std::vector<uint8_t> byte_ = {0};
  std::vector<uint32_t> depth_ = {0};
  std::vector<uint32_t> fail_;
  // One flag per node, filled by scan.
  std::vector<bool> seen_;
  std::unordered_map<uint64_t, uint32_t> edges_;  // while patterns are added
  std::array<uint32_t, 256> root_children_{};
  std::vector<uint32_t> child_begin_;  // per node, and one past the last
  // Child ids grouped by parent and indexed through child_begin_.
  std::vector<uint32_t> children_;
};

// Whether an instruction is code: comments (QuoteRem, Rem) and the marks of
// line structure (BoS, BoSImplicit, BoL, LineCont) are not.
bool carries_code(const PcodeInstruction& instruction) {
  // An instruction counts as code unless its mnemonic exactly matches one of these six names.
  static constexpr std::string_view kNotCode[] = {"QuoteRem", "Rem",         "BoS",
                                                  "BoL",      "BoSImplicit", "LineCont"};
  return std::find(std::begin(kNotCode), std::end(kNotCode), instruction.mnemonic) ==
         std::end(kNotCode);
}

// The sum is done in unsigned, so it cannot wrap for the amounts used here. For example, 200 + 95
// gives 255.
uint8_t saturating_add(uint8_t score, unsigned amount) {
  return static_cast<uint8_t>(std::min<unsigned>(255, score + amount));
}

// An empty vector gives an empty string, and one item gives that item without a separator.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Holds the module's findings together with a raw score that saturates at 255. detect_stomping
// later clamps the score to 100 for confidence and grades it into a severity.
struct ModuleCheck {
  ModuleStompingReport report;
  uint8_t score = 0;

  void add(FindingKind kind, StompingSeverity severity, unsigned score_change,
           std::string description, std::string subject) {
    report.findings.push_back(
        StompingFinding{kind, std::move(description), severity, std::move(subject)});
    score = saturating_add(score, score_change);
  }

  // Used to avoid adding a second finding of a kind that the comparison checks may already have
  // added.
  bool has_kind(FindingKind kind) const {
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [kind](const StompingFinding& f) { return f.kind == kind; });
  }
};

// Whether a source line, trimmed and upper-cased but otherwise whole,
// declares an auto-executing procedure after one of the declaration prefixes.
bool source_declares_auto_exec(std::string_view source) {
  // Unlike collect_stomping_source_facts, this neither strips apostrophe comments nor checks the
  // text before the prefix. Any line containing, for example, "SUB AUTO_OPEN" counts.
  std::string storage;
  for (std::string_view raw : split_normalized_lines(source, storage)) {
    const std::string line = ascii_uppercase(trim_unicode_whitespace(raw));
    for (std::string_view prefix : kDeclarationPrefixes) {
      const size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      const std::string_view after =
          skip_leading_unicode_whitespace(std::string_view(line).substr(at + prefix.size()));
      if (in_folded_list(leading_name_run(after), kAutoExecProcedureNames)) return true;
    }
  }
  return false;
}

// Picks whichever value comes later in the enum's order; grade_stomping_score treats that order as
// rising severity.
StompingSeverity max_severity(StompingSeverity a, StompingSeverity b) { return a < b ? b : a; }

}  // namespace

// Every enumerator returns from the switch, so the throw is reached only for a value outside the
// five listed.
std::string_view stomping_severity_text(StompingSeverity severity) {
  switch (severity) {
    case StompingSeverity::Clean: return "clean";
    case StompingSeverity::Low: return "low";
    case StompingSeverity::Medium: return "medium";
    case StompingSeverity::High: return "high";
    case StompingSeverity::Critical: return "critical";
  }
  throw InternalError("unknown stomping severity");
}

std::string_view finding_kind_text(FindingKind kind) {
  // Entries are indexed by the kind's numeric value, so the table order must follow the
  // FindingKind enum.
  static constexpr std::string_view kTexts[] = {
      "source_purged",          "source_corrupted_with_valid_pcode",
      "procedure_hidden_in_pcode", "procedure_missing_in_pcode",
      "suspicious_literal_in_pcode", "sensitive_call_in_pcode",
      "line_count_discrepancy", "performance_cache_purged",
      "hidden_gui_module",      "project_locked_or_unviewable",
  };
  const auto index = static_cast<size_t>(kind);
  if (index >= std::size(kTexts)) throw InternalError("unknown finding kind");
  return kTexts[index];
}

std::string_view finding_rule_id(FindingKind kind) {
  // This table runs in parallel with kTexts in finding_kind_text by kind value. The rule numbers
  // are not in enum order; for example, the second kind maps to 010.
  static constexpr std::string_view kRules[] = {
      "VBA-STOMP-001", "VBA-STOMP-010", "VBA-STOMP-002", "VBA-STOMP-006", "VBA-STOMP-003",
      "VBA-STOMP-004", "VBA-STOMP-005", "VBA-STOMP-007", "VBA-STOMP-008", "VBA-STOMP-009",
  };
  const auto index = static_cast<size_t>(kind);
  if (index >= std::size(kRules)) throw InternalError("unknown finding kind");
  return kRules[index];
}

StompingSourceFacts collect_stomping_source_facts(std::optional<std::string_view> source) {
  StompingSourceFacts facts;
  // A missing source yields facts whose counts are default-initialised and whose lists are empty.
  if (!source) return facts;
  std::string storage;
  const std::vector<std::string_view> lines = split_normalized_lines(*source, storage);
  facts.raw_line_count = lines.size();
  std::unordered_set<std::string> declared;
  std::unordered_set<std::string> external_seen;
  for (std::string_view raw : lines) {
    std::string_view text = trim_unicode_whitespace(raw);
    // Everything from the first apostrophe on is dropped as a comment before the line is
    // classified.
    const size_t apostrophe = text.find('\'');
    if (apostrophe != std::string_view::npos) text = text.substr(0, apostrophe);
    text = trim_unicode_whitespace(text);
    // A blank line counts only in raw_line_count. A line that held nothing but an apostrophe
    // comment also counts as a comment line.
    if (text.empty()) {
      if (apostrophe != std::string_view::npos) ++facts.comment_line_count;
      continue;
    }
    const std::string line = ascii_uppercase(text);
    if (line.starts_with("REM ") || line == "REM") {
      ++facts.comment_line_count;
      continue;
    }
    // Attribute lines count as neither code nor comment.
    if (line.starts_with("ATTRIBUTE ")) continue;
    ++facts.code_line_count;
    const std::string_view external = external_declaration_name(line);
    // Names are upper-cased, so deduplication is effectively case-insensitive. Each name is listed
    // once, in first-seen order.
    if (!external.empty() && external_seen.emplace(external).second) {
      facts.external_declarations.emplace_back(external);
    }
    for (std::string_view prefix : kDeclarationPrefixes) {
      const size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      // The text before the prefix may only hold modifiers, so "DECLARE FUNCTION X" is not a
      // source procedure. For example, "PRIVATE SUB AUTOOPEN()" yields "AUTOOPEN".
      if (!only_modifiers(trim_unicode_whitespace(std::string_view(line).substr(0, at)))) continue;
      const std::string_view name = leading_name_run(
          skip_leading_unicode_whitespace(std::string_view(line).substr(at + prefix.size())));
      if (name.empty()) continue;
      if (declared.emplace(name).second) facts.source_procedures.emplace_back(name);
    }
  }
  return facts;
}

StompingSeverity grade_stomping_score(uint8_t score) {
  // The thresholds are checked from the top down; for example, 95 is Critical, 60 is High, 45 is
  // Medium, 5 is Low and 0 is Clean.
  if (score >= 80) return StompingSeverity::Critical;
  if (score >= 50) return StompingSeverity::High;
  if (score >= 25) return StompingSeverity::Medium;
  if (score >= 1) return StompingSeverity::Low;
  return StompingSeverity::Clean;
}

StompingReport detect_stomping(const ExtractedProject& project) {
  // Disassembles the project's module caches, then runs the comparison below on the result.
  return detect_stomping(project, disassemble_module_caches(project));
}

StompingReport detect_stomping(const ExtractedProject& project,
                               const std::vector<ModuleDisassembly>& disassemblies) {
  StompingReport report;
  // A locked project adds a project-level finding and sets Medium as the starting overall
  // severity. It never sets has_stomping by itself.
  if (project.locked_or_unviewable) {
    report.project_findings.push_back(StompingFinding{
        FindingKind::ProjectLockedOrUnviewable,
        "VBA project contains protection/lock attributes (CMG/DPB/GC); project may appear "
        "locked or unviewable in VBA IDE",
        StompingSeverity::Medium, project.project_name.value_or("")});
    report.overall_severity = StompingSeverity::Medium;
  }

  // The first disassembly of each module name.
  std::map<std::string_view, const ModuleDisassembly*> by_name;
  // emplace keeps the first disassembly when a name repeats. The keys view the disassemblies'
  // names, which must outlive the map.
  for (const ModuleDisassembly& d : disassemblies) by_name.emplace(d.module_name, &d);
  std::unordered_set<std::string> hidden_keys;
  for (const std::string& name : project.hidden_module_names) {
    // Hidden module names are lower-cased so the lookup against module.name below is ASCII
    // case-insensitive.
    hidden_keys.insert(ascii_lowercase(name));
  }

  for (const ExtractedModule& module : project.modules) {
    ModuleCheck check;
    ModuleStompingReport& r = check.report;
    r.module_name = module.name;
    const std::optional<std::string_view> source =
        module.source ? std::optional<std::string_view>(*module.source) : std::nullopt;
    // The module's source facts, computed once for this module and used by every check below.
    const StompingSourceFacts facts = collect_stomping_source_facts(source);
    r.source_lines = facts.raw_line_count;
    r.source_procedures = facts.source_procedures.size();
    const std::string joined_procedures = join(facts.source_procedures, ", ");

    auto found = by_name.find(module.name);
    const ModuleDisassembly* d = found == by_name.end() ? nullptr : found->second;
    uint64_t instruction_total = 0;
    uint64_t code_instruction_total = 0;
    if (d == nullptr) {
      // With no disassembly at all, only the purged-cache check runs. A source that declares
      // procedures and has code lines scores 35, which is Medium.
      if (!facts.source_procedures.empty() && facts.code_line_count > 0) {
        check.add(FindingKind::PerformanceCachePurged, StompingSeverity::Medium, 35,
                  "Module '" + module.name + "' contains declared VBA procedures (" +
                      joined_procedures +
                      ") but lacks compiled P-code performance cache (VBA Purging pattern).",
                  module.name);
      }
    } else {
      for (const PcodeLine& line : d->lines) {
        instruction_total += line.instructions.size();
        // The total counts every instruction, including comments and line marks, while
        // carries_code drops those six kinds for the code-only count.
        code_instruction_total += static_cast<uint64_t>(
            std::count_if(line.instructions.begin(), line.instructions.end(), carries_code));
      }
      r.pcode_lines = d->lines.size();
      r.pcode_procedures = d->declared_procedures.size();
      const std::string lines_text = std::to_string(r.pcode_lines);
      const std::string instructions_text = std::to_string(instruction_total);

      // A listing cut short by the decoding budget tells what the p-code
      // holds, not what it lacks: checks of absence are left out for it.
      const bool complete = !d->truncated;
      // The score of 35 is the same as in the no-disassembly case above.
      if (complete && instruction_total == 0 && !facts.source_procedures.empty() &&
          facts.code_line_count > 0) {
        check.add(FindingKind::PerformanceCachePurged, StompingSeverity::Medium, 35,
                  "Module '" + module.name + "' contains declared VBA procedures (" +
                      joined_procedures +
                      ") but has 0 compiled P-code instructions (VBA Purging pattern).",
                  module.name);
      }
      // Comments compile too (QuoteRem, Rem): a source of comments alone
      // against a cache of comments alone is what Office writes. The source
      // has lost what the cache holds when it has no code line while the
      // cache holds code, or neither code nor comment while the cache holds
      // any instruction.
      const bool cache_beyond_source =
          facts.code_line_count == 0 &&
          (code_instruction_total > 0 || (instruction_total > 0 && facts.comment_line_count == 0));
      // With a source error, only the corrupted finding can be added, never the purged one. Both
      // need cache_beyond_source, so a source with any code line never triggers either. For
      // example, 0 code lines, 0 comment lines and 2 instructions that are all BoL is flagged.
      // Three comment lines against three QuoteRem instructions is not.
      if (module.source_error) {
        if (cache_beyond_source) {
          check.add(FindingKind::SourceCorruptedWithValidPcode, StompingSeverity::Critical, 95,
                    "Module '" + module.name + "' has " + instructions_text +
                        " P-code instructions across " + lines_text +
                        " lines, but its source code container is corrupted or malformed ('" +
                        *module.source_error + "') (anti-analysis stomping evasion).",
                    module.name);
        }
      } else if (cache_beyond_source) {
        check.add(FindingKind::SourcePurged, StompingSeverity::Critical, 95,
                  "Module '" + module.name + "' has " + instructions_text +
                      " P-code instructions across " + lines_text +
                      " lines, but source code is completely purged or empty.",
                  module.name);
      }

      // All procedure comparisons are skipped when the p-code declares none.
      if (!d->declared_procedures.empty()) {
        std::unordered_set<std::string> source_keys;
        for (const std::string& name : facts.source_procedures) {
          source_keys.insert(ascii_lowercase(name));
        }
        // Declare and Event names from the source are added here, so p-code entries for them are
        // not reported as hidden. However, a source procedure missing from the p-code is checked
        // only against pcode_keys.
        std::unordered_set<std::string> declared_keys = source_keys;
        for (const std::string& name : facts.external_declarations) {
          declared_keys.insert(ascii_lowercase(name));
        }
        std::unordered_set<std::string> pcode_keys;
        for (const std::string& name : d->declared_procedures) {
          pcode_keys.insert(ascii_lowercase(name));
        }
        for (const std::string& name : d->declared_procedures) {
          if (declared_keys.count(ascii_lowercase(name)) != 0) continue;
          // A hidden auto-executing name scores 60, which alone reaches the stomped threshold of
          // 50. Any other hidden name scores 40.
          if (in_folded_list(name, kAutoExecProcedureNames)) {
            check.add(FindingKind::ProcedureHiddenInPcode, StompingSeverity::Critical, 60,
                      "Auto-executing procedure hook '" + name +
                          "' is compiled into P-code but completely hidden from readable VBA "
                          "source.",
                      name);
          } else {
            check.add(FindingKind::ProcedureHiddenInPcode, StompingSeverity::High, 40,
                      "Procedure '" + name +
                          "' is compiled into P-code but does not exist in the readable VBA "
                          "source.",
                      name);
          }
        }
        for (const std::string& name : facts.source_procedures) {
          // A truncated listing stops this loop before its first report.
          if (!complete) break;
          if (pcode_keys.count(ascii_lowercase(name)) != 0) continue;
          check.add(FindingKind::ProcedureMissingInPcode, StompingSeverity::Medium, 20,
                    "Procedure '" + name +
                        "' declared in source text is missing in the compiled P-code stream.",
                    name);
        }
      }

      // One pass over the lower-cased source answers every literal and call.
      const std::string lower_source = module.source ? ascii_lowercase(*module.source) : "";
      ContainmentSearch search;
      // A literal with quotation marks stands in the source with each mark
      // doubled; either form found in the source counts as present.
      std::vector<std::pair<uint32_t, uint32_t>> literal_nodes;
      literal_nodes.reserve(d->string_literals.size());
      for (const std::string& literal : d->string_literals) {
        const std::string lower = ascii_lowercase(literal);
        const uint32_t plain = search.add(lower);
        // Without a quotation mark, both entries of the pair are the same node. For example, the
        // literal a"b is searched both as a"b and as a""b.
        uint32_t quoted = plain;
        if (lower.find('"') != std::string::npos) {
          std::string doubled;
          doubled.reserve(lower.size() * 2);
          for (char c : lower) {
            doubled.push_back(c);
            if (c == '"') doubled.push_back('"');
          }
          quoted = search.add(doubled);
        }
        literal_nodes.emplace_back(plain, quoted);
      }
      std::vector<std::pair<const std::string*, uint32_t>> sensitive_calls;
      for (const std::string& name : d->called_procedures) {
        if (in_folded_list(name, kSensitiveCallNames)) {
          // The pointer refers into d->called_procedures and stays valid while d is in use.
          sensitive_calls.emplace_back(&name, search.add(ascii_lowercase(name)));
        }
      }
      // All patterns are added before this single scan, because scan builds the automaton from
      // what was added.
      search.scan(lower_source);

      for (size_t i = 0; i < d->string_literals.size(); ++i) {
        if (search.seen(literal_nodes[i].first) || search.seen(literal_nodes[i].second)) continue;
        const std::string& literal = d->string_literals[i];
        const std::string lower = ascii_lowercase(literal);
        const bool marked = std::any_of(
            kSuspiciousLiteralMarkers.begin(), kSuspiciousLiteralMarkers.end(),
            [&lower](std::string_view marker) { return lower.find(marker) != std::string::npos; });
        // An unseen literal holding a marker scores 50. Otherwise, one of 11 or more bytes scores
        // 5, and shorter unmarked ones are ignored. For example, "cmd.exe /c" (10 bytes) is
        // Critical through ".exe" and "cmd.exe".
        if (marked) {
          check.add(FindingKind::SuspiciousLiteralInPcode, StompingSeverity::Critical, 50,
                    "Suspicious literal \"" + literal +
                        "\" is embedded in compiled P-code but entirely missing from VBA source "
                        "text.",
                    literal);
        } else if (literal.size() >= 11) {
          check.add(FindingKind::SuspiciousLiteralInPcode, StompingSeverity::Low, 5,
                    "String literal \"" + literal + "\" in P-code is not found in source text.",
                    literal);
        }
      }
      for (const auto& [name, node] : sensitive_calls) {
        // The check is a substring match, so "Shell" counts as visible wherever "shell" appears in
        // the source, including inside "wscript.shell" or a comment.
        if (search.seen(node)) continue;
        check.add(FindingKind::SensitiveCallInPcode, StompingSeverity::High, 45,
                  "Potentially hazardous call to '" + *name +
                      "' found in P-code is not visible in source text.",
                  *name);
      }

      // For example, 5 source lines against 21 p-code lines is flagged, because 21 > 20. Against
      // 20 p-code lines it is not, and 6 against 24 is not either.
      if (facts.raw_line_count > 0 && r.pcode_lines >= 21 &&
          r.pcode_lines > 4 * facts.raw_line_count) {
        check.add(FindingKind::LineCountDiscrepancy, StompingSeverity::Medium, 25,
                  "P-code has " + lines_text + " lines while source text has only " +
                      std::to_string(facts.raw_line_count) + " lines (large divergence).",
                  module.name);
      }
    }

    // Grade the comparisons.
    r.confidence_score = std::min<uint8_t>(check.score, 100);
    r.severity = grade_stomping_score(check.score);
    for (const StompingFinding& f : r.findings) r.severity = max_severity(r.severity, f.severity);
    // Stomped means a raw score of at least 50, before the adjustments below.
    r.is_stomped = check.score >= 50;

    // A cache without a usable line map.
    if ((d == nullptr || (d->lines.empty() && !d->truncated)) && module.cache_length > 0) {
      const std::string cache_bytes = std::to_string(module.cache_length);
      bool added = false;
      if (module.source_error) {
        if (!check.has_kind(FindingKind::SourceCorruptedWithValidPcode)) {
          check.add(FindingKind::SourceCorruptedWithValidPcode, StompingSeverity::Critical, 0,
                    "Module '" + module.name + "' contains " + cache_bytes +
                        " bytes of compiled performance cache but source extraction failed: " +
                        *module.source_error,
                    module.name);
          added = true;
        }
      } else if (!module.source || trim_unicode_whitespace(*module.source).empty()) {
        if (!check.has_kind(FindingKind::SourcePurged)) {
          check.add(FindingKind::SourcePurged, StompingSeverity::Critical, 0,
                    "Module '" + module.name + "' contains " + cache_bytes +
                        " bytes of compiled performance cache but source code is completely "
                        "purged/empty (VBA Stomping pattern)",
                    module.name);
          added = true;
        }
      }
      if (added) {
        r.confidence_score = std::max<uint8_t>(r.confidence_score, 95);
        r.is_stomped = true;
        r.severity = StompingSeverity::Critical;
      }
    }

    // A module left out of the PROJECT manifest.
    if (hidden_keys.count(ascii_lowercase(module.name)) != 0) {
      // The module counts as auto-executing if its own name is in the list or any source line
      // declares a listed procedure.
      const bool auto_exec = in_folded_list(module.name, kAutoExecProcedureNames) ||
                             (module.source && source_declares_auto_exec(*module.source));
      const StompingSeverity severity =
          auto_exec ? StompingSeverity::Critical : StompingSeverity::High;
      // This finding adds 0 points. It marks the module stomped with confidence at least 80,
      // whatever its score.
      check.add(FindingKind::HiddenGuiModule, severity, 0,
                "Module '" + module.name +
                    "' is compiled in dir stream but omitted from PROJECT stream manifest; "
                    "invisible in Office VBA IDE (Evil Clippy GUI hiding)",
                module.name);
      r.confidence_score = std::max<uint8_t>(r.confidence_score, 80);
      r.severity = max_severity(r.severity, severity);
      r.is_stomped = true;
    }

    // The overall severity is the highest across modules, starting from Clean or from the Medium
    // set for a locked project. has_stomping is true once any module is stomped.
    report.overall_severity = max_severity(report.overall_severity, r.severity);
    report.has_stomping = report.has_stomping || r.is_stomped;
    report.modules.push_back(std::move(r));
  }
  return report;
}
