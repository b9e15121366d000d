#pragma once
// The thin binding layer over the CPython stable API that the module's
// functions are written with: owned references, argument extraction with the
// interpreter's TypeError wording, the small conversions, and the guard that
// keeps C++ exceptions from crossing into the interpreter.

#define PY_SSIZE_T_CLEAN
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#include <Python.h>

#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>

// One owned reference, released when the owner goes.
class PyRef {
 public:
  PyRef() = default;
  explicit PyRef(PyObject* owned) : object_(owned) {}
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : object_(other.release()) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  void reset(PyObject* owned = nullptr) {
    PyObject* old = object_;
    object_ = owned;
    Py_XDECREF(old);
  }

 private:
  PyObject* object_ = nullptr;
};

// The parameters of a function taking positional and keyword arguments; every
// parameter may be passed either way, the first `required` must be passed.
struct FunctionSignature {
  const char* name;
  std::span<const char* const> parameters;
  size_t required;
};

// Distributes fast-call arguments over the parameters: `values` (one slot per
// parameter) receives borrowed references, null for an absent optional one.
// Returns false with TypeError set when the call does not fit the signature.
bool parse_arguments(const FunctionSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, std::span<PyObject*> values);

// Adds the note "while processing '{parameter}'" to the exception being raised,
// leaving its type and message as they are.
void add_parameter_note(const char* parameter);

// TypeError "'{type name}' object is not an instance of '{expected}'".
void raise_not_instance(PyObject* object, const char* expected);

// A Python bool (only) to a boolean; false with TypeError set otherwise.
bool convert_bool(PyObject* object, bool* out);

// A str (or subclass) to its UTF-8 text; false with the error set when it is
// no str or cannot be encoded (a lone surrogate).
bool convert_str(PyObject* object, std::string* out);
// The UTF-8 text of a str, valid while the str lives; the same errors as
// convert_str.
bool str_utf8_view(PyObject* object, std::string_view* out);

// The exception `type` with a UTF-8 message (invalid bytes replaced).
void raise_text(PyObject* type, std::string_view message);

// UTF-8 text to a new str, or null with the decoding error set.
PyObject* str_from_text(std::string_view text);

// The process-wide exception type for internal failures, derived from
// BaseException so that `except Exception` does not swallow a broken
// invariant. Made once; returns a borrowed reference, or null with the error
// set when it cannot be made.
PyObject* panic_exception_type();

// Raises the panic exception carrying `description`. Without the type (which
// module initialisation makes before any function can run) the process ends
// with "uncaught panic at ffi boundary".
void raise_panic(const char* description);

// Runs the body of a call so that no C++ exception leaves it: memory
// exhaustion becomes MemoryError and any other failure the panic exception.
// A Python error that the body raised and returned null for is left in place.
template <class Body>
PyObject* run_guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& failure) {
    raise_panic(failure.what());
  } catch (...) {
    raise_panic("internal failure of unknown kind");
  }
  return nullptr;
}
