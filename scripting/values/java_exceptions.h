#pragma once

// Library failures become Java exceptions at the JNI boundary: each error of the library and of
// the probe protocol is thrown as the module's nested class of the same name (XQscript.Error and
// the classes under it, see exception_classes.h), with the text a Python script sees.

#include <jni.h>

#include <cstddef>
#include <string>

namespace Scripting {

class Error;

// The Java class a failure is thrown as.
enum class JavaExceptionCode : int {
    OutOfMemory = 1,
    IO = 2,
    Runtime = 3,
    IndexOutOfBounds = 4,
    Arithmetic = 5,
    IllegalArgument = 6,
    NullPointer = 7,
    Unknown = 8,
};

// Replaces any pending Java exception with a new one of the class for `code`, carrying `text`
// (UTF-8). Nothing is thrown when the class cannot be made.
void throw_java_exception(JNIEnv* env, JavaExceptionCode code, const std::string& text);

// Replaces any pending Java exception with one of the module's exception class of that index
// (exception_classes.h), carrying `text`.
void throw_script_exception(JNIEnv* env, std::size_t class_index, const std::string& text);

// Called inside a catch-all handler: throws the Java exception matching the exception being
// handled in the calling thread, and returns normally.
void raise_java_exception(JNIEnv* env);

// Throws the Java exception for a library error that was returned instead of thrown, as
// raise_java_exception would for the same error thrown.
void raise_java_error(JNIEnv* env, const Error& error);

} // namespace Scripting
