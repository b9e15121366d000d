/*
 * Reads the package side of Office Open XML from an opened ZIP archive. It looks parts up by
 * normalised, case-folded name, parses relationships parts into OpcRelationship records, resolves
 * internal targets to part names and picks the VBA project relationship. Lookups either scan the
 * entries or go through a PackagePartIndex built once, and both report a name shared by two
 * entries as ambiguous instead of choosing one. Reading a relationships part runs
 * find_package_part, read_zip_entry, decode_source_text and the XML scan in that order, and any
 * failure becomes the returned Error. A separate direct path opens the archive itself, finds a
 * vbaProject.bin entry and extracts the project, dropping every error.
 */
#include "container/opc.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_set>

#include "base/identifier.h"
#include "container/opc_uris.h"
#include "container/source.h"
#include "container/xml.h"

namespace {

// True only when the element has a namespace and it equals the relationships namespace byte for
// byte, so an element in no namespace fails.
bool is_package_relationships_namespace(std::optional<std::string_view> ns) {
  return ns && *ns == kPackageRelationshipsNamespace;
}

// Gives the value of one hexadecimal digit in either case, or -1 for any other character, which
// the decoder reports as an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Letters, digits and - . _ ~ are the only bytes that percent_decode_target writes back as plain
// characters.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Bytes of the UTF-8 character that begins with `lead` (1 for a stray byte).
size_t utf8_length(unsigned char lead) {
  // Lead bytes F0 to F4 start four-byte sequences, E0 to EF three and C2 to DF two; ASCII,
  // continuation bytes, C0, C1 and F5 upward count as one.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Unreserved characters are unescaped; every other escape stays an escape
// with upper-case digits, so an escaped "/" stays inside its segment.
Result<std::string> percent_decode_target(std::string_view target) {
  std::string out;
  out.reserve(target.size());
  const size_t n = target.size();
  // i advances by one for a plain byte and by three for an escape; each escape yields one or three
  // bytes, so the output never outgrows the reserved input size.
  for (size_t i = 0; i < n;) {
    if (target[i] != '%') {
      out += target[i++];
      continue;
    }
    // Two more characters must follow (characters, not bytes).
    const size_t first = i + 1;
    // The character after the '%' is measured in UTF-8 bytes, so a multibyte character counts as
    // one: for 'a%\xC3\xA9', first is 2, the length is 2, and 4 >= 4 reports an incomplete escape
    // rather than an invalid one.
    if (first >= n || first + utf8_length(static_cast<unsigned char>(target[first])) >= n) {
      return Error{"incomplete percent escape in OPC relationship target"};
    }
    const int high = hex_value(target[first]);
    const int low = hex_value(target[first + 1]);
    if (high < 0 || low < 0) return Error{"invalid percent escape in OPC relationship target"};
    // Example: '%7e' gives 7*16+14 = 126, '~', which is unreserved and written plainly; '%2f'
    // gives 47, '/', which is re-emitted as '%2F' so it cannot split a segment.
    const unsigned char byte = static_cast<unsigned char>(high * 16 + low);
    if (is_unreserved(byte)) {
      out += char(byte);
    } else {
      static const char digits[] = "0123456789ABCDEF";
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
    i = first + 2;
  }
  return out;
}

// Splits on every '/' and keeps empty pieces: 'a//b' gives a, empty, b, so callers can reject
// empty segments. The views point into `path`, which must outlive them.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// Replaces only the first '{}'; a pattern without one comes back unchanged.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Building and lookup use the same key, so both agree on which names collide.
std::string part_name_key(std::string_view name) { return ascii_lowercase(normalize_part_name(name)); }

Error ambiguous_part_error(std::string_view part_name) {
  return Error{fill("ambiguous duplicate ZIP part name: {}", part_name)};
}

XmlScanSettings relationships_settings(uint64_t relationship_limit) {
  XmlScanSettings s;
  // Allows eight elements per permitted relationship, saturating instead of overflowing, but never
  // fewer than 64: a limit of 1 gives max(8, 64) = 64.
  s.element_budget = std::max<uint64_t>(saturating_mul(8, relationship_limit), 64);
  s.budget_message = "OPC relationships XML element limit exceeded";
  s.unterminated_cdata_message = "unterminated XML comment or processing instruction";
  s.declaration_message = "DTD and XML declarations are not supported in OPC relationships";
  s.closing_tag_at_root_message = "unexpected closing tag in OPC relationships XML";
  s.mismatched_closing_tag_message = "mismatched closing tag in OPC relationships XML";
  s.root_message = "invalid OPC relationships XML root or namespace";
  s.incomplete_message = "incomplete OPC relationships XML document";
  s.root_local_name = "Relationships";
  s.root_namespace = kPackageRelationshipsNamespace;
  s.root_namespace_strict = kPackageRelationshipsNamespace;
  return s;
}

// Where Office stores the VBA project part, tried in this order when the
// package relationships cannot be followed.
constexpr std::array<std::string_view, 4> kWellKnownProjectEntries = {
    "vbaProject.bin", "xl/vbaProject.bin", "word/vbaProject.bin", "ppt/vbaProject.bin"};

}  // namespace

// Keeps scanning after a match, so a second match anywhere turns the result into the ambiguity
// error; no match returns a null pointer as a success.
Result<const ZipEntry*> find_package_part(const std::vector<ZipEntry>& entries, std::string_view part_name) {
  const ZipEntry* found = nullptr;
  for (const ZipEntry& entry : entries) {
    if (!part_names_equal(entry.name, part_name)) continue;
    if (found) return ambiguous_part_error(part_name);
    found = &entry;
  }
  return found;
}

// The first entry with a key is kept and a later one only sets ambiguous. The pointers address
// elements of `entries`, which must not be resized or destroyed while the index is in use.
PackagePartIndex build_package_part_index(const std::vector<ZipEntry>& entries) {
  PackagePartIndex index;
  index.by_key.reserve(entries.size());
  for (const ZipEntry& entry : entries) {
    auto [slot, inserted] = index.by_key.try_emplace(part_name_key(entry.name));
    if (inserted) {
      slot->second.entry = &entry;
    } else {
      slot->second.ambiguous = true;
    }
  }
  return index;
}

// An absent key gives a successful null and an ambiguous one gives the same error text as
// find_package_part, so the two lookups are interchangeable.
Result<const ZipEntry*> find_indexed_package_part(const PackagePartIndex& index, std::string_view part_name) {
  auto slot = index.by_key.find(part_name_key(part_name));
  if (slot == index.by_key.end()) return static_cast<const ZipEntry*>(nullptr);
  if (slot->second.ambiguous) return ambiguous_part_error(part_name);
  return slot->second.entry;
}

Result<std::vector<OpcRelationship>> parse_relationships_xml(std::string_view text, uint64_t relationship_limit) {
  std::vector<OpcRelationship> relationships;
  // Holds each Id seen so that a repeat fails; Ids are compared exactly, so Ids that differ only
  // in case are both kept.
  std::unordered_set<std::string> ids;
  XmlScanHandlers handlers;
  handlers.text = [](std::string_view t, size_t) -> Status {
    if (!is_xml_whitespace_text(t)) return Error{"unexpected text in OPC relationships XML"};
    return ok_status();
  };
  handlers.trailing_text = [](std::string_view t, size_t) -> Status {
    if (!is_xml_whitespace_text(t)) return Error{"non-whitespace text outside OPC relationship elements"};
    return ok_status();
  };
  handlers.start = [&](const XmlStartElement& e) -> Status {
    // Only direct children of the root named Relationship are read; other elements, including
    // Relationship elements nested deeper, pass without checks.
    if (e.depth != 1 || e.local_name != "Relationship") return ok_status();
    if (!is_package_relationships_namespace(e.namespace_uri)) {
      return Error{"invalid OPC Relationship element namespace"};
    }
    // The count is checked before the attributes, so at limit 1 a second Relationship fails here
    // whatever it contains.
    if (relationships.size() >= relationship_limit) return Error{"OPC relationship count exceeds configured limit"};
    OpcRelationship r;
    auto id = find_xml_attribute(e.attributes, "Id");
    if (!id) return Error{"OPC Relationship element has no Id attribute"};
    if (!ids.insert(*id).second) return Error{"duplicate relationship Id in OPC relationships part"};
    auto type = find_xml_attribute(e.attributes, "Type");
    if (!type) return Error{"OPC Relationship element has no Type attribute"};
    auto target = find_xml_attribute(e.attributes, "Target");
    if (!target) return Error{"OPC Relationship element has no Target attribute"};
    auto mode = find_xml_attribute(e.attributes, "TargetMode");
    // TargetMode is compared without case, so 'EXTERNAL' is external and 'Internal' is internal; a
    // missing attribute also means internal, and any other value fails.
    if (mode && ascii_iequals(*mode, "external")) {
      r.external = true;
    } else if (mode && !ascii_iequals(*mode, "internal")) {
      return Error{"invalid OPC Relationship TargetMode"};
    }
    r.id = std::move(*id);
    r.type = std::move(*type);
    r.target = std::move(*target);
    relationships.push_back(std::move(r));
    return ok_status();
  };
  Status scanned = scan_part_xml(text, relationships_settings(relationship_limit), handlers);
  if (!scanned) return Error{scanned.error()};
  return relationships;
}

Result<std::vector<OpcRelationship>> read_relationships_part(const ZipArchive& archive, std::string_view name,
                                                             uint64_t relationship_limit) {
  auto part = find_package_part(archive.entries, name);
  if (!part) return Error{part.error()};
  // An ambiguous name returns the lookup's error; a missing part is an error here, not a null
  // result.
  if (!part.value()) return Error{fill("missing OPC relationships part: {}", name)};
  auto bytes = read_zip_entry(archive, *part.value());
  if (!bytes) return Error{bytes.error()};
  // A failed decoding becomes its own message and no XML scan is run.
  SourceDecodeResult text = decode_source_text(bytes.value(), false, 0);
  if (const auto* error = std::get_if<SourceDecodeError>(&text)) return Error{source_decode_error_message(*error)};
  return parse_relationships_xml(std::get<std::string>(text), relationship_limit);
}

// Rejects forms that cannot be a plain path, percent-decodes the target, then walks its segments
// onto the base folder; the joined result has no leading slash.
Result<std::string> resolve_relationship_target(std::optional<std::string_view> source, std::string_view target) {
  if (target.empty() || target.find_first_of("#?\\") != std::string_view::npos || target.starts_with("//")) {
    return Error{"invalid internal OPC relationship target URI"};
  }
  auto decoded_result = percent_decode_target(target);
  if (!decoded_result) return Error{decoded_result.error()};
  std::string_view decoded = decoded_result.value();
  // A colon in the first segment marks a scheme or drive such as 'http:' or 'c:'. This runs after
  // decoding, where an escaped colon is still '%3A' and passes.
  if (decoded.substr(0, decoded.find('/')).find(':') != std::string_view::npos) {
    return Error{"internal OPC relationship target cannot be an absolute URI"};
  }

  // Declared outside the branch because the segment views point into it and must stay valid until
  // the result is joined.
  std::string source_name;
  std::vector<std::string_view> segments;
  // The base is the source's folder, its normalised name without the last segment. A root-level
  // source such as 'workbook.xml' leaves it empty, as do no source or a target that begins with
  // '/'.
  if (source && !decoded.starts_with('/')) {
    source_name = normalize_part_name(*source);
    if (source_name.find('/') != std::string::npos) {
      segments = split_path(source_name);
      segments.pop_back();
    }
  }
  size_t start = 0;
  while (start < decoded.size() && decoded[start] == '/') ++start;
  // Example: source 'xl/workbook.xml' and target '../docProps/app.xml' give base [xl]; '..'
  // empties it, and the result joins to 'docProps/app.xml'. A further '..' on the empty base
  // fails.
  for (std::string_view segment : split_path(decoded.substr(start))) {
    if (segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return Error{"OPC relationship target escapes the package root"};
      segments.pop_back();
    } else if (segment.empty()) {
      return Error{"OPC relationship target contains an empty path segment"};
    } else {
      segments.push_back(segment);
    }
  }
  if (segments.empty()) return Error{"OPC relationship target resolves to the package root"};
  std::string result;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) result += '/';
    result.append(segments[i]);
  }
  return result;
}

