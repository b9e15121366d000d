#pragma once
// Writes small SpreadsheetML packages for the unit tests: relationships
// parts, a workbook part, sheet parts and the ZIP around them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/opc_uris.h"
#include "testing/zip_test_support.h"

namespace test_workbook {

inline const std::string kMain(kSpreadsheetMlNamespace);
inline const std::string kRelationshipsNs(kOfficeRelationshipsNamespace);
inline const std::string kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline const std::string kSharedStringsType(kSharedStringsRelationshipType);
inline const std::string kTableType(kTableRelationshipType);

inline std::string rels(std::string_view body, std::string_view ns = kPackageRelationshipsNamespace) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Relationships xmlns=\"" +
         std::string(ns) + "\">" + std::string(body) + "</Relationships>";
}

inline std::string relationship(std::string_view id, std::string_view type, std::string_view target,
                                std::string_view extra = "") {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
         std::string(target) + "\"" + std::string(extra) + "/>";
}

// A workbook part in the transitional namespace with r bound to the
// relationships namespace.
inline std::string workbook_xml(std::string_view body) {
  return "<workbook xmlns='" + kMain + "' xmlns:r='" + kRelationshipsNs + "'>" + std::string(body) + "</workbook>";
}

// <sheet name=.. sheetId=.. r:id=../>
inline std::string sheet_element(std::string_view name, std::string_view id, std::string_view extra = "") {
  return "<sheet name='" + std::string(name) + "' sheetId='1' r:id='" + std::string(id) + "'" +
         std::string(extra) + "/>";
}

// A worksheet part: `sheet_data` inside sheetData, `after` behind it.
inline std::string worksheet_xml(std::string_view sheet_data, std::string_view after = "",
                                 std::string_view before = "") {
  return "<worksheet xmlns='" + kMain + "' xmlns:r='" + kRelationshipsNs + "'>" + std::string(before) +
         "<sheetData>" + std::string(sheet_data) + "</sheetData>" + std::string(after) + "</worksheet>";
}

// Parts by name, stored in the archive in the order added.
struct Package {
  std::vector<std::pair<std::string, std::string>> parts;

  Package& add(std::string name, std::string text) {
    parts.emplace_back(std::move(name), std::move(text));
    return *this;
  }
  std::vector<uint8_t> bytes() const {
    std::vector<TestZipEntry> entries;
    for (const auto& [name, text] : parts) entries.push_back(stored_test_entry(name, test_bytes(text)));
    return write_test_zip(entries);
  }
};

}  // namespace test_workbook
