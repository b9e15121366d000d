#pragma once
// The conversions of the module's input arguments: `data` to an owned byte
// buffer and `sources` to source units.

#include <string>
#include <vector>

#include "base/options.h"
#include "python/binding.h"

// Converts `data` (bytes, bytearray, a sequence of integers 0 to 255, or a
// path given as a str or path-like object) to its bytes. Returns false with
// ValueError or OSError set when it fits no form or the file cannot be read.
bool read_input_bytes(PyObject* data, std::string* out);

// Converts `sources`, a sequence of (unit name, source text) tuples of str,
// to source units in iteration order. Returns false with the error set.
bool convert_sources(PyObject* sources, std::vector<SourceUnit>* out);
