#pragma once
// The published identifiers of Office Open XML that the package readers
// compare byte for byte: namespaces and relationship types of ECMA-376
// (Part 1 and Part 2, Open Packaging Conventions), each in its transitional
// and its strict form where the standard has both, and the Office 2006
// relationship type of the VBA project part.

#include <string_view>

// Relationships parts ("_rels/*.rels"). The Open Packaging Conventions use
// this one namespace in transitional and strict packages alike.
inline constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// The package's relationship to its main document part.
inline constexpr std::string_view kOfficeDocumentRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kOfficeDocumentRelationshipTypeStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// The namespace of relationship-id attributes (r:id) inside document parts.
inline constexpr std::string_view kOfficeRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kOfficeRelationshipsNamespaceStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The SpreadsheetML main namespace.
inline constexpr std::string_view kSpreadsheetMlNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kSpreadsheetMlNamespaceStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// Excel's own main namespace, in which the root of an Excel 4.0 macro sheet
// part (xm:macrosheet) stands; its children are SpreadsheetML.
inline constexpr std::string_view kExcelMainNamespace = "http://schemas.microsoft.com/office/excel/2006/main";

// The main document part's relationship to its VBA project part.
inline constexpr std::string_view kVbaProjectRelationshipType =
    "http://schemas.microsoft.com/office/2006/relationships/vbaProject";

// A workbook part's relationship to its shared string table part.
inline constexpr std::string_view kSharedStringsRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view kSharedStringsRelationshipTypeStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/sharedStrings";

// A worksheet part's relationship to one of its table parts.
inline constexpr std::string_view kTableRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";
inline constexpr std::string_view kTableRelationshipTypeStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/table";
