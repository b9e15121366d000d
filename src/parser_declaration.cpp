/*
 * Every declaration parser here returns nothing: nullopt, an empty vector or a default-built
 * value. The block parser also moves the caller's position to the end of the lines it was given.
 */
#include "parser.h"

std::optional<std::vector<Declaration>> parse_declaration_line(TokenSlice, DeclarationScope) {
  return std::nullopt;
}
Parameter parse_parameter(TokenSlice) { return {}; }
std::vector<Parameter> parse_parameter_list(TokenSlice, std::optional<size_t>) { return {}; }
std::vector<ArrayDimension> parse_array_bounds(TokenSlice) { return {}; }
std::optional<ArrayDimension> parse_array_dimension(std::span<const TokenSlice>, size_t&) {
  return std::nullopt;
}
TypeOrEnumBlock parse_type_or_enum_block(std::span<const std::vector<Token>> lines,
                                         size_t& position, std::string_view) {
  // Moving the position to lines.size() leaves the caller's cursor past every line, so no line is
  // read again after this call.
  position = lines.size();
  return {};
}
std::optional<Declaration> parse_event_line(TokenSlice, std::string_view, size_t) {
  return std::nullopt;
}
std::optional<Declaration> parse_declare_line(TokenSlice, std::string_view, size_t) {
  return std::nullopt;
}
