#pragma once
// Stomping detection: compares each module's source text with the p-code in
// its performance cache and grades the module for stomping (source replaced),
// purging (source or cache removed), hiding (left out of the PROJECT
// manifest) and locking.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcode/pcode.h"

struct ExtractedProject;

// Ordered from lowest to highest.
enum class StompingSeverity : uint8_t { Clean = 0, Low = 1, Medium = 2, High = 3, Critical = 4 };

// "clean", "low", "medium", "high" or "critical".
std::string_view stomping_severity_text(StompingSeverity severity);

enum class FindingKind : uint8_t {
  SourcePurged = 0,
  SourceCorruptedWithValidPcode = 1,
  ProcedureHiddenInPcode = 2,
  ProcedureMissingInPcode = 3,
  SuspiciousLiteralInPcode = 4,
  SensitiveCallInPcode = 5,
  LineCountDiscrepancy = 6,
  PerformanceCachePurged = 7,
  HiddenGuiModule = 8,
  ProjectLockedOrUnviewable = 9,
};

// "source_purged", "source_corrupted_with_valid_pcode", ...
std::string_view finding_kind_text(FindingKind kind);
// The SARIF rule of a finding kind, "VBA-STOMP-001" to "VBA-STOMP-010".
std::string_view finding_rule_id(FindingKind kind);

struct StompingFinding {
  FindingKind kind = FindingKind::SourcePurged;
  std::string description;
  StompingSeverity severity = StompingSeverity::Clean;
  std::string subject;  // what the finding is about; printed by no writer
};

struct ModuleStompingReport {
  std::string module_name;
  StompingSeverity severity = StompingSeverity::Clean;
  uint8_t confidence_score = 0;  // 0 to 100
  bool is_stomped = false;
  uint64_t source_lines = 0;
  uint64_t pcode_lines = 0;
  uint64_t source_procedures = 0;
  uint64_t pcode_procedures = 0;
  std::vector<StompingFinding> findings;
};

struct StompingReport {
  StompingSeverity overall_severity = StompingSeverity::Clean;
  bool has_stomping = false;
  std::vector<StompingFinding> project_findings;
  std::vector<ModuleStompingReport> modules;
};

// What the comparison takes from a module's source text.
struct StompingSourceFacts {
  uint64_t raw_line_count = 0;
  uint64_t code_line_count = 0;
  // Lines that hold a comment and no code (an apostrophe comment or REM).
  uint64_t comment_line_count = 0;
  std::vector<std::string> source_procedures;  // upper-cased, distinct
  // Names that Declare and Event statements give, upper-cased and distinct.
  // Their p-code declares them like procedures, so a p-code procedure of
  // such a name is not hidden; they are not procedures of the source.
  std::vector<std::string> external_declarations;
};

StompingSourceFacts collect_stomping_source_facts(std::optional<std::string_view> source);

// The grade of a module score: critical from 80, high from 50, medium from
// 25, low from 1, clean at 0.
StompingSeverity grade_stomping_score(uint8_t score);

// Disassembles the project's caches itself and compares them with the source.
StompingReport detect_stomping(const ExtractedProject& project);
// The same with the disassembly that `disassemble_module_caches` made for
// this project.
StompingReport detect_stomping(const ExtractedProject& project,
                               const std::vector<ModuleDisassembly>& disassemblies);
