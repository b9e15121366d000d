#pragma once
// Which lines of a unit may compile together when conditional compilation
// could not decide some conditions. A condition stays undecided because it
// names constants that nothing defines here (VBA7, Win64, Mac: the host
// platform's). Each variant gives True or False to each of those names, and
// a line belongs to the variants whose compilation keeps it. Two lines that
// share no variant never compile together: «#If VBA7 Then / Declare PtrSafe
// Sub F ... / #Else / Declare Sub F ... / #End If» declares F once on every
// platform, and so does «#If Mac Then / Sub Sleep ... / #End If» after a
// Windows-only Declare Sleep.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// At most this many names are varied (16 variants); the others stay undecided
// and keep every alternative of their blocks in every variant.
inline constexpr size_t kMaxVariedCompileNames = 4;

// One bit per variant.
using VariantMask = uint16_t;
inline constexpr VariantMask kEveryVariant = 0xFFFF;

struct CompileVariants {
  // Per line, from line 1 at index 1: the variants that keep the line.
  // Empty when conditional compilation decided every condition; a line past
  // the end is kept in every variant.
  std::vector<VariantMask> line_masks;
};

// The variants that keep line `line`.
inline VariantMask line_variants(const CompileVariants& variants, uint32_t line) {
  return line < variants.line_masks.size() ? variants.line_masks[line] : kEveryVariant;
}

// Whether two lines may compile together: some variant keeps both.
inline bool may_compile_together(const CompileVariants& variants, uint32_t a, uint32_t b) {
  return (line_variants(variants, a) & line_variants(variants, b)) != 0;
}

// Whether some conditional-compilation condition of the module at
// `module_position` stayed undecided, from the per-unit front end's flags
// (one per module, in module order): its code may not be the code that runs.
inline bool conditional_compile_unknown(std::span<const uint8_t> compile_unknown_flags,
                                        size_t module_position) {
  return module_position < compile_unknown_flags.size() &&
         compile_unknown_flags[module_position] != 0;
}
