// The extension module `_native`: its definition and its five functions. The
// work itself is done by the entry functions of report/documents.h; this file
// only extracts and converts the arguments and turns results into str or
// errors.

#include <array>
#include <string>
#include <vector>

#include "python/arguments.h"
#include "python/binding.h"
#include "report/documents.h"

namespace {

// The position of each name in these lists is the slot index the functions read from `values`.
constexpr const char* kSourcesParameters[] = {"sources", "include_source"};
constexpr const char* kJsonParameters[] = {"data", "include_source"};
constexpr const char* kSarifParameters[] = {"data", "file_uri"};
constexpr const char* kMarkdownParameters[] = {"data"};

// A required count of 1 means only the first parameter must be passed; the others are optional.
constexpr FunctionSignature kAnalyzeSourcesJson{"analyze_sources_json", kSourcesParameters, 1};
constexpr FunctionSignature kInspectJson{"inspect_macro_file_json", kJsonParameters, 1};
constexpr FunctionSignature kInspectSarif{"inspect_macro_file_sarif", kSarifParameters, 1};
constexpr FunctionSignature kInspectMarkdown{"inspect_macro_file_markdown", kMarkdownParameters,
                                             1};

// These overloads let document_or_error accept a result holding either a std::string or a
// DocumentText.
std::string_view text_of(const std::string& text) { return text; }
std::string_view text_of(const DocumentText& text) { return text.view(); }

// The document as a str, or ValueError with `prefix` before the error text.
// The str is decoded straight from the text where it was written.
template <class Text>
PyObject* document_or_error(Result<Text> document, std::string_view prefix) {
  // For example, an error "x" with the prefix "inspection failed: " becomes ValueError("inspection
  // failed: x").
  if (document) return str_from_text(text_of(document.value()));
  std::string message(prefix);
  message += document.error();
  raise_text(PyExc_ValueError, message);
  return nullptr;
}

// An optional `include_source`: true when absent.
bool take_include_source(PyObject* value, bool* include_source) {
  *include_source = true;
  // When the argument is absent, the flag stays true. Otherwise the note names the parameter whose
  // conversion failed.
  if (value && !convert_bool(value, include_source)) {
    add_parameter_note("include_source");
    return false;
  }
  return true;
}

PyObject* analyze_sources_json(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return run_guarded([&]() -> PyObject* {
    // Zero-initialised slots; parse_arguments also sets them to null before filling them.
    std::array<PyObject*, 2> values{};
    if (!parse_arguments(kAnalyzeSourcesJson, args, nargs, kwnames, values)) return nullptr;
    std::vector<SourceUnit> units;
    if (!convert_sources(values[0], &units)) {
      add_parameter_note("sources");
      return nullptr;
    }
    bool include_source = true;
    if (!take_include_source(values[1], &include_source)) return nullptr;
    return document_or_error(analyze_sources_text(units, include_source),
                             "analysis failed: ");
  });
}

PyObject* inspect_macro_file_json(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return run_guarded([&]() -> PyObject* {
    std::array<PyObject*, 2> values{};
    if (!parse_arguments(kInspectJson, args, nargs, kwnames, values)) return nullptr;
    bool include_source = true;
    // The flag is checked before `data` is read, so a wrong flag fails before any file is opened.
    if (!take_include_source(values[1], &include_source)) return nullptr;
    std::string bytes;
    // Errors from this call carry no parameter note; their messages already describe the input.
    if (!read_input_bytes(values[0], &bytes)) return nullptr;
    return document_or_error(inspect_json_text(bytes, include_source), "inspection failed: ");
  });
}

PyObject* inspect_macro_file_sarif(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return run_guarded([&]() -> PyObject* {
    std::array<PyObject*, 2> values{};
    if (!parse_arguments(kInspectSarif, args, nargs, kwnames, values)) return nullptr;
    // This default is what the result carries when `file_uri` is not passed.
    std::string file_uri = "macro_container";
    if (values[1] && !convert_str(values[1], &file_uri)) {
      add_parameter_note("file_uri");
      return nullptr;
    }
    std::string bytes;
    if (!read_input_bytes(values[0], &bytes)) return nullptr;
    return document_or_error(inspect_sarif_document(bytes, file_uri), "inspection failed: ");
  });
}

PyObject* inspect_macro_file_markdown(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  return run_guarded([&]() -> PyObject* {
    std::array<PyObject*, 1> values{};
    if (!parse_arguments(kInspectMarkdown, args, nargs, kwnames, values)) return nullptr;
    std::string bytes;
    if (!read_input_bytes(values[0], &bytes)) return nullptr;
    return document_or_error(inspect_markdown_document(bytes), "inspection failed: ");
  });
}

// Because the function is registered with METH_NOARGS, the second argument is unused.
PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString("0.1.0"); }

