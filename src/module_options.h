#pragma once
// A module's Option statements and DefType rules as the analysis driver reads
// them from the module's own lines. Later phases read the options (Option
// Explicit, Compare, Base, Private Module) and type undeclared or untyped
// names by their initial letter through the implicit type rules.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct ModuleOptions {
  bool option_explicit = false;        // printed as "explicit"
  std::string compare_mode = "Binary";  // "Binary", "Text" or "Database"
  bool compare_explicit = false;       // an Option Compare line was taken
  bool compare_valid = true;           // false when the compare mode is in doubt
  uint8_t array_base = 0;              // 0 or 1
  bool array_base_explicit = false;    // an Option Base line was taken
  bool array_base_valid = true;        // false when the array base is in doubt
  bool private_module = false;
};

struct ImplicitTypeRules {
  bool valid = true;                    // every DefType line was accepted
  std::optional<std::string> universal;  // the type of a line written A-Z
  std::map<char, std::string> by_initial;  // 'A' to 'Z' to a type text
};
