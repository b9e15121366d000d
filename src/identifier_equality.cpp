/*
 * Compares two identifiers after stripping their trailing type declaration characters, using
 * ascii_iequals when both are ASCII and identifier_key otherwise.
 */
#include "identifier_equality.h"

#include "identifier.h"

namespace {

std::string_view without_type_characters(std::string_view name) {
  while (!name.empty() && is_type_declaration_character(name.back())) name.remove_suffix(1);
  return name;
}

}  // namespace

bool identifier_keys_equal(std::string_view a, std::string_view b) {
  const std::string_view left = without_type_characters(a);
  const std::string_view right = without_type_characters(b);
  if (is_ascii_text(left) && is_ascii_text(right)) return ascii_iequals(left, right);
  return identifier_key(left) == identifier_key(right);
}
