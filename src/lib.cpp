/*
 * Python extension module "_native" whose one function, version(), returns a fixed string.
 */
#define PY_SSIZE_T_CLEAN
#define Py_LIMITED_API 0x030B0000
#include <Python.h>

static PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString("0.1.0"); }

static PyMethodDef kMethods[] = {
    {"version", version, METH_NOARGS, "version()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

static PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_native", "", 0, kMethods,
                              nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit__native(void) { return PyModuleDef_Init(&kModule); }
