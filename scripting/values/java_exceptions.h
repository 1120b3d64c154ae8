#pragma once

// Library failures become Java exceptions at the JNI boundary. Java has no mirror of the
// Scripting::Error family: the class of a library error travels as the first words of the Java
// exception's text.

#include <jni.h>

#include <string>

namespace Scripting {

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

// Called inside a catch-all handler: throws the Java exception matching the exception being
// handled in the calling thread, and returns normally.
void raise_java_exception(JNIEnv* env);

} // namespace Scripting