template <class Function>
PyCFunction as_py_cfunction(Function function) {
  // The cast goes through a generic function pointer type. The flags in each method definition
  // tell the interpreter the real signature to call it with.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// In the order of `__all__`. The definitions must outlive the function objects.
PyMethodDef kFunctions[] = {
    {"inspect_macro_file_json", as_py_cfunction(inspect_macro_file_json),
     METH_FASTCALL | METH_KEYWORDS, "inspect_macro_file_json(data, include_source=True)\n--\n\n"},
    {"inspect_macro_file_markdown", as_py_cfunction(inspect_macro_file_markdown),
     METH_FASTCALL | METH_KEYWORDS, "inspect_macro_file_markdown(data)\n--\n\n"},
    {"inspect_macro_file_sarif", as_py_cfunction(inspect_macro_file_sarif),
     METH_FASTCALL | METH_KEYWORDS,
     "inspect_macro_file_sarif(data, file_uri=\"macro_container\")\n--\n\n"},
    {"analyze_sources_json", as_py_cfunction(analyze_sources_json), METH_FASTCALL | METH_KEYWORDS,
     "analyze_sources_json(sources, include_source=True)\n--\n\n"},
    {"version", version, METH_NOARGS, "version()\n--\n\n"},
};

// Appends the function's name to the module's `__all__` (made when absent) and
// sets the module attribute of that name.
bool add_function(PyObject* module, PyObject* function) {
  // The name is taken from the function object, so both `__all__` and the attribute use the name
  // its definition gives.
  PyRef name(PyObject_GetAttrString(function, "__name__"));
  if (!name) return false;
  PyRef all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing `__all__` leads to a new list being created; any other lookup error is passed
    // on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all.reset(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
  }
  // Fails if `__all__` has been set to something other than a list.
  if (!PyList_Check(all.get())) {
    raise_not_instance(all.get(), "list");
    return false;
  }
  if (PyList_Append(all.get(), name.get()) < 0) return false;
  return PyObject_SetAttr(module, name.get(), function) == 0;
}

int module_exec_body(PyObject* module) {
  if (!PyModule_Check(module)) {
    raise_not_instance(module, "module");
    return -1;
  }
  // The panic type is created before any function is added. This ensures raise_panic can never
  // reach its abort path once the functions can be called.
  PyObject* panic = panic_exception_type();
  if (!panic) return -1;
  PyRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  for (PyMethodDef& definition : kFunctions) {
    // The module is bound as each function's self, and its name becomes the function's
    // `__module__`. The definitions come from a static array, so they outlive the function
    // objects.
    PyRef function(PyCMethod_New(&definition, module, module_name.get(), nullptr));
    if (!function || !add_function(module, function.get())) return -1;
  }
  // Reachable for `except`, though not one of the module's functions.
  return PyModule_AddObjectRef(module, "PanicException", panic);
}

int module_exec(PyObject* module) {
  // run_guarded turns any C++ exception into a Python error. Py_None is used only as a non-null
  // success marker and is never handed to the interpreter.
  PyObject* result = run_guarded([&]() -> PyObject* {
    return module_exec_body(module) == 0 ? Py_None : nullptr;
  });
  return result ? 0 : -1;
}

// The exec slot is the only one; the zero entry ends the list.
PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

// A size of 0 means the module keeps no per-module state. Initialisation is multi-phase, through
// kSlots.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// This returns the definition itself, and the interpreter then creates the module and runs the
// exec slot.
PyMODINIT_FUNC PyInit__native(void) { return PyModuleDef_Init(&kModule); }
