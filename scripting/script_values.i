// Script values at the boundary: every parameter of type Scripting::Any receives the script's
// object converted, every Scripting::Any result goes back as the script's own value, and every
// failure of the library reaches the script as an exception of the module. Each wrapped call is
// checked against the declared calling thread before it enters the library.

%{
#include "scripting/values/any.h"
#include "scripting/values/calling_thread.h"
#include "scripting/values/script_error.h"

// Handlers that an interface part included later adds before the catch-all ones, for its own
// exception types; fail leaves the wrapper.
#ifndef XQ_LIBRARY_EXCEPTION_HANDLERS
#define XQ_LIBRARY_EXCEPTION_HANDLERS(fail)
#endif
%}

#ifdef SWIGPYTHON
%{
#include "scripting/values/python_exceptions.h"
#include "scripting/values/python_support.h"

#include <limits>

// A conversion step of a wrapper: a failure becomes the script's exception and the wrapper
// returns null.
#define XQ_PYTHON_STEP(...)                                                                        \
  try {                                                                                            \
    __VA_ARGS__;                                                                                   \
  } catch (...) {                                                                                  \
    Scripting::raise_python_exception();                                                           \
    SWIG_fail;                                                                                     \
  }
%}

// Arguments are converted while the caller holds the interpreter lock; a value keeps the name of
// its parameter for the messages of its conversion failures.
%typemap(in) Scripting::Any {
  XQ_PYTHON_STEP($1 = Scripting::any_from_python($input, "$1_name"));
  $1.set_name("$1_name");
}
%typemap(in) const Scripting::Any& (Scripting::Any converted_argument) {
  XQ_PYTHON_STEP(converted_argument = Scripting::any_from_python($input, "$1_name"));
  converted_argument.set_name("$1_name");
  $1 = &converted_argument;
}
// The signatures in the docstrings name a value parameter's type as the script sees it.
%typemap(doc, type="Any") Scripting::Any, const Scripting::Any& "$1_name: Any"
%typemap(doc, type="str") std::string, const std::string& "$1_name: str"
// Any object converts, so among overloads a value parameter is tried last.
%typemap(typecheck, precedence=10000) Scripting::Any, const Scripting::Any& "$1 = 1;"
%typemap(out) Scripting::Any "XQ_PYTHON_STEP($result = Scripting::python_from_any($1));"
%typemap(out) const Scripting::Any& "XQ_PYTHON_STEP($result = Scripting::python_from_any(*$1));"

// A text parameter takes a str as its UTF-8, a bytes object as its bytes and anything else as its
// str(); a text result is read as UTF-8, bytes that are not becoming lone surrogates.
%typemap(in) std::string "XQ_PYTHON_STEP($1 = Scripting::string_from_python($input));"
%typemap(in) const std::string& (std::string converted_text) {
  XQ_PYTHON_STEP(converted_text = Scripting::string_from_python($input));
  $1 = &converted_text;
}
%typemap(freearg) std::string, const std::string& ""
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) std::string, const std::string& "$1 = 1;"
%typemap(out) std::string "XQ_PYTHON_STEP($result = Scripting::python_from_string($1));"
%typemap(out) const std::string& "XQ_PYTHON_STEP($result = Scripting::python_from_string(*$1));"

// An unsigned number takes a Python int in the type's range; one outside it is refused naming its
// parameter, with the class and text the Java conversions give it.
%typemap(in) unsigned int, unsigned short, unsigned char, unsigned long long {
  XQ_PYTHON_STEP($1 = static_cast<$1_ltype>(Scripting::unsigned_from_python(
                     $input, std::numeric_limits<$1_ltype>::max(), "$1_name")));
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_UINT8) unsigned char "$1 = PyLong_Check($input);"
%typemap(typecheck, precedence=SWIG_TYPECHECK_UINT16) unsigned short "$1 = PyLong_Check($input);"
%typemap(typecheck, precedence=SWIG_TYPECHECK_UINT32) unsigned int "$1 = PyLong_Check($input);"
%typemap(typecheck, precedence=SWIG_TYPECHECK_UINT64) unsigned long long "$1 = PyLong_Check($input);"

// The library runs without the interpreter lock: Python objects it reaches take the lock
// themselves. The lock is back before a result is converted or an exception translated.
%exception {
  try {
    Scripting::python_thread_release unlocked;
    Scripting::CheckCallingThread("$decl");
    $action
  }
  XQ_LIBRARY_EXCEPTION_HANDLERS(SWIG_fail)
  catch (...) {
    Scripting::raise_python_exception();
    SWIG_fail;
  }
}

// The wrapper of an operation that may return its error instead of throwing it
// (Scripting::ReturnError): a returned error is raised as a thrown one would be, and the result
// is not converted.
%define XQ_RETURNS_ERROR(operation)
%exception operation {
  try {
    Scripting::ReturnedError returned;
    {
      Scripting::python_thread_release unlocked;
      Scripting::CheckCallingThread("$decl");
      $action
    }
    if (returned.get() != nullptr) {
      Scripting::raise_python_error(*returned.get());
      SWIG_fail;
    }
  }
  XQ_LIBRARY_EXCEPTION_HANDLERS(SWIG_fail)
  catch (...) {
    Scripting::raise_python_exception();
    SWIG_fail;
  }
}
%enddef

%init %{
  if (Scripting::add_python_exception_classes(m) != 0) {
    return NULL;
  }
%}

