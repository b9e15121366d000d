/*
 * Gathers append_json_string's pieces into a std::string.
 */
#include "report/json.h"

void write_json_string(std::string& out, std::string_view text) {
  append_json_string(text, [&out](std::string_view piece) { out += piece; });
}
