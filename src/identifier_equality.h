#pragma once
// Comparing names by identifier_key without building the keys.

#include <string_view>

// Whether identifier_key(a) == identifier_key(b). Two ASCII names are
// compared in place (type-declaration characters dropped, A to Z case
// ignored); a name with other bytes is compared through its key.
bool identifier_keys_equal(std::string_view a, std::string_view b);