%pythoncode %{
def _module_exception_classes():
    import sys
    package, _, name = __name__.rpartition(".")
    extension = sys.modules[(package + "." if package else "") + "_" + name]
    return {key: value for key, value in vars(extension).items()
            if isinstance(value, type) and issubclass(value, BaseException)}


# The exception classes of the extension module, under the same names here.
globals().update(_module_exception_classes())
del _module_exception_classes
%}
#endif

#ifdef SWIGJAVA
%{
#include "scripting/values/java_exceptions.h"
#include "scripting/values/java_support.h"

#include <limits>
%}

// A Scripting::Any is a java.lang.Object on the Java side: numbers, booleans, strings, arrays
// and any other object go in, and results come back as Integer, Long, BigInteger, Double,
// Boolean, String, arrays of those or the object that was handed in.
%typemap(jni) Scripting::Any, const Scripting::Any& "jobject"
%typemap(jtype) Scripting::Any, const Scripting::Any& "Object"
%typemap(jstype) Scripting::Any, const Scripting::Any& "Object"
%typemap(javain) Scripting::Any, const Scripting::Any& "$javainput"
%typemap(javaout) Scripting::Any, const Scripting::Any& {
    return $jnicall;
  }

// Every entry point learns the VM from its first argument conversion or its call, whichever
// comes first; a value keeps the name of its parameter for the messages of its failures.
%typemap(in) Scripting::Any {
  try {
    $1 = Scripting::any_from_java(jenv, $input, "$1_name");
    $1.set_name("$1_name");
  } catch (...) {
    Scripting::raise_java_exception(jenv);
    return $null;
  }
}
%typemap(in) const Scripting::Any& (Scripting::Any java_argument_value) {
  try {
    java_argument_value = Scripting::any_from_java(jenv, $input, "$1_name");
    java_argument_value.set_name("$1_name");
  } catch (...) {
    Scripting::raise_java_exception(jenv);
    return $null;
  }
  $1 = &java_argument_value;
}
%typemap(out) Scripting::Any "$result = Scripting::java_from_any(jenv, $1);"
%typemap(out) const Scripting::Any& "$result = Scripting::java_from_any(jenv, *$1);"

// Texts cross as UTF-16 on the Java side and UTF-8 in the library, whatever characters they
// hold; a null string is refused.
%typemap(in) std::string {
  if (!Scripting::text_from_java_argument(jenv, $input, $1)) {
    return $null;
  }
}
%typemap(in) const std::string& (std::string java_argument_text) {
  if (!Scripting::text_from_java_argument(jenv, $input, java_argument_text)) {
    return $null;
  }
  $1 = &java_argument_text;
}
%typemap(out) std::string "$result = Scripting::java_text_result(jenv, $1);"
%typemap(out) const std::string& "$result = Scripting::java_text_result(jenv, *$1);"

// An unsigned 64-bit number is a BigInteger on the Java side. Every step of its conversion checks
// the VM for a pending exception, and a value outside 0 to 2^64 - 1 is refused rather than
// wrapped: the call then returns with the exception pending.
%typemap(in) unsigned long long {
  if (!Scripting::unsigned_from_java_argument(jenv, $input, "$1_name", $1)) {
    return $null;
  }
}
%typemap(in) const unsigned long long& (unsigned long long java_argument_number) {
  if (!Scripting::unsigned_from_java_argument(jenv, $input, "$1_name", java_argument_number)) {
    return $null;
  }
  $1 = &java_argument_number;
}
// The narrower unsigned numbers come as wider Java integers: one outside the type's range is
// refused rather than cut to its low bits.
%typemap(in) unsigned int, unsigned short, unsigned char {
  {
    unsigned long long java_number = 0;
    if (!Scripting::unsigned_from_java_number(jenv, $input, std::numeric_limits<$1_ltype>::max(),
                                              "$1_name", java_number)) {
      return $null;
    }
    $1 = static_cast<$1_ltype>(java_number);
  }
}
%typemap(out) unsigned long long {
  $result = Scripting::java_unsigned_result(jenv, $1);
}
%typemap(out) const unsigned long long& {
  $result = Scripting::java_unsigned_result(jenv, *$1);
}

// No exception of the library crosses into the VM: each becomes the Java exception of its
// kind, and the entry point returns at once.
%exception {
  Scripting::cache_java_vm(jenv);
  try {
    Scripting::CheckCallingThread("$decl");
    $action
  }
  XQ_LIBRARY_EXCEPTION_HANDLERS(return $null)
  catch (...) {
    Scripting::raise_java_exception(jenv);
    return $null;
  }
}

%define XQ_RETURNS_ERROR(operation)
%exception operation {
  Scripting::cache_java_vm(jenv);
  try {
    Scripting::ReturnedError returned;
    Scripting::CheckCallingThread("$decl");
    $action
    if (returned.get() != nullptr) {
      Scripting::raise_java_error(jenv, *returned.get());
      return $null;
    }
  }
  XQ_LIBRARY_EXCEPTION_HANDLERS(return $null)
  catch (...) {
    Scripting::raise_java_exception(jenv);
    return $null;
  }
}
%enddef
#endif

namespace Scripting {
// Declares the calling thread the only one allowed to call the library, but for the operations
// named in the list.
void SetCallingThread(const Scripting::Any& exempt);
}
