#include "python/arguments.h"

#include <algorithm>
#include <cstdint>

#include "report/documents.h"

namespace {

// The most bytes worth taking from any input: one beyond the container limit,
// so that an oversized input is still refused as oversized while a device, a
// pipe or a sequence that never ends cannot exhaust memory.
uint64_t input_byte_cap() {
  const uint64_t limit = ContainerLimits{}.max_input_bytes;
  return limit < UINT64_MAX ? limit + 1 : limit;
}

size_t capacity_hint(PyObject* object, uint64_t cap) {
  Py_ssize_t size = PyObject_Size(object);
  if (size < 0) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), cap));
}

// A sequence of small integers taken as bytes. Returns false when an item is
// not an integer in 0..255 or the iteration fails (the error, if any, is left
// for the caller to discard).
bool read_small_integers(PyObject* sequence, std::string* out) {
  const uint64_t cap = input_byte_cap();
  out->clear();
  out->reserve(capacity_hint(sequence, cap));
  PyRef iterator(PyObject_GetIter(sequence));
  if (!iterator) return false;
  while (out->size() < cap) {
    PyRef item(PyIter_Next(iterator.get()));
    if (!item) break;
    const long value = PyLong_AsLong(item.get());
    if (value < 0 || value > 255) return false;
    out->push_back(static_cast<char>(value));
  }
  return !PyErr_Occurred();
}

bool read_path(PyObject* path, std::string* out) {
  PyRef encoded(PyUnicode_EncodeFSDefault(path));
  if (!encoded) return false;
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &bytes, &size) < 0) return false;
  Result<std::string> read =
      read_input_file(std::string_view(bytes, static_cast<size_t>(size)),
                      ContainerLimits{}.max_input_bytes);
  if (!read) {
    PyErr_Format(PyExc_OSError, "failed to read file '%U': %s", path, read.error().c_str());
    return false;
  }
  *out = read.take();
  return true;
}

}  // namespace

bool read_input_bytes(PyObject* data, std::string* out) {
  if (PyBytes_Check(data)) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data, &bytes, &size) < 0) return false;
    out->assign(bytes, static_cast<size_t>(size));
    return true;
  }
  if (PyByteArray_Check(data)) {
    out->assign(PyByteArray_AsString(data), static_cast<size_t>(PyByteArray_Size(data)));
    return true;
  }
  if (!PyUnicode_Check(data) && PySequence_Check(data)) {
    if (read_small_integers(data, out)) return true;
    PyErr_Clear();
    out->clear();
  }
  PyRef path(PyOS_FSPath(data));
  if (path && PyUnicode_Check(path.get())) return read_path(path.get(), out);
  PyErr_Clear();
  PyErr_SetString(PyExc_ValueError, "expected bytes, bytearray, or path string/PathLike as input");
  return false;
}

bool convert_sources(PyObject* sources, std::vector<SourceUnit>* out) {
  out->clear();
  if (PyUnicode_Check(sources)) {
    PyErr_SetString(PyExc_TypeError,
                    "a str is not taken as a sequence of (name, text) tuples");
    return false;
  }
  if (!PySequence_Check(sources)) {
    raise_not_instance(sources, "Sequence");
    return false;
  }
  // More units than the module limit are refused by the driver, so one unit
  // beyond it is all that is worth taking: neither the hint nor a sequence
  // that never ends can make the list grow past that.
  const size_t max_units = static_cast<size_t>(ContainerLimits{}.max_modules + 1);
  out->reserve(capacity_hint(sources, max_units));
  const uint64_t max_text_bytes = ContainerLimits{}.max_input_bytes;
  uint64_t copied_text_bytes = 0;
  PyRef iterator(PyObject_GetIter(sources));
  if (!iterator) return false;
  while (out->size() < max_units) {
    PyRef item(PyIter_Next(iterator.get()));
    if (!item) break;
    if (!PyTuple_Check(item.get())) {
      raise_not_instance(item.get(), "tuple");
      return false;
    }
    const Py_ssize_t length = PyTuple_Size(item.get());
    if (length < 0) return false;
    if (length != 2) {
      PyErr_Format(PyExc_ValueError, "expected tuple of length %zd, but got tuple of length %zd",
                   static_cast<Py_ssize_t>(2), length);
      return false;
    }
    SourceUnit unit;
    if (!convert_str(PyTuple_GetItem(item.get(), 0), &unit.name)) return false;
    PyObject* text = PyTuple_GetItem(item.get(), 1);
    if (copied_text_bytes <= max_text_bytes) {
      if (!convert_str(text, &unit.text)) return false;
      copied_text_bytes += unit.text.size();
    } else {
      // The driver refuses the call at the latest at the unit that took the
      // texts past the size limit, so later texts are checked but never
      // copied: one huge str repeated thousands of times costs one copy.
      std::string_view ignored;
      if (!str_utf8_view(text, &ignored)) return false;
    }
    out->push_back(std::move(unit));
  }
  return !PyErr_Occurred();
}
