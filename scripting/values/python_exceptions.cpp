#define PY_SSIZE_T_CLEAN
#include "scripting/values/python_exceptions.h"

#include "protocol/errors/error.h"
#include "scripting/values/python_support.h"
#include "scripting/values/script_error.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Scripting {

namespace {

template <class E>
bool is_a(const Error& error) {
    if constexpr (std::is_same_v<E, Error>) {
        return true;
    } else {
        return dynamic_cast<const E*>(&error) != nullptr;
    }
}

// Which protocol errors a class takes: any (CommsBaseError), a whole category, or one code.
constexpr int no_protocol = -1;
constexpr int any_protocol = 0;
constexpr int whole_category = -1;

// The root of the module's classes, and what every other library exception becomes.
const char* const root_class = "Error";

struct ExceptionClass {
    const char* name;
    const char* base;            // null: the interpreter's default base
    bool (*takes)(const Error&); // the library's error classes it stands for
    int category;                // no_protocol, any_protocol or the protocol category
    int code;                    // whole_category or the protocol code
};

// clang-format off
#define XQ_SCRIPT_CLASS(Name, Base) {#Name, Base, is_a<Name>, no_protocol, 0}
#define XQ_PROTOCOL_CLASS(Name, Base, Category, Code) {#Name, Base, nullptr, Category, Code}
// clang-format on

// Every base comes before the classes derived from it, so the table read backwards meets the
// most derived class first.
const ExceptionClass exception_classes[] = {
    {root_class, nullptr, is_a<Error>, no_protocol, 0},
    XQ_SCRIPT_CLASS(BreakpointError, "Error"),
    XQ_PROTOCOL_CLASS(CommsBaseError, "Error", any_protocol, whole_category),
    XQ_SCRIPT_CLASS(ExecutionStateError, "Error"),
    XQ_SCRIPT_CLASS(InvalidArgError, "Error"),
    XQ_SCRIPT_CLASS(OperationCancelled, "Error"),
    XQ_SCRIPT_CLASS(ProfilerError, "Error"),
    XQ_SCRIPT_CLASS(NoScriptSupport, "Error"),
    XQ_SCRIPT_CLASS(NotAnELF, "Error"),
    XQ_SCRIPT_CLASS(ProgramFileError, "Error"),
    XQ_SCRIPT_CLASS(TargetError, "Error"),
    XQ_SCRIPT_CLASS(ThreadInvalidError, "Error"),
    XQ_SCRIPT_CLASS(ArgumentNotSuppliedError, "InvalidArgError"),
    XQ_SCRIPT_CLASS(AssertionFailed, "TargetError"),
    XQ_SCRIPT_CLASS(CallBackError, "InvalidArgError"),
    XQ_PROTOCOL_CLASS(CommsError, "CommsBaseError", 3, whole_category),
    XQ_PROTOCOL_CLASS(CommsProbeError, "CommsBaseError", 1, whole_category),
    XQ_PROTOCOL_CLASS(CommsTargetError, "CommsBaseError", 2, whole_category),
    XQ_SCRIPT_CLASS(CoreDisabled, "TargetError"),
    XQ_SCRIPT_CLASS(CoreOffline, "TargetError"),
    XQ_SCRIPT_CLASS(ExpressionEvaluationError, "InvalidArgError"),
    XQ_SCRIPT_CLASS(FailedToConnectToProbe, "TargetError"),
    XQ_SCRIPT_CLASS(InvalidConversion, "InvalidArgError"),
    XQ_SCRIPT_CLASS(LoadProgramFileError, "TargetError"),
    XQ_SCRIPT_CLASS(ResetOccurred, "TargetError"),
    XQ_SCRIPT_CLASS(TargetAlreadyConnected, "TargetError"),
    XQ_SCRIPT_CLASS(TargetDisconnected, "TargetError"),
    XQ_SCRIPT_CLASS(TargetInvalid, "TargetError"),
    XQ_SCRIPT_CLASS(TargetNotFound, "TargetError"),
    XQ_SCRIPT_CLASS(UnrecoverableMemoryFault, "TargetError"),
    XQ_SCRIPT_CLASS(LoadProgramFileNonFatalError, "LoadProgramFileError"),
    XQ_PROTOCOL_CLASS(CommsBadChannelNumberError, "CommsError", 3, 17),
    XQ_PROTOCOL_CLASS(CommsDeviceInUseError, "CommsError", 3, 3),
    XQ_PROTOCOL_CLASS(CommsDeviceNotFoundError, "CommsError", 3, 1),
    XQ_PROTOCOL_CLASS(CommsNoTransportFoundError, "CommsError", 3, 7),
    XQ_PROTOCOL_CLASS(CommsPayloadMissingError, "CommsError", 3, 9),
    XQ_PROTOCOL_CLASS(CommsPayloadShortError, "CommsError", 3, 16),
    XQ_PROTOCOL_CLASS(CommsRegisterInvalidDataSizeError, "CommsError", 3, 8),
    XQ_PROTOCOL_CLASS(CommsSimInUseError, "CommsError", 3, 6),
    XQ_PROTOCOL_CLASS(CommsSimNotFoundError, "CommsError", 3, 5),
    XQ_PROTOCOL_CLASS(CommsTimeoutError, "CommsError", 3, 2),
    XQ_PROTOCOL_CLASS(CommsUnsupportedError, "CommsError", 3, 18),
    XQ_PROTOCOL_CLASS(CommsUserAbortError, "CommsError", 3, 4),
    XQ_PROTOCOL_CLASS(CommsProbeConnectionRefusedError, "CommsProbeError", 1, 11),
    XQ_PROTOCOL_CLASS(CommsProbeFatalError, "CommsProbeError", 1, 5),
    XQ_PROTOCOL_CLASS(CommsProbeFlashDataBadError, "CommsProbeError", 1, 6),
    XQ_PROTOCOL_CLASS(CommsProbeFlashEraseError, "CommsProbeError", 1, 2),
    XQ_PROTOCOL_CLASS(CommsProbeFlashImageCorruptError, "CommsProbeError", 1, 4),
    XQ_PROTOCOL_CLASS(CommsProbeFlashWriteError, "CommsProbeError", 1, 3),
    XQ_PROTOCOL_CLASS(CommsProbeTimeoutError, "CommsProbeError", 1, 1),
    XQ_PROTOCOL_CLASS(CommsTargetAddressError, "CommsTargetError", 2, 4),
    XQ_PROTOCOL_CLASS(CommsTargetChannelBufferEmptyError, "CommsTargetError", 2, 7),
    XQ_PROTOCOL_CLASS(CommsTargetChannelBufferFullError, "CommsTargetError", 2, 6),
    XQ_PROTOCOL_CLASS(CommsTargetCheckInquiryError, "CommsTargetError", 2, 10),
    XQ_PROTOCOL_CLASS(CommsTargetCommandNotAvailableError, "CommsTargetError", 2, 9),
    XQ_PROTOCOL_CLASS(CommsTargetCommandUnknownError, "CommsTargetError", 2, 2),
    XQ_PROTOCOL_CLASS(CommsTargetCountError, "CommsTargetError", 2, 5),
    XQ_PROTOCOL_CLASS(CommsTargetFatalError, "CommsTargetError", 2, 1),
    XQ_PROTOCOL_CLASS(CommsTargetJtagIncompatibleError, "CommsTargetError", 2, 12),
    XQ_PROTOCOL_CLASS(CommsTargetMmuAddressNotMappedError, "CommsTargetError", 2, 13),
    XQ_PROTOCOL_CLASS(CommsTargetPyrnMemoryFaultError, "CommsTargetError", 2, 11),
    XQ_PROTOCOL_CLASS(CommsTargetParameterError, "CommsTargetError", 2, 3),
    XQ_PROTOCOL_CLASS(CommsTargetRejectedBusyError, "CommsTargetError", 2, 8),
    XQ_PROTOCOL_CLASS(CommsTargetThread0BusError, "CommsTargetError", 2, 16),
    XQ_PROTOCOL_CLASS(CommsTargetThread0JtagError, "CommsTargetError", 2, 32),
    XQ_PROTOCOL_CLASS(CommsTargetThread1BusError, "CommsTargetError", 2, 17),
    XQ_PROTOCOL_CLASS(CommsTargetThread1JtagError, "CommsTargetError", 2, 33),
    XQ_PROTOCOL_CLASS(CommsTargetThread2BusError, "CommsTargetError", 2, 18),
    XQ_PROTOCOL_CLASS(CommsTargetThread2JtagError, "CommsTargetError", 2, 34),
    XQ_PROTOCOL_CLASS(CommsTargetThread3BusError, "CommsTargetError", 2, 19),
    XQ_PROTOCOL_CLASS(CommsTargetThread3JtagError, "CommsTargetError", 2, 35),
};

#undef XQ_SCRIPT_CLASS
#undef XQ_PROTOCOL_CLASS

constexpr std::size_t class_count = sizeof(exception_classes) / sizeof(exception_classes[0]);

// The classes made at import, in table order; one reference each, kept for the process's life.
PyObject* module_classes[class_count] = {};

std::size_t index_of(const char* name) {
    for (std::size_t i = 0; i < class_count; ++i) {
        if (std::strcmp(exception_classes[i].name, name) == 0) {
            return i;
        }
    }
    return class_count;
}

PyObject* class_or(std::size_t index, PyObject* fallback) {
    if (index < class_count && module_classes[index] != nullptr) {
        return module_classes[index];
    }
    return fallback;
}

PyObject* class_for(const Error& error) {
    for (std::size_t i = class_count; i-- > 0;) {
        const ExceptionClass& c = exception_classes[i];
        if (c.takes != nullptr && c.takes(error)) {
            return class_or(i, PyExc_RuntimeError);
        }
    }
    return class_or(index_of(root_class), PyExc_RuntimeError);
}

PyObject* class_for(const Nail::Error::any& error) {
    for (std::size_t i = class_count; i-- > 0;) {
        const ExceptionClass& c = exception_classes[i];
        if (c.category == no_protocol) {
            continue;
        }
        const bool category_matches = c.category == any_protocol || c.category == error.category;
        if (category_matches && (c.code == whole_category || c.code == error.code)) {
            return class_or(i, PyExc_RuntimeError);
        }
    }
    return PyExc_RuntimeError;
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
    for (std::size_t i = 0; i < class_count; ++i) {
        const ExceptionClass& c = exception_classes[i];
        PyObject* base = c.base == nullptr ? nullptr : class_or(index_of(c.base), nullptr);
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
    return class_or(index_of(short_name), nullptr);
}

void raise_python_exception() noexcept {
    try {
        throw;
    } catch (const py_exception& e) {
        restore(e);
    } catch (const Error& e) {
        set_error(class_for(e), e.what());
    } catch (const Nail::Error::any& e) {
        set_error(class_for(e), e.what());
    } catch (const std::out_of_range& e) {
        set_error(PyExc_IndexError, e.what());
    } catch (const std::exception& e) {
        set_error(class_or(index_of(root_class), PyExc_RuntimeError), e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown exception");
    }
}

} // namespace Scripting
