#pragma once
// The work behind the module's four working functions, free of Python: the
// binding layer converts the arguments, calls one of these and turns the text
// or the error text into a str or an exception ("analysis failed: ",
// "inspection failed: "). Each entry builds its own default options.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/options.h"
#include "base/result.h"
#include "report/json_writer.h"

// The analysis JSON document for source text (host profile "unknown").
Result<std::string> analyze_sources_document(const std::vector<SourceUnit>& units,
                                             bool include_source);
// The same text as the binding takes it: a long document stays in the
// mapping it was written to, the analysis already released.
Result<DocumentText> analyze_sources_text(const std::vector<SourceUnit>& units,
                                          bool include_source);

// The inspection JSON document, the SARIF log and the Markdown report of the
// bytes of an Office file (host profile "excel").
Result<std::string> inspect_json_document(std::string_view bytes, bool include_source);
Result<std::string> inspect_sarif_document(std::string_view bytes, std::string_view file_uri);
Result<std::string> inspect_markdown_document(std::string_view bytes);
// The inspection JSON document as the binding takes it, like
// analyze_sources_text.
Result<DocumentText> inspect_json_text(std::string_view bytes, bool include_source);

// Reads the file at `path` from its start, at most `max_bytes` + 1 bytes, so
// that an oversized input is still seen to be oversized while a device or a
// pipe that never ends cannot exhaust memory. Opening does not wait for the
// writer of a FIFO. The error text is the system's description of the failure
// (strerror), without the path.
Result<std::string> read_input_file(std::string_view path, uint64_t max_bytes);
