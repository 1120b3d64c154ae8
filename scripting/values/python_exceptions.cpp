#define PY_SSIZE_T_CLEAN
#include "scripting/values/python_exceptions.h"

#include "protocol/errors/error.h"
#include "scripting/values/exception_classes.h"
#include "scripting/values/python_support.h"
#include "scripting/values/script_error.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace Scripting {

namespace {

// The classes made at import, in the order of the table; one reference each, kept for the
// process's life.
std::vector<PyObject*> module_classes;

PyObject* class_or(std::size_t index, PyObject* fallback) {
    if (index < module_classes.size() && module_classes[index] != nullptr) {
        return module_classes[index];
    }
    return fallback;
}

// Sets the error with a text that need not be UTF-8 (bytes that are not become lone surrogates).
void set_error(PyObject* type, const char* text) {
    PyObject* message =
        PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "surrogateescape");
    if (message == nullptr) {
        return; // the decoding error is pending instead
    }
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

void restore(const py_exception& error) {
    PyObject* type = error.exc_type();
    PyObject* value = error.exc_value();
    if (type == nullptr) {
        set_error(PyExc_RuntimeError, error.context().c_str());
        return;
    }
    if (value == nullptr) {
        set_error(type, error.context().c_str());
        return;
    }
    PyObject* traceback = error.exc_traceback();
    Py_INCREF(type);
    Py_INCREF(value);
    Py_XINCREF(traceback);
    PyErr_Restore(type, value, traceback);
}

} // namespace

int add_python_exception_classes(PyObject* module) {
    const char* module_name = PyModule_GetName(module);
    if (module_name == nullptr) {
        return -1;
    }
    const std::size_t count = script_exception_class_count();
    try {
        module_classes.resize(count, nullptr);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const ScriptExceptionClass& c = script_exception_class(i);
        PyObject* base =
            c.base == nullptr ? nullptr : class_or(script_exception_index(c.base), nullptr);
        const std::string dotted = std::string(module_name) + "." + c.name;
        PyObject* made = PyErr_NewException(dotted.c_str(), base, nullptr);
        if (made == nullptr) {
            return -1;
        }
        if (PyModule_AddObjectRef(module, c.name, made) != 0) {
            Py_DECREF(made);
            return -1;
        }
        Py_XDECREF(module_classes[i]);
        module_classes[i] = made;
    }
    return 0;
}

PyObject* python_exception_class(const char* short_name) {
    return class_or(script_exception_index(short_name), nullptr);
}

void raise_python_error(const Error& error) noexcept {
    set_error(class_or(script_exception_index_for(error), PyExc_RuntimeError), error.what());
}

void raise_python_exception() noexcept {
    try {
        throw;
    } catch (const py_exception& e) {
        restore(e);
    } catch (const Error& e) {
        raise_python_error(e);
    } catch (const Nail::Error::any& e) {
        set_error(class_or(script_exception_index_for(e.category, e.code), PyExc_RuntimeError),
                  e.what());
    } catch (const std::out_of_range& e) {
        set_error(PyExc_IndexError, e.what());
    } catch (const std::exception& e) {
        set_error(class_or(script_exception_root(), PyExc_RuntimeError), e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown exception");
    }
}

} // namespace Scripting
