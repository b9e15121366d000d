/*
 * Turns fast-call arguments into one slot per parameter and raises errors in the interpreter's own
 * wording, alongside small str and bool conversions and the process-wide panic exception.
 * parse_arguments fills the slots in three passes: positional arguments, then keywords, then a
 * check of the required ones. raise_not_instance and raise_text are the common ways errors get
 * set. The panic type lives in one file-level pointer that panic_exception_type creates;
 * raise_panic depends on it having been created already.
 */
#include "python/binding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": how the interpreter lists the
// names of missing arguments.
std::string quoted_name_list(const std::vector<const char*>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      // The comma is written only when there are three or more names, which puts a serial comma
      // before "and". With two names, only " and " separates them.
      if (names.size() > 2) text += ",";
      text += " ";
      if (i + 1 == names.size()) text += "and ";
    }
    text += "'";
    text += names[i];
    text += "'";
  }
  return text;
}

void raise_too_many_positional(const FunctionSignature& signature, Py_ssize_t nargs) {
  const char* verb = nargs == 1 ? "was" : "were";
  const size_t total = signature.parameters.size();
  // With optional parameters the message gives a range. For example, required 1 of 2 with nargs 3
  // gives "takes from 1 to 2 positional arguments but 3 were given".
  if (signature.required < total) {
    PyErr_Format(PyExc_TypeError, "%s() takes from %zu to %zu positional arguments but %zd %s given",
                 signature.name, signature.required, total, nargs, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s() takes %zu positional arguments but %zd %s given",
                 signature.name, total, nargs, verb);
  }
}

// Set once by panic_exception_type and never released, so the borrowed reference it hands out
// stays valid.
PyObject* g_panic_exception = nullptr;

}  // namespace

bool parse_arguments(const FunctionSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, std::span<PyObject*> values) {
  const size_t count = signature.parameters.size();
  // Clearing first makes null mean "not passed" for every slot. `values` must have at least one
  // slot per parameter, because slots are indexed by parameter position.
  for (PyObject*& value : values) value = nullptr;
  if (nargs < 0 || static_cast<size_t>(nargs) > count) {
    raise_too_many_positional(signature, nargs);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) values[i] = args[i];

  // Under the vectorcall convention, kwnames is null when the call has no keyword arguments.
  const Py_ssize_t keyword_count = kwnames ? PyTuple_Size(kwnames) : 0;
  if (keyword_count < 0) return false;
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* keyword = PyTuple_GetItem(kwnames, k);
    if (!keyword) return false;
    // `count` serves as the "no such parameter" marker.
    size_t index = count;
    for (size_t p = 0; p < count; ++p) {
      if (PyUnicode_CompareWithASCIIString(keyword, signature.parameters[p]) == 0) {
        index = p;
        break;
      }
    }
    if (index == count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                   signature.name, keyword);
      return false;
    }
    // A filled slot means the parameter was already given, either positionally or by an earlier
    // keyword.
    if (values[index]) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", signature.name,
                   signature.parameters[index]);
      return false;
    }
    // Keyword values follow the positional ones in `args`, in the same order as `kwnames`.
    values[index] = args[nargs + k];
  }

  std::vector<const char*> missing;
  // Only the leading `required` parameters are checked, so required parameters must come first in
  // the signature.
  for (size_t p = 0; p < signature.required; ++p) {
    if (!values[p]) missing.push_back(signature.parameters[p]);
  }
  if (!missing.empty()) {
    const std::string names = quoted_name_list(missing);
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                 signature.name, missing.size(), missing.size() == 1 ? "" : "s", names.c_str());
    return false;
  }
  return true;
}

void add_parameter_note(const char* parameter) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Fetch takes ownership of the three references and Restore hands them back. Normalising makes
  // `value` an exception instance so that add_note can be called on it.
  PyErr_Fetch(&type, &value, &traceback);
  if (!type) return;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value && traceback) PyException_SetTraceback(value, traceback);
  if (value) {
    PyRef note(PyUnicode_FromFormat("while processing '%s'", parameter));
    PyRef added(note ? PyObject_CallMethod(value, "add_note", "O", note.get()) : nullptr);
    // A note that cannot be added must not replace the error it was for.
    if (!added) PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}

void raise_not_instance(PyObject* object, const char* expected) {
  PyRef type_name(PyType_GetName(Py_TYPE(object)));
  // If the type name cannot be read, the error from that lookup is left set instead.
  if (!type_name) return;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", type_name.get(),
               expected);
}

bool convert_bool(PyObject* object, bool* out) {
  if (!PyBool_Check(object)) {
    raise_not_instance(object, "bool");
    return false;
  }
  *out = Py_IsTrue(object);
  return true;
}

bool str_utf8_view(PyObject* object, std::string_view* out) {
  if (!PyUnicode_Check(object)) {
    raise_not_instance(object, "str");
    return false;
  }
  Py_ssize_t size = 0;
  // The UTF-8 buffer belongs to the str object, so the view is only valid while the str lives.
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (!text) return false;
  *out = std::string_view(text, static_cast<size_t>(size));
  return true;
}

bool convert_str(PyObject* object, std::string* out) {
  std::string_view text;
  if (!str_utf8_view(object, &text)) return false;
  out->assign(text);
  return true;
}

void raise_text(PyObject* type, std::string_view message) {
  PyRef text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                  "replace"));
  // If the message cannot be decoded, the decoding error is left set instead of `type`.
  if (text) PyErr_SetObject(type, text.get());
}

PyObject* str_from_text(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

PyObject* panic_exception_type() {
  if (!g_panic_exception) {
    g_panic_exception = PyErr_NewExceptionWithDoc(
        "vba_vantrel._native.PanicException",
        "An internal failure of vba_vantrel (a broken invariant, not a fault of the input).",
        PyExc_BaseException, nullptr);
  }
  return g_panic_exception;
}

void raise_panic(const char* description) {
  if (!g_panic_exception) {
    // Ending the process here avoids returning null with no error set.
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
  }
  raise_text(g_panic_exception, description ? description : "");
}
