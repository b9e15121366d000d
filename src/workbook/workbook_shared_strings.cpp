// The shared string table: the plain text of every string item (its own t
// element or the t elements of its rich-text runs), phonetic runs and
// formatting left out.

#include "container/opc_uris.h"
#include "workbook/workbook.h"

namespace {

// Allows 64 elements per permitted cell plus 65,536. The arithmetic saturates, so a huge cell
// limit cannot wrap; a limit of 1 allows 65,600 elements.
XmlScanSettings shared_strings_settings(uint64_t max_workbook_cells) {
  XmlScanSettings s;
  s.element_budget = saturating_add(saturating_mul(64, max_workbook_cells), 65'536);
  s.budget_message = "shared string table XML element limit exceeded";
  s.unterminated_cdata_message = "unterminated shared-string CDATA section";
  s.declaration_message = "DTD and XML declarations are not supported in shared strings";
  s.closing_tag_at_root_message = "mismatched closing tag in shared string table";
  s.mismatched_closing_tag_message = "mismatched closing tag in shared string table";
  s.root_message = "invalid SpreadsheetML shared string table root or namespace";
  s.incomplete_message = "incomplete SpreadsheetML shared string table XML";
  s.root_local_name = "sst";
  s.root_namespace = kSpreadsheetMlNamespace;
  s.root_namespace_strict = kSpreadsheetMlNamespaceStrict;
  return s;
}

// The t element being read and the depth it opened at.
struct TextCaptureState {
  std::string text;
  size_t depth = 0;
};

}  // namespace

Result<SharedStringTable> parse_shared_strings(std::string_view text, uint64_t max_workbook_cells) {
  SharedStringTable table;
  // The si being built; it is empty outside a counted top-level si, which keeps t elements
  // elsewhere from being captured.
  std::optional<std::string> item;
  std::optional<TextCaptureState> capture;
  // Set once the item limit is reached. The scan reads it through handlers.stop and ends without
  // looking at the rest, so malformed XML after that point is not reported.
  bool stop = false;

  // Character data goes to the open capture, decoded; elsewhere it is the
  // scan's.
  auto character_data = [&](std::string_view raw, size_t depth, std::string_view outside_message) -> Status {
    // Text outside any t is not collected; whitespace_outside_root judges it, using the given
    // message.
    if (!capture) return whitespace_outside_root(raw, depth, outside_message);
    auto decoded = decode_xml_text(raw);
    if (!decoded) return Error{decoded.error()};
    capture->text += decoded.value();
    return ok_status();
  };

  XmlScanHandlers handlers;
  handlers.text = [&](std::string_view t, size_t depth) {
    return character_data(t, depth, "unexpected text outside shared string table root");
  };
  handlers.trailing_text = [&](std::string_view t, size_t depth) {
    return character_data(t, depth, "non-whitespace text outside shared string table root");
  };
  handlers.cdata = [&](std::string_view content, size_t) {
    // CDATA goes in raw, with no reference decoding, so &amp; inside it stays as written.
    if (capture) capture->text += content;
    return ok_status();
  };
  handlers.start = [&](const XmlStartElement& e) -> Status {
    // Elements in other namespaces are skipped, so an si there never opens an item and its t is
    // never captured.
    if (!is_spreadsheetml_namespace(e.namespace_uri)) return ok_status();
    if (e.depth == 1 && e.local_name == "si") {
      // The limit is checked before an item opens: with a limit of 0 the table stays empty and is
      // marked truncated.
      if (table.strings.size() >= max_workbook_cells) {
        table.truncated = true;
        stop = true;
        return ok_status();
      }
      item.emplace();
      // A self-closing si is stored at once as an empty string, and item is cleared so no later
      // end event can store it again.
      if (e.self_closing) {
        table.strings.push_back(std::move(*item));
        item.reset();
      }
    } else if (e.depth >= 2 && e.local_name == "t" && item && !e.self_closing &&
               (e.parent_local_name == "si" || e.parent_local_name == "r")) {
      // Only a t directly under si or a run r, and not self-closing, opens a capture, which leaves
      // phonetic runs out.
      capture = TextCaptureState{{}, e.depth};
    }
    return ok_status();
  };
  handlers.end = [&](const XmlEndElement& e) -> Status {
    if (e.local_name == "t" && capture) {
      // Successive t elements of one item, plain or in runs, are concatenated.
      if (item && e.depth == capture->depth) *item += capture->text;
      capture.reset();
    } else if (e.local_name == "si" && item) {
      if (e.depth == 1) table.strings.push_back(std::move(*item));
      item.reset();
    }
    return ok_status();
  };
  handlers.stop = &stop;

  Status scanned = scan_part_xml(text, shared_strings_settings(max_workbook_cells), handlers);
  if (!scanned) return Error{scanned.error()};
  return table;
}