// Puts '_rels/' before the last segment and '.rels' after it, so root-level 'workbook.xml' gives
// '_rels/workbook.xml.rels'; an empty name or one ending in '/' fails.
Result<std::string> relationships_part_name(std::string_view source) {
  std::string name = normalize_part_name(source);
  if (name.empty() || name.back() == '/') return Error{fill("invalid OPC source part name: {}", source)};
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return "_rels/" + name + ".rels";
  return name.substr(0, slash) + "/_rels/" + name.substr(slash + 1) + ".rels";
}

// Compares the type exactly and ignores the external flag; finding none or more than one is an
// error, never a choice.
Result<OpcRelationship> select_vba_project_relationship(const std::vector<OpcRelationship>& relationships) {
  const OpcRelationship* found = nullptr;
  for (const OpcRelationship& r : relationships) {
    if (r.type != kVbaProjectRelationshipType) continue;
    if (found) return Error{"multiple workbook VBA project relationships"};
    found = &r;
  }
  if (!found) return Error{"missing workbook VBA project relationship"};
  return *found;
}

uint64_t package_relationship_limit(const ContainerLimits& limits) {
  // A limit of 0 would reject every relationship, so it is raised to 1.
  return std::max<uint64_t>(limits.max_entry_count, 1);
}

// Tries the fixed names first, in list order, with find_zip_entry; otherwise the first entry in
// archive order whose lower-cased name ends in 'vbaproject.bin' wins.
const ZipEntry* find_project_entry(const std::vector<ZipEntry>& entries) {
  for (std::string_view name : kWellKnownProjectEntries) {
    if (const ZipEntry* entry = find_zip_entry(entries, name)) return entry;
  }
  for (const ZipEntry& entry : entries) {
    if (ascii_lowercase(entry.name).ends_with("vbaproject.bin")) return &entry;
  }
  return nullptr;
}

std::optional<ExtractedProject> extract_project_entry_directly(std::span<const uint8_t> bytes,
                                                               const ContainerLimits& limits,
                                                               std::string& entry_name,
                                                               size_t& same_named) {
  // Every failure returns nothing. The outputs are written only after extraction succeeds, so on
  // failure they keep what the caller held.
  Result<ZipArchive> archive = open_zip_archive(bytes, limits);
  if (!archive) return std::nullopt;
  const ZipEntry* entry = find_project_entry(archive.value().entries);
  if (entry == nullptr) return std::nullopt;
  Result<std::vector<uint8_t>> data = read_zip_entry(archive.value(), *entry);
  if (!data) return std::nullopt;
  Result<ExtractedProject> project = extract_vba_project_from_cfb(data.value(), limits);
  if (!project) return std::nullopt;
  // entry_name is set before the count because the loop compares against it; the count includes
  // the entry itself, so a unique name gives 1.
  entry_name = entry->name;
  same_named = 0;
  for (const ZipEntry& other : archive.value().entries) {
    if (part_names_equal(other.name, entry_name)) ++same_named;
  }
  return project.take();
}
