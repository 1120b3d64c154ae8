#include "scripting/values/java_exceptions.h"

#include "scripting/values/java_support.h"
#include "scripting/values/script_error.h"

#include <exception>
#include <stdexcept>

namespace Scripting {

namespace {

const char* java_class_for(JavaExceptionCode code) {
    switch (code) {
    case JavaExceptionCode::OutOfMemory:
        return "java/lang/OutOfMemoryError";
    case JavaExceptionCode::IO:
        return "java/io/IOException";
    case JavaExceptionCode::Runtime:
        return "java/lang/RuntimeException";
    case JavaExceptionCode::IndexOutOfBounds:
        return "java/lang/IndexOutOfBoundsException";
    case JavaExceptionCode::Arithmetic:
        return "java/lang/ArithmeticException";
    case JavaExceptionCode::IllegalArgument:
        return "java/lang/IllegalArgumentException";
    case JavaExceptionCode::NullPointer:
        return "java/lang/NullPointerException";
    case JavaExceptionCode::Unknown:
        break;
    }
    return "java/lang/UnknownError";
}

// Throws the exception in the current local frame. The text may hold any characters: the
// exception is made from a Java string decoded from UTF-8 rather than with ThrowNew, which reads
// its text as the VM's modified UTF-8.
void throw_new(JNIEnv* env, JavaExceptionCode code, const std::string& text) {
    jclass java_class = env->FindClass(java_class_for(code));
    if (java_class == nullptr) {
        env->ExceptionClear();
        return;
    }
    jmethodID constructor = env->GetMethodID(java_class, "<init>", "(Ljava/lang/String;)V");
    if (constructor == nullptr) {
        env->ExceptionClear();
        return;
    }
    jstring message = nullptr;
    try {
        message = java_string_from_utf8(env, text);
    } catch (...) {
        // A text too long for a Java string: the class alone still tells what failed.
        message = java_string_from_utf8(env, std::string());
    }
    if (message == nullptr) {
        // Out of memory in the VM: its own error is pending and is what the caller sees.
        return;
    }
    auto exception = static_cast<jthrowable>(env->NewObject(java_class, constructor, message));
    if (exception != nullptr) {
        env->Throw(exception);
    }
}

} // namespace

void throw_java_exception(JNIEnv* env, JavaExceptionCode code, const std::string& text) {
    env->ExceptionClear();
    // Without room for the few references below the VM's OutOfMemoryError is left pending, which
    // is what the caller then sees.
    if (env->PushLocalFrame(4) != 0) {
        return;
    }
    throw_new(env, code, text);
    env->PopLocalFrame(nullptr);
}

void raise_java_exception(JNIEnv* env) {
    JavaExceptionCode code = JavaExceptionCode::Runtime;
    std::string text;
    try {
        try {
            throw;
        } catch (const std::out_of_range& e) {
            code = JavaExceptionCode::IndexOutOfBounds;
            text = e.what();
        } catch (const Error& e) {
            // The plain message: the parameter suffix of what() is for script languages that
            // keep the class apart from the text.
            text = e.ScriptClassName() + " : " + e.message();
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = "unknown exception";
        }
    } catch (...) {
        // Building the text failed (out of memory): the class alone still reaches Java.
        code = JavaExceptionCode::OutOfMemory;
        text.clear();
    }
    throw_java_exception(env, code, text);
}

} // namespace Scripting
