#include "scripting/values/java_exceptions.h"

#include "protocol/errors/error.h"
#include "scripting/values/exception_classes.h"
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

// The binary name of the Java class of a script exception: a nested class of the module class.
const char* const module_class_prefix = "com/marlstone/XQscript/XQscript$";

// Throws an exception of the class, made with its (String) constructor, in the current local
// frame; false when the class or the constructor cannot be found (nothing is then pending). The
// text may hold any characters: the exception is made from a Java string decoded from UTF-8
// rather than with ThrowNew, which reads its text as the VM's modified UTF-8.
bool throw_new(JNIEnv* env, const char* class_name, const std::string& text) {
    jclass java_class = env->FindClass(class_name);
    if (java_class == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jmethodID constructor = env->GetMethodID(java_class, "<init>", "(Ljava/lang/String;)V");
    if (constructor == nullptr) {
        env->ExceptionClear();
        return false;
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
        return true;
    }
    auto exception = static_cast<jthrowable>(env->NewObject(java_class, constructor, message));
    if (exception != nullptr) {
        env->Throw(exception);
    }
    return true;
}

// Runs the throw in a local frame of its own, replacing any pending exception. Without room for
// the few references it makes the VM's OutOfMemoryError is left pending, which is what the
// caller then sees.
template <class Throw>
void in_local_frame(JNIEnv* env, Throw&& throw_one) {
    env->ExceptionClear();
    if (env->PushLocalFrame(8) != 0) {
        return;
    }
    throw_one();
    env->PopLocalFrame(nullptr);
}

} // namespace

void throw_java_exception(JNIEnv* env, JavaExceptionCode code, const std::string& text) {
    in_local_frame(env, [&] { throw_new(env, java_class_for(code), text); });
}

void throw_script_exception(JNIEnv* env, std::size_t class_index, const std::string& text) {
    std::string class_name;
    try {
        if (class_index < script_exception_class_count()) {
            class_name =
                module_class_prefix + std::string(script_exception_class(class_index).name);
        }
    } catch (...) {
        // Out of memory for the name: the runtime exception below still carries the text.
        class_name.clear();
    }
    in_local_frame(env, [&] {
        // A program that has only part of the module's classes still gets the failure, as the
        // runtime exception the classes derive from.
        if (class_name.empty() || !throw_new(env, class_name.c_str(), text)) {
            throw_new(env, java_class_for(JavaExceptionCode::Runtime), text);
        }
    });
}

void raise_java_error(JNIEnv* env, const Error& error) {
    try {
        throw_script_exception(env, script_exception_index_for(error), error.what());
    } catch (...) {
        // Out of memory for the text: as for a thrown error, the VM's own error reaches Java.
        throw_java_exception(env, JavaExceptionCode::OutOfMemory, std::string());
    }
}

void raise_java_exception(JNIEnv* env) {
    // Java sees the class Python sees, with the text Python sees.
    std::size_t script_class = script_exception_class_count();
    JavaExceptionCode code = JavaExceptionCode::Runtime;
    std::string text;
    try {
        try {
            throw;
        } catch (const std::out_of_range& e) {
            code = JavaExceptionCode::IndexOutOfBounds;
            text = e.what();
        } catch (const Error& e) {
            script_class = script_exception_index_for(e);
            text = e.what();
        } catch (const Nail::Error::any& e) {
            script_class = script_exception_index_for(e.category, e.code);
            text = e.what();
        } catch (const std::exception& e) {
            script_class = script_exception_root();
            text = e.what();
        } catch (...) {
            text = "unknown exception";
        }
    } catch (...) {
        // Building the text failed (out of memory): the class alone still reaches Java.
        script_class = script_exception_class_count();
        code = JavaExceptionCode::OutOfMemory;
        text.clear();
    }
    if (script_class < script_exception_class_count()) {
        throw_script_exception(env, script_class, text);
    } else {
        throw_java_exception(env, code, text);
    }
}

} // namespace Scripting
