#pragma once

// No exception of the library crosses into the interpreter: each wrapper of the module hands what
// it caught to raise_python_exception, which sets the matching Python exception, and returns
// null. The module's own exception classes mirror the library's error family and the probe
// protocol's errors.

#include <Python.h>

namespace Scripting {

class Error;

// Makes the module's exception classes ("<module>.Error", ...) and enters each in the module
// under its short name. Returns 0, or -1 with the interpreter's error set.
int add_python_exception_classes(PyObject* module);

// The module class of that short name, or null before the module is imported (borrowed).
PyObject* python_exception_class(const char* short_name);

// Sets the interpreter's error for the exception being handled. Call inside a catch handler,
// with the interpreter lock held; it never throws.
void raise_python_exception() noexcept;

// Sets the interpreter's error for a library error that was returned instead of thrown, as
// raise_python_exception would for the same error thrown; with the interpreter lock held.
void raise_python_error(const Error& error) noexcept;

} // namespace Scripting
