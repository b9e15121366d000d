#pragma once
// The one routine that writes text into the documents as a JSON string.

#include <string>
#include <string_view>

// Appends `text` to `out` as a quoted JSON string literal.
void write_json_string(std::string& out, std::string_view text);
