#pragma once

// Java objects as script values, and back. A JNI entry point converts each Java argument with
// any_from_java and each result with java_from_any; values that still hold a Java object are read
// through the one Java_support, which calls into the VM for them. Objects of the Rhino JavaScript
// engine (org.mozilla.javascript.Scriptable) are held as JavaScript values and reached through
// Rhino's own property and call operations.

#include "scripting/values/any.h"
#include "scripting/values/lang_support.h"

#include <jni.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Scripting {

// Type words of values held by the Java support.
enum JavaTypeWord : std::uint32_t {
    java_object_array = 0x164700,
    java_map = 0x194700, // java.util.Map, read as a mapping (Python's dict)
    java_float = 0x138304,
    java_double = 0x138308,
    java_long = 0x128208,
    java_int = 0x128204,
    java_bool = 0x110101,
    java_method = 0x170701,
    java_object = 0x170700,
    javascript_object = 0x770700,
};

// Remembers the process's VM; called first by every JNI entry point.
void cache_java_vm(JNIEnv* env);
// The calling thread's environment, or null when no VM is known or the thread is not attached.
JNIEnv* java_env();

// A Java string of the UTF-8 text. Byte sequences that are not UTF-8 become U+FFFD each; the
// three-byte forms of UTF-16 surrogates are taken as those code units, so that text read from
// Java by utf8_from_java_string comes back unchanged. Null with a Java exception pending when the
// VM is out of memory.
jstring java_string_from_utf8(JNIEnv* env, const std::string& text);
// The UTF-8 text of a Java string (read as UTF-16; pairs become four-byte sequences and a lone
// surrogate its three-byte form). The string must not be null.
std::string utf8_from_java_string(JNIEnv* env, jstring string);

// A text argument of an entry point. A null string throws NullPointerException "null string"
// into Java, any other failure its Java exception; both answer false.
bool text_from_java_argument(JNIEnv* env, jstring string, std::string& text) noexcept;
// A text result of an entry point; null, with a Java exception thrown, when it cannot be made.
jstring java_text_result(JNIEnv* env, const std::string& text) noexcept;

// An unsigned 64-bit argument, given as a BigInteger. Null throws NullPointerException "null
// BigInteger" into Java; a value below 0 or above 2^64 - 1 InvalidConversion naming the parameter;
// both answer false.
bool unsigned_from_java_argument(JNIEnv* env, jobject number, const char* name,
                                 unsigned long long& value) noexcept;
// An unsigned argument of at most `largest`, given as a Java integer: a value below 0 or above
// the largest raises InvalidConversion naming the parameter in Java and answers false.
bool unsigned_from_java_number(JNIEnv* env, jlong number, unsigned long long largest,
                               const char* name, unsigned long long& value) noexcept;
// An unsigned 64-bit result as a BigInteger; null, with a Java exception thrown, when it cannot be
// made.
jobject java_unsigned_result(JNIEnv* env, unsigned long long value) noexcept;

// The script value of a Java object: numbers, booleans, object arrays, maps and other objects stay
// Java-held; strings, BigIntegers and primitive arrays are copied out. A BigInteger that no
// 128-bit integer holds raises InvalidConversion; an exception raised in the VM on the way
// raises CallBackError.
Any any_from_java(JNIEnv* env, jobject object, const std::string& name = std::string());

// A new local reference to the Java form of the value. Never throws: a failure is thrown into
// Java as a RuntimeException and the result is null.
jobject java_from_any(JNIEnv* env, const Any& value);
// The same for a value or a list of values made on the heap for the result; both are freed.
jobject java_from_any(JNIEnv* env, std::unique_ptr<Any> value);
jobject java_from_any(JNIEnv* env, std::unique_ptr<std::vector<Any>> values);
// The Java form of the value, raising the library's exceptions instead of Java's.
jobject java_object_from_any(JNIEnv* env, const Any& value);

// A frame of local references: every local reference made while it lives is freed with it,
// except the one handed out by keep().
class JavaLocalFrame {
public:
    // Raises CallBackError when the VM has no room for the frame.
    JavaLocalFrame(JNIEnv* env, jint capacity);
    JavaLocalFrame(const JavaLocalFrame&) = delete;
    JavaLocalFrame& operator=(const JavaLocalFrame&) = delete;
    ~JavaLocalFrame();
    // Closes the frame, keeping `result` as a local reference of the enclosing frame.
    jobject keep(jobject result) noexcept;

private:
    JNIEnv* env_;
    bool pushed_;
};

// Attaches a library thread to the VM while it lives, when the thread is not attached already.
class Java_thread_guard {
public:
    // Raises CallBackError when no VM is known or the thread cannot be attached.
    Java_thread_guard();
    Java_thread_guard(const Java_thread_guard&) = delete;
    Java_thread_guard& operator=(const Java_thread_guard&) = delete;
    ~Java_thread_guard();

    JNIEnv* env() const noexcept { return env_; }

private:
    JNIEnv* env_ = nullptr;
    bool attached_here_ = false;
};

// The payload of a Java-held value: one global reference, deleted with the last copy of the value.
class javaValue {
public:
    javaValue(JNIEnv* env, jobject object);
    javaValue(const javaValue&) = delete;
    javaValue& operator=(const javaValue&) = delete;
    ~javaValue();

    jobject object() const noexcept { return object_; }

private:
    jobject object_;
};

class Java_support
    : public CheckedLangSupport<kind_id(kind_object), kind_id(kind_list), kind_id(kind_bool),
                                kind_id(kind_integer), kind_id(kind_float), kind_id(kind_complex),
                                kind_id(kind_string), kind_id(kind_mapping)> {
public:
    static const Java_support& instance() noexcept;

    bool to_native_bool(const Any& value) const override;
    LargeInt to_native_signed(const Any& value) const override;
    LargeUnsigned to_native_unsigned(const Any& value) const override;
    double to_native_double(const Any& value) const override;
    std::string to_native_string(const Any& value) const override;
    Complex to_native_complex(const Any& value) const override;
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

private:
    std::string method_signature(const std::string& name) const;

    // The last signature announced by has_method for each method name.
    mutable std::mutex signatures_mutex_;
    mutable std::map<std::string, std::string> method_signatures_;
};

} // namespace Scripting
