// The SARIF 2.1.0 log of the stomping findings: compact JSON, one run, the
// ten fixed rules in id order and one result per finding.

#include <array>
#include <string>
#include <string_view>

#include "pcode/stomping.h"
#include "report/json_writer.h"
#include "report/report_inspection.h"

namespace {

// A single SARIF rule descriptor. `kind` is the only link from a finding back to its rule.
struct SarifRule {
  std::string_view id;
  std::string_view name;
  std::string_view short_description;
  std::string_view full_description;
  std::string_view default_level;
  FindingKind kind;
};

// In id order, which is the order of the log, not that of the finding kinds.
constexpr std::array<SarifRule, 10> kRules = {{
    {"VBA-STOMP-001", "SourcePurged", "VBA Source Code Purged",
     "VBA source code has been completely stripped or purged while compiled P-code "
     "instructions remain executable.",
     "error", FindingKind::SourcePurged},
    {"VBA-STOMP-002", "ProcedureHiddenInPCode", "Hidden Procedure in P-Code",
     "A procedure exists in the compiled P-code stream but does not appear in the VBA "
     "source text.",
     "error", FindingKind::ProcedureHiddenInPcode},
    {"VBA-STOMP-003", "SuspiciousLiteralInPCode", "Suspicious Literal in P-Code",
     "Suspicious string literal (such as URL, executable name, or command) is present in "
     "compiled P-code but absent from source code.",
     "error", FindingKind::SuspiciousLiteralInPcode},
    {"VBA-STOMP-004", "SensitiveCallInPCode", "Sensitive API Call in P-Code",
     "Dangerous system API or shell execution call is found in compiled P-code but hidden "
     "from source text.",
     "error", FindingKind::SensitiveCallInPcode},
    {"VBA-STOMP-005", "LineCountDiscrepancy", "Line Count Discrepancy",
     "Large divergence between source code line count and compiled P-code line count.",
     "warning", FindingKind::LineCountDiscrepancy},
    {"VBA-STOMP-006", "ProcedureMissingInPCode", "Procedure Missing in P-Code",
     "A procedure declared in source text is missing from the compiled P-code stream.", "note",
     FindingKind::ProcedureMissingInPcode},
    {"VBA-STOMP-007", "PerformanceCachePurged", "VBA Performance Cache Purged",
     "Compiled P-code performance cache has been wiped or omitted while source code "
     "procedures remain, indicating potential VBA Purging evasion.",
     "warning", FindingKind::PerformanceCachePurged},
    {"VBA-STOMP-008", "HiddenGuiModule", "Module Hidden from VBA GUI",
     "Module is present in dir stream and compiled for execution but omitted from PROJECT "
     "stream manifest, making it invisible in the Office VBA GUI (Evil Clippy technique).",
     "error", FindingKind::HiddenGuiModule},
    {"VBA-STOMP-009", "ProjectLockedOrUnviewable", "Project Locked or Unviewable",
     "VBA project contains protection/lock attributes (CMG/DPB/GC) making the macro "
     "unviewable or password-protected in the VBA IDE.",
     "note", FindingKind::ProjectLockedOrUnviewable},
    {"VBA-STOMP-010", "SourceCorruptedWithValidPCode",
     "Corrupted Source Container with Executable P-Code",
     "Module source code container failed decompression or is malformed while executable "
     "compiled P-code remains, indicating anti-analysis stomping evasion.",
     "error", FindingKind::SourceCorruptedWithValidPcode},
}};

// A linear search over the ten rules. A kind with no entry throws InternalError instead of writing
// an unknown ruleId.
const SarifRule& rule_of(FindingKind kind) {
  for (const SarifRule& rule : kRules) {
    if (rule.kind == kind) return rule;
  }
  throw InternalError("finding kind without a SARIF rule");
}

// Severity decides the level: Critical and High give "error", Medium gives "warning" and Low gives
// "note". Clean falls through to the rule's default, so a Clean LineCountDiscrepancy finding gets
// "warning".
std::string_view level_of(const StompingFinding& finding) {
  switch (finding.severity) {
    case StompingSeverity::Critical:
    case StompingSeverity::High:
      return "error";
    case StompingSeverity::Medium:
      return "warning";
    case StompingSeverity::Low:
      return "note";
    case StompingSeverity::Clean:
      break;
  }
  return rule_of(finding.kind).default_level;
}

// Each description and the default level are wrapped in the nested objects the SARIF schema uses,
// such as {"text": ...}.
void write_rule(JsonWriter& w, const SarifRule& rule) {
  w.object([&] {
    w.key("id").string(rule.id);
    w.key("name").string(rule.name);
    w.key("shortDescription").object([&] { w.key("text").string(rule.short_description); });
    w.key("fullDescription").object([&] { w.key("text").string(rule.full_description); });
    w.key("defaultConfiguration").object([&] { w.key("level").string(rule.default_level); });
  });
}

// `module_name` is null for a project finding.
void write_result(JsonWriter& w, const StompingFinding& finding, std::string_view file_uri,
                  const std::string* module_name) {
  // Every result has exactly one location. It pairs the analyzed file's URI with one logical
  // location, either the project or the module.
  w.object([&] {
    w.key("ruleId").string(rule_of(finding.kind).id);
    w.key("level").string(level_of(finding));
    w.key("message").object([&] { w.key("text").string(finding.description); });
    w.key("locations").array([&] {
      w.object([&] {
        w.key("physicalLocation").object([&] {
          w.key("artifactLocation").object([&] { w.key("uri").string(file_uri); });
        });
        w.key("logicalLocations").array([&] {
          w.object([&] {
            // Project findings name "PROJECT" with kind "project" instead of a module.
            if (module_name == nullptr) {
              w.key("name").string("PROJECT");
              w.key("kind").string("project");
            } else {
              w.key("name").string(*module_name);
              w.key("kind").string("module");
            }
          });
        });
      });
    });
  });
}

}  // namespace

// The writer appends into `out` as each nested lambda runs, so the log is complete once the outer
// object closes.
std::string write_sarif_report(const StompingReport& stomping, std::string_view file_uri) {
  std::string out;
  JsonWriter w(out);
  w.object([&] {
    w.key("$schema").string(kSarifSchemaUri);
    w.key("version").string("2.1.0");
    w.key("runs").array([&] {
      w.object([&] {
        w.key("tool").object([&] {
          w.key("driver").object([&] {
            w.key("name").string("vba-vantrel");
            w.key("version").string("0.1.0");
            w.key("informationUri").string(kToolInformationUri);
            // Rules are written in kRules order, which sorts them by id.
            w.key("rules").array_of(kRules, [&](const SarifRule& rule) { write_rule(w, rule); });
          });
        });
        // The single artifact uses the same URI as every result's artifactLocation.
        w.key("artifacts").array([&] {
          w.object([&] {
            w.key("location").object([&] { w.key("uri").string(file_uri); });
          });
        });
        w.key("results").array([&] {
          // Project findings come first, then each module's findings in module order and list
          // order.
          for (const StompingFinding& finding : stomping.project_findings) {
            write_result(w, finding, file_uri, nullptr);
          }
          for (const ModuleStompingReport& module : stomping.modules) {
            for (const StompingFinding& finding : module.findings) {
              write_result(w, finding, file_uri, &module.module_name);
            }
          }
        });
      });
    });
  });
  return out;
}
