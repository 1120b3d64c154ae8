#pragma once

// Python objects as script values, and back. Scalars (bool, int, float, complex, str, bytes) are
// copied into native values at the boundary; containers and every other object stay in the
// interpreter, held by one counted reference, and are read through python_lang_support, whose
// operations take the interpreter lock themselves so that library threads may use them.
//
// Reference counts change only under the interpreter lock, and never once the interpreter has
// begun to finalise: a reference still held then is abandoned, since the process is ending.

#include <Python.h>

#include "scripting/values/any.h"
#include "scripting/values/lang_support.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Scripting {

// Type words of values held by the Python support (language 4).
enum PythonTypeWord : std::uint32_t {
    python_list = 0x464700,     // list, or a set, frozen set or dict view copied into a new list
    python_tuple = 0x464701,    // tuple
    python_sequence = 0x464702, // any other object that passes the sequence check
    python_dict = 0x494700,     // dict
    python_blob = 0x480700,     // bytearray, memoryview and other buffer objects
    python_slice = 0x470701,    // slice
    python_object = 0x470700,   // anything else
};

// True while Python objects may be touched: the interpreter is up and not finalising.
bool python_alive() noexcept;

// Drops one count of the object under the interpreter lock (or abandons it when the interpreter
// is gone). Null is ignored.
void release_python_reference(PyObject* object) noexcept;

// One owned reference to a Python object.
class py_object {
public:
    // Takes over one count of object (which may be null).
    explicit py_object(PyObject* owned) noexcept : object_(owned) {}
    ~py_object() { release_python_reference(object_); }
    py_object(const py_object&) = delete;
    py_object& operator=(const py_object&) = delete;

    PyObject* get() const noexcept { return object_; }

private:
    PyObject* object_;
};

// Holds the interpreter lock from construction to destruction; may nest on one thread.
class python_thread_guard {
public:
    python_thread_guard() noexcept : state_(PyGILState_Ensure()) {}
    ~python_thread_guard() { PyGILState_Release(state_); }
    python_thread_guard(const python_thread_guard&) = delete;
    python_thread_guard& operator=(const python_thread_guard&) = delete;

private:
    PyGILState_STATE state_;
};

// Gives up the interpreter lock from construction to destruction. A thread that does not hold
// the lock has nothing to give up, and then this does nothing.
class python_thread_release {
public:
    python_thread_release() noexcept : state_(PyGILState_Check() ? PyEval_SaveThread() : nullptr) {}
    ~python_thread_release() {
        if (state_ != nullptr) {
            PyEval_RestoreThread(state_);
        }
    }
    python_thread_release(const python_thread_release&) = delete;
    python_thread_release& operator=(const python_thread_release&) = delete;

private:
    PyThreadState* state_;
};

// A Python error carried through the library: the interpreter's exception type, value and
// traceback, handed back to the interpreter unchanged when the error reaches a wrapper. Copies
// share the references, so copying needs no interpreter lock.
class py_exception : public std::runtime_error {
public:
    // Counts each non-null reference once more; the caller holds the interpreter lock.
    py_exception(PyObject* type, PyObject* value, PyObject* traceback, const std::string& context);

    // The representation of the exception value, or the context when there is none.
    const char* what() const noexcept override;

    PyObject* exc_type() const noexcept { return exc_type_ ? exc_type_->get() : nullptr; }
    PyObject* exc_value() const noexcept { return exc_value_ ? exc_value_->get() : nullptr; }
    PyObject* exc_traceback() const noexcept {
        return exc_traceback_ ? exc_traceback_->get() : nullptr;
    }
    const std::string& context() const noexcept { return context_; }

private:
    std::shared_ptr<py_object> exc_type_;
    std::shared_ptr<py_object> exc_value_;
    std::shared_ptr<py_object> exc_traceback_;
    std::string context_;
    mutable std::string what_text_;
};

// A failure the library itself found while building a Python object.
class py_native_error : public py_exception {
public:
    using py_exception::py_exception;
};

// The one support of Python-held values: object, list, blob and mapping. The scalar operations
// raise NoScriptSupport (Python scalars never stay in the interpreter).
class python_lang_support
    : public CheckedLangSupport<kind_id(kind_object), kind_id(kind_list), kind_id(kind_blob),
                                kind_id(kind_mapping), no_kind, no_kind, no_kind, no_kind>,
      public ByteListReader {
public:
    static const python_lang_support& instance() noexcept;

    Blob to_native_blob(const Any& value) const override;
    Any::Items items(const Any& value) const override;
    std::uint32_t size(const Any& value) const override;
    Any get_element(const Any& value, std::int32_t index) const override;
    void set_element(const Any& value, std::int32_t index, const Any& element) const override;
    bool has_method(const Any& value, const std::string& name,
                    const std::string& signature) const override;
    Any call(const Any& callable, const Any& arguments) const override;
    Any call_method(const Any& object, const std::string& method,
                    const Any& arguments) const override;
    Any get_attribute(const Any& object, const std::string& attribute) const override;
    void set_attribute(const Any& object, const std::string& attribute,
                       const Any& value) const override;
    ThreadGuard thread_guard() const override;
    ThreadGuard thread_release() const override;

    // A list or tuple of ints (not bools, nor subclasses) that fit 64 bits.
    bool read_byte_list(const Any& list, std::vector<std::uint8_t>& bytes) const override;
};

// The functions below are called with the interpreter lock held.

// The script value of a Python object (a borrowed reference); null and None give the empty value.
// Failures raise py_exception (the interpreter's own error) or InvalidConversion naming the value.
Any any_from_python(PyObject* object, const std::string& name = std::string());
// A new reference to the Python form of the value.
PyObject* python_from_any(const Any& value);
// A new tuple of call arguments, or null for the empty value (no arguments): a Python tuple is
// used as it is, a list gives its elements and any other value is the one argument.
PyObject* python_args_from_any(const Any& arguments);
// Calls the callable with the arguments and converts the result.
Any call_python(PyObject* callable, const Any& arguments);

// Raises the interpreter's pending error as py_exception (taking it out of the interpreter).
[[noreturn]] void throw_python_error(const std::string& context = std::string());

// repr() and str() of the object as UTF-8 text (lone surrogates as the bytes they escape).
std::string python_repr(PyObject* object);
std::string python_str(PyObject* object);
// An unsigned argument of at most `largest`: a Python int in range. Another int raises
// InvalidConversion naming the parameter (ThrowUnsignedOutOfRange), anything else TypeError.
unsigned long long unsigned_from_python(PyObject* object, unsigned long long largest,
                                        const char* name);
// The text a std::string parameter receives: a str's UTF-8, a bytes object's own bytes, the
// str() of anything else.
std::string string_from_python(PyObject* object);
// A new str of the bytes, read as UTF-8; bytes that are not UTF-8 become lone surrogates
// ("surrogateescape"), so that they come back unchanged through string_from_python.
PyObject* python_from_string(const std::string& text);

} // namespace Scripting
