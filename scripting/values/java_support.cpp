#include "scripting/values/java_support.h"

#include "scripting/values/java_exceptions.h"
#include "scripting/values/packed_list.h"
#include "scripting/values/script_error.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <utility>

namespace Scripting {

namespace {

// JNI 1.4: the version asked of GetEnv.
constexpr jint jni_version = 0x10004;

// The Rhino operations reached for JavaScript values.
constexpr const char* scriptable_class = "org/mozilla/javascript/Scriptable";
constexpr const char* javascript_call_method = "callMethod";
constexpr const char* javascript_call_signature =
    "(Lorg/mozilla/javascript/Scriptable;Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;";
constexpr const char* javascript_get_signature =
    "(Ljava/lang/String;Lorg/mozilla/javascript/Scriptable;)Ljava/lang/Object;";
constexpr const char* javascript_put_signature =
    "(Ljava/lang/String;Lorg/mozilla/javascript/Scriptable;Ljava/lang/Object;)V";

constexpr const char* object_signature = "Ljava/lang/Object;";
constexpr const char* string_signature = "Ljava/lang/String;";
constexpr const char* to_string_signature = "()Ljava/lang/String;";

// The method a plain callable object is called through.
constexpr const char* callback_method = "callBack";

// Frame capacity for one conversion or one call: the references made directly inside it.
constexpr jint frame_capacity = 16;

std::atomic<JavaVM*> cached_vm{nullptr};

const Java_support the_support;

// --- Text ---------------------------------------------------------------------------------

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0u) == 0x80u;
}

std::vector<jchar> utf16_from_utf8(const std::string& text) {
    std::vector<jchar> units;
    units.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80u) {
            units.push_back(lead);
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        if (lead >= 0xC2u && lead <= 0xDFu) {
            length = 2;
            code = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0u && lead <= 0xEFu) {
            length = 3;
            code = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0u && lead <= 0xF4u) {
            length = 4;
            code = lead & 0x07u;
            minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = is_continuation(bytes[i + k]);
            code = (code << 6) | (bytes[i + k] & 0x3Fu);
        }
        if (!valid || code < minimum || code > 0x10FFFF) {
            units.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<jchar>(0xD800u + (code >> 10)));
            units.push_back(static_cast<jchar>(0xDC00u + (code & 0x3FFu)));
        } else {
            // Three-byte surrogates are kept as the code unit they name.
            units.push_back(static_cast<jchar>(code));
        }
        i += length;
    }
    return units;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string utf8_from_utf16(const jchar* units, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// --- Failures in the VM -------------------------------------------------------------------

// The text of a Java exception: its toString(), or its class's name when that fails.
std::string throwable_text(JNIEnv* env, jthrowable throwable) {
    JavaLocalFrame frame(env, frame_capacity);
    jclass object_class = env->FindClass("java/lang/Object");
    jmethodID to_string =
        object_class ? env->GetMethodID(object_class, "toString", to_string_signature) : nullptr;
    jobject text = to_string ? env->CallObjectMethod(throwable, to_string) : nullptr;
    if (env->ExceptionCheck() || text == nullptr) {
        env->ExceptionClear();
        return "a Java exception";
    }
    return utf8_from_java_string(env, static_cast<jstring>(text));
}

// Every call into the VM is followed by this: an exception it raised is taken, cleared and
// raised as CallBackError, so that no further JNI call runs with it pending.
void check_java(JNIEnv* env, const std::string& context, const std::string& name = std::string()) {
    if (!env->ExceptionCheck()) {
        return;
    }
    jthrowable throwable = env->ExceptionOccurred();
    env->ExceptionClear();
    std::string text = throwable_text(env, throwable);
    env->DeleteLocalRef(throwable);
    throw CallBackError("Java call: " + context + " raised " + text, name);
}

// A failed lookup leaves NoSuchMethodError or NoSuchFieldError pending; it only means "absent".
void clear_lookup_failure(JNIEnv* env) {
    env->ExceptionClear();
}

jclass find_class(JNIEnv* env, const char* name) {
    jclass found = env->FindClass(name);
    check_java(env, std::string("finding class ") + name);
    return found;
}

// Null, with nothing pending, when the class cannot be loaded (Rhino need not be present).
jclass find_optional_class(JNIEnv* env, const char* name) {
    jclass found = env->FindClass(name);
    if (found == nullptr) {
        env->ExceptionClear();
    }
    return found;
}

jmethodID method_id(JNIEnv* env, jclass java_class, const char* name, const char* signature) {
    jmethodID id = env->GetMethodID(java_class, name, signature);
    check_java(env, std::string("finding method ") + name + signature);
    return id;
}

bool is_instance(JNIEnv* env, jobject object, const char* class_name) {
    jclass java_class = find_class(env, class_name);
    const bool result = env->IsInstanceOf(object, java_class) == JNI_TRUE;
    env->DeleteLocalRef(java_class);
    return result;
}

jobject new_object(JNIEnv* env, const char* class_name, const char* signature, ...) {
    jclass java_class = find_class(env, class_name);
    jmethodID constructor = method_id(env, java_class, "<init>", signature);
    va_list arguments;
    va_start(arguments, signature);
    jobject made = env->NewObjectV(java_class, constructor, arguments);
    va_end(arguments);
    check_java(env, std::string("making a ") + class_name);
    env->DeleteLocalRef(java_class);
    return made;
}

std::string class_name_of(JNIEnv* env, jclass java_class) {
    JavaLocalFrame frame(env, frame_capacity);
    jclass class_class = find_class(env, "java/lang/Class");
    jmethodID get_name = env->GetMethodID(class_class, "getName", to_string_signature);
    if (get_name == nullptr) {
        clear_lookup_failure(env);
        return std::string();
    }
    jobject name = env->CallObjectMethod(java_class, get_name);
    check_java(env, "Class.getName");
    return name ? utf8_from_java_string(env, static_cast<jstring>(name)) : std::string();
}

// --- Java-held values ---------------------------------------------------------------------

jobject held_object(const Any& value) {
    return value.payload_as<javaValue>().object();
}

bool is_java_held(const Any& value) {
    return value.lang() == &the_support;
}

Any java_held(JNIEnv* env, jobject object, std::uint32_t type, const std::string& name) {
    return Any(&the_support, type, std::make_shared<javaValue>(env, object), name);
}

// A Java number: language 1, kind integer or float, signed, 4 or 8 bytes.
bool is_java_number(std::uint32_t type) {
    return (type & 0xfefef3u) == 0x128200u;
}

[[noreturn]] void refuse_conversion(const char* prefix, const Any& value) {
    throw InvalidConversion(prefix + type_text(value.type()), value.name());
}

// Calls a no-argument method of java/lang/Number or java/lang/Boolean on a held value.
template <class Result, class Call>
Result read_held(const Any& value, const char* class_name, const char* method,
                 const char* signature, Call call) {
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jclass java_class = find_class(env, class_name);
    jmethodID id = method_id(env, java_class, method, signature);
    const Result result = call(env, held_object(value), id);
    check_java(env, std::string(class_name) + "." + method, value.name());
    return result;
}

std::int64_t java_long_value(const Any& value) {
    return read_held<std::int64_t>(value, "java/lang/Number", "longValue", "()J",
                                   [](JNIEnv* env, jobject object, jmethodID id) {
                                       return static_cast<std::int64_t>(
                                           env->CallLongMethod(object, id));
                                   });
}

// --- Native values from Java objects -------------------------------------------------------

Any from_big_integer(JNIEnv* env, jobject object, const std::string& name) {
    jclass object_class = find_class(env, "java/lang/Object");
    jmethodID to_string = env->GetMethodID(object_class, "toString", to_string_signature);
    if (to_string == nullptr) {
        clear_lookup_failure(env);
        return Any(std::string(), name);
    }
    jobject text_object = env->CallObjectMethod(object, to_string);
    check_java(env, "BigInteger.toString", name);
    const std::string text =
        text_object ? utf8_from_java_string(env, static_cast<jstring>(text_object)) : std::string();
    const bool negative = !text.empty() && text[0] == '-';
    const auto too_wide = [&]() {
        return InvalidConversion("BigInteger " + text + " does not fit in a 128-bit integer", name);
    };
    // A magnitude below 2^127 (2^127 itself when negative) is a signed 128-bit value; one up to
    // 2^128 - 1 an unsigned one; anything larger is refused rather than wrapped.
    LargeUnsigned magnitude;
    try {
        magnitude = LargeUnsigned::from_string(negative ? text.substr(1) : text);
    } catch (const zel::large_int_error&) {
        throw too_wide();
    }
    const bool top_bit = (magnitude.word(0) & 0x80000000u) != 0;
    if (!negative) {
        return top_bit ? Any(magnitude, name) : Any(LargeInt(magnitude), name);
    }
    const bool is_lowest = magnitude.word(0) == 0x80000000u && magnitude.word(1) == 0 &&
                           magnitude.word(2) == 0 && magnitude.word(3) == 0;
    if (top_bit && !is_lowest) {
        throw too_wide();
    }
    const LargeInt signed_magnitude(magnitude);
    return Any(-signed_magnitude, name);
}

// A primitive array copied out into a native typed list.
template <class Element, class JavaArray>
Any from_primitive_array(JNIEnv* env, jobject array,
                         void (JNIEnv::*read)(JavaArray, jsize, jsize, Element*),
                         const std::string& name) {
    const auto typed = static_cast<JavaArray>(array);
    const jsize length = env->GetArrayLength(typed);
    std::vector<Element> elements(static_cast<std::size_t>(length));
    if (length > 0) {
        (env->*read)(typed, 0, length, elements.data());
        check_java(env, "reading an array", name);
    }
    return Any(elements, name);
}

} // namespace

// --- Text ---------------------------------------------------------------------------------

jstring java_string_from_utf8(JNIEnv* env, const std::string& text) {
    const std::vector<jchar> units = utf16_from_utf8(text);
    if (units.size() > static_cast<std::size_t>(std::numeric_limits<jsize>::max())) {
        throw InvalidConversion("a text of " + std::to_string(text.size()) +
                                " bytes is too long for a Java string");
    }
    return env->NewString(units.data(), static_cast<jsize>(units.size()));
}

std::string utf8_from_java_string(JNIEnv* env, jstring string) {
    const jsize length = env->GetStringLength(string);
    std::vector<jchar> units(static_cast<std::size_t>(length));
    if (length > 0) {
        env->GetStringRegion(string, 0, length, units.data());
        check_java(env, "reading a string");
    }
    return utf8_from_utf16(units.data(), units.size());
}

bool text_from_java_argument(JNIEnv* env, jstring string, std::string& text) noexcept {
    cache_java_vm(env);
    if (string == nullptr) {
        throw_java_exception(env, JavaExceptionCode::NullPointer, "null string");
        return false;
    }
    try {
        text = utf8_from_java_string(env, string);
        return true;
    } catch (...) {
        raise_java_exception(env);
        return false;
    }
}

jstring java_text_result(JNIEnv* env, const std::string& text) noexcept {
    try {
        return java_string_from_utf8(env, text);
    } catch (...) {
        raise_java_exception(env);
        return nullptr;
    }
}

// --- The VM -------------------------------------------------------------------------------

void cache_java_vm(JNIEnv* env) {
    if (cached_vm.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) < 0 || vm == nullptr) {
        return;
    }
    JavaVM* expected = nullptr;
    cached_vm.compare_exchange_strong(expected, vm, std::memory_order_acq_rel);
}

JNIEnv* java_env() {
    JavaVM* vm = cached_vm.load(std::memory_order_acquire);
    if (vm == nullptr) {
        return nullptr;
    }
    void* env = nullptr;
    if (vm->GetEnv(&env, jni_version) != JNI_OK) {
        return nullptr;
    }
    return static_cast<JNIEnv*>(env);
}

JavaLocalFrame::JavaLocalFrame(JNIEnv* env, jint capacity)
    : env_(env), pushed_(env->PushLocalFrame(capacity) == 0) {
    if (!pushed_) {
        check_java(env, "making room for local references");
    }
}

JavaLocalFrame::~JavaLocalFrame() {
    if (pushed_) {
        env_->PopLocalFrame(nullptr);
    }
}

jobject JavaLocalFrame::keep(jobject result) noexcept {
    if (!pushed_) {
        return result;
    }
    pushed_ = false;
    return env_->PopLocalFrame(result);
}

Java_thread_guard::Java_thread_guard() {
    JavaVM* vm = cached_vm.load(std::memory_order_acquire);
    if (vm == nullptr) {
        throw CallBackError("Java call: no Java VM has called the library");
    }
    void* env = nullptr;
    const jint state = vm->GetEnv(&env, jni_version);
    if (state == JNI_OK) {
        env_ = static_cast<JNIEnv*>(env);
        return;
    }
    if (state != JNI_EDETACHED || vm->AttachCurrentThread(&env, nullptr) != JNI_OK) {
        throw CallBackError("Java call: the thread cannot be attached to the Java VM");
    }
    env_ = static_cast<JNIEnv*>(env);
    attached_here_ = true;
}

Java_thread_guard::~Java_thread_guard() {
    if (attached_here_) {
        cached_vm.load(std::memory_order_acquire)->DetachCurrentThread();
    }
}

javaValue::javaValue(JNIEnv* env, jobject object) : object_(env->NewGlobalRef(object)) {
    if (object_ == nullptr && object != nullptr) {
        env->ExceptionClear();
        throw std::bad_alloc();
    }
}

javaValue::~javaValue() {
    JavaVM* vm = cached_vm.load(std::memory_order_acquire);
    if (vm == nullptr || object_ == nullptr) {
        return;
    }
    void* env = nullptr;
    const jint state = vm->GetEnv(&env, jni_version);
    if (state == JNI_OK) {
        static_cast<JNIEnv*>(env)->DeleteGlobalRef(object_);
    } else if (state == JNI_EDETACHED && vm->AttachCurrentThread(&env, nullptr) == JNI_OK) {
        static_cast<JNIEnv*>(env)->DeleteGlobalRef(object_);
        vm->DetachCurrentThread();
    }
}

// --- Java objects to values ---------------------------------------------------------------

Any any_from_java(JNIEnv* env, jobject object, const std::string& name) {
    cache_java_vm(env);
    if (object == nullptr) {
        Any empty;
        empty.set_name(name);
        return empty;
    }
    JavaLocalFrame frame(env, frame_capacity);
    // Held values, in the order that decides between overlapping classes.
    static const std::pair<const char*, std::uint32_t> held_classes[] = {
        {"[Ljava/lang/Object;", java_object_array},
        {"java/lang/Float", java_float},
        {"java/lang/Double", java_double},
        {"java/lang/Long", java_long},
    };
    for (const auto& held : held_classes) {
        if (is_instance(env, object, held.first)) {
            return java_held(env, object, held.second, name);
        }
    }
    if (is_instance(env, object, "java/math/BigInteger")) {
        return from_big_integer(env, object, name);
    }
    if (is_instance(env, object, "java/lang/Number")) {
        return java_held(env, object, java_int, name);
    }
    if (is_instance(env, object, "java/lang/Boolean")) {
        return java_held(env, object, java_bool, name);
    }
    if (is_instance(env, object, "java/lang/String")) {
        return Any(utf8_from_java_string(env, static_cast<jstring>(object)), name);
    }
    if (is_instance(env, object, "java/lang/reflect/Method")) {
        return java_held(env, object, java_method, name);
    }
    if (is_instance(env, object, "[B")) {
        return from_primitive_array(env, object, &JNIEnv::GetByteArrayRegion, name);
    }
    if (is_instance(env, object, "[S")) {
        return from_primitive_array(env, object, &JNIEnv::GetShortArrayRegion, name);
    }
    if (is_instance(env, object, "[I")) {
        return from_primitive_array(env, object, &JNIEnv::GetIntArrayRegion, name);
    }
    if (is_instance(env, object, "[J")) {
        return from_primitive_array(env, object, &JNIEnv::GetLongArrayRegion, name);
    }
    if (is_instance(env, object, "[F")) {
        return from_primitive_array(env, object, &JNIEnv::GetFloatArrayRegion, name);
    }
    if (is_instance(env, object, "[D")) {
        return from_primitive_array(env, object, &JNIEnv::GetDoubleArrayRegion, name);
    }
    // Rhino's objects are read through Rhino's own operations; without Rhino there are none.
    jclass scriptable = find_optional_class(env, scriptable_class);
    if (scriptable != nullptr && env->IsInstanceOf(object, scriptable) == JNI_TRUE) {
        return java_held(env, object, javascript_object, name);
    }
    if (is_instance(env, object, "java/util/Map")) {
        return java_held(env, object, java_map, name);
    }
    return java_held(env, object, java_object, name);
}

// --- Values to Java objects ----------------------------------------------------------------

namespace {

jsize java_length(std::size_t size, const Any& value) {
    if (size > static_cast<std::size_t>(std::numeric_limits<jsize>::max())) {
        throw InvalidConversion("a list of " + std::to_string(size) +
                                    " elements is too long for a Java array",
                                value.name());
    }
    return static_cast<jsize>(size);
}

template <class JavaArray, class Element, class Source>
jobject to_primitive_array(JNIEnv* env, const Any& value, const std::vector<Source>& elements,
                           JavaArray (JNIEnv::*make)(jsize),
                           void (JNIEnv::*write)(JavaArray, jsize, jsize, const Element*)) {
    static_assert(sizeof(Source) == sizeof(Element), "element widths differ");
    const jsize length = java_length(elements.size(), value);
    JavaArray array = (env->*make)(length);
    check_java(env, "making an array", value.name());
    if (length > 0) {
        // Signed and unsigned lists of one width share the bits.
        (env->*write)(array, 0, length, reinterpret_cast<const Element*>(elements.data()));
        check_java(env, "filling an array", value.name());
    }
    return array;
}

jobject big_integer(JNIEnv* env, bool negative, const LargeUnsigned& magnitude) {
    const std::string digits = (negative ? "-" : "") + magnitude.to_short_hex_string();
    jstring text = java_string_from_utf8(env, digits);
    check_java(env, "making a string");
    return new_object(env, "java/math/BigInteger", "(Ljava/lang/String;I)V", text, jint{16});
}

jobject unsigned_to_java(JNIEnv* env, const LargeUnsigned& number);

jobject integer_to_java(JNIEnv* env, const Any& value) {
    constexpr std::int64_t int_min = std::numeric_limits<jint>::min();
    constexpr std::int64_t int_max = std::numeric_limits<jint>::max();
    if (type_is_signed(value.type())) {
        const LargeInt number =
            value.type() == any_int128 ? value.payload_as<LargeInt>() : value.to_large_int();
        const LargeInt low(static_cast<std::int64_t>(number.low_uint64()));
        if (low == number) {
            const auto n = static_cast<std::int64_t>(number.low_uint64());
            if (n >= int_min && n <= int_max) {
                return new_object(env, "java/lang/Integer", "(I)V", static_cast<jint>(n));
            }
            return new_object(env, "java/lang/Long", "(J)V", static_cast<jlong>(n));
        }
        LargeInt magnitude = number;
        if (number.is_negative()) {
            magnitude.negate();
        }
        return big_integer(env, number.is_negative(), LargeUnsigned(magnitude));
    }
    return unsigned_to_java(env, value.type() == any_uint128 ? value.payload_as<LargeUnsigned>()
                                                             : value.to_large_unsigned());
}

jobject unsigned_to_java(JNIEnv* env, const LargeUnsigned& number) {
    constexpr std::int64_t int_max = std::numeric_limits<jint>::max();
    const bool fits_64 = number.word(0) == 0 && number.word(1) == 0;
    const std::uint64_t n = number.low_uint64();
    if (fits_64 && n <= static_cast<std::uint64_t>(int_max)) {
        return new_object(env, "java/lang/Integer", "(I)V", static_cast<jint>(n));
    }
    if (fits_64 && n <= static_cast<std::uint64_t>(std::numeric_limits<jlong>::max())) {
        return new_object(env, "java/lang/Long", "(J)V", static_cast<jlong>(n));
    }
    return big_integer(env, false, number);
}

jobjectArray object_array(JNIEnv* env, const Any& value, std::size_t size,
                          const char* element_class) {
    const jsize length = java_length(size, value);
    jclass java_class = find_class(env, element_class);
    jobjectArray array = env->NewObjectArray(length, java_class, nullptr);
    check_java(env, "making an array", value.name());
    return array;
}

void store(JNIEnv* env, jobjectArray array, jsize index, jobject element, const Any& value) {
    env->SetObjectArrayElement(array, index, element);
    check_java(env, "storing an array element", value.name());
    env->DeleteLocalRef(element);
}

// The objects of a packed list, made as java_object_from_any makes those of the list of values
// it reads as (each element read from the list's items rather than made as a value first). The
// classes and constructors are looked up once for the whole list.
class packed_to_java {
public:
    packed_to_java(JNIEnv* env, const Any& value)
        : env_(env), value_(value), object_class_(find_class(env, "java/lang/Object")),
          string_class_(find_class(env, "java/lang/String")),
          integer_class_(find_class(env, "java/lang/Integer")),
          long_class_(find_class(env, "java/lang/Long")),
          new_integer_(method_id(env, integer_class_, "<init>", "(I)V")),
          new_long_(method_id(env, long_class_, "<init>", "(J)V")) {}
    ~packed_to_java() {
        for (jclass known : {object_class_, string_class_, integer_class_, long_class_}) {
            env_->DeleteLocalRef(known);
        }
    }
    packed_to_java(const packed_to_java&) = delete;
    packed_to_java& operator=(const packed_to_java&) = delete;

    jobject list(const PackedList& packed) {
        jobjectArray array = objects(object_class_, packed.size());
        for (std::size_t i = 0; i < packed.size(); ++i) {
            PackedList::Reader reader = packed.element_reader(i);
            store(env_, array, static_cast<jsize>(i), element(reader.next(), reader), value_);
        }
        return array;
    }

private:
    jobject element(const PackedList::Item& item, PackedList::Reader& reader) {
        switch (item.tag) {
        case PackedList::tag_uint32:
        case PackedList::tag_uint64:
            return number(item.number);
        case PackedList::tag_text:
            return text(std::string(item.data, item.count));
        case PackedList::tag_texts: {
            jobjectArray array = objects(string_class_, item.count);
            for (std::uint32_t i = 0; i < item.count; ++i) {
                store(env_, array, static_cast<jsize>(i), text(std::string(reader.text())), value_);
            }
            return array;
        }
        case PackedList::tag_bytes: {
            jbyteArray array = env_->NewByteArray(java_length(item.count, value_));
            check_java(env_, "making an array", value_.name());
            if (item.count > 0) {
                env_->SetByteArrayRegion(array, 0, static_cast<jsize>(item.count),
                                         reinterpret_cast<const jbyte*>(item.data));
                check_java(env_, "filling an array", value_.name());
            }
            return array;
        }
        case PackedList::tag_values:
        default: {
            JavaLocalFrame frame(env_, frame_capacity);
            jobjectArray array = objects(object_class_, item.count);
            for (std::uint32_t i = 0; i < item.count; ++i) {
                store(env_, array, static_cast<jsize>(i), element(reader.next(), reader), value_);
            }
            return frame.keep(array);
        }
        }
    }

    // As integer_to_java gives an unsigned number: Integer, Long, or BigInteger past Long.
    jobject number(std::uint64_t value) {
        jobject made = nullptr;
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<jint>::max())) {
            made = env_->NewObject(integer_class_, new_integer_, static_cast<jint>(value));
        } else if (value <= static_cast<std::uint64_t>(std::numeric_limits<jlong>::max())) {
            made = env_->NewObject(long_class_, new_long_, static_cast<jlong>(value));
        } else {
            return unsigned_to_java(env_, LargeUnsigned(value));
        }
        check_java(env_, "making a number", value_.name());
        return made;
    }

    jobjectArray objects(jclass element_class, std::size_t size) {
        jobjectArray array =
            env_->NewObjectArray(java_length(size, value_), element_class, nullptr);
        check_java(env_, "making an array", value_.name());
        return array;
    }

    jstring text(const std::string& utf8) {
        jstring made = java_string_from_utf8(env_, utf8);
        check_java(env_, "making a string", value_.name());
        return made;
    }

    JNIEnv* env_;
    const Any& value_;
    jclass object_class_;
    jclass string_class_;
    jclass integer_class_;
    jclass long_class_;
    jmethodID new_integer_;
    jmethodID new_long_;
};

jobject list_to_java(JNIEnv* env, const Any& value) {
    switch (value.type()) {
    case any_list_packed:
        return packed_to_java(env, value).list(value.payload_as<PackedList>());
    case any_list_any: {
        const auto& elements = value.payload_as<std::vector<Any>>();
        jobjectArray array = object_array(env, value, elements.size(), "java/lang/Object");
        for (std::size_t i = 0; i < elements.size(); ++i) {
            store(env, array, static_cast<jsize>(i), java_object_from_any(env, elements[i]), value);
        }
        return array;
    }
    case any_list_string: {
        const auto& elements = value.payload_as<std::vector<std::string>>();
        jobjectArray array = object_array(env, value, elements.size(), "java/lang/String");
        for (std::size_t i = 0; i < elements.size(); ++i) {
            jstring text = java_string_from_utf8(env, elements[i]);
            check_java(env, "making a string", value.name());
            store(env, array, static_cast<jsize>(i), text, value);
        }
        return array;
    }
    case any_list_uint8:
        return to_primitive_array(env, value, value.payload_as<std::vector<std::uint8_t>>(),
                                  &JNIEnv::NewByteArray, &JNIEnv::SetByteArrayRegion);
    case any_list_int8:
        return to_primitive_array(env, value, value.payload_as<std::vector<std::int8_t>>(),
                                  &JNIEnv::NewByteArray, &JNIEnv::SetByteArrayRegion);
    case any_list_uint16:
        return to_primitive_array(env, value, value.payload_as<std::vector<std::uint16_t>>(),
                                  &JNIEnv::NewShortArray, &JNIEnv::SetShortArrayRegion);
    case any_list_int16:
        return to_primitive_array(env, value, value.payload_as<std::vector<std::int16_t>>(),
                                  &JNIEnv::NewShortArray, &JNIEnv::SetShortArrayRegion);
    case any_list_uint32:
        return to_primitive_array(env, value, value.payload_as<std::vector<std::uint32_t>>(),
                                  &JNIEnv::NewIntArray, &JNIEnv::SetIntArrayRegion);
    case any_list_int32:
        return to_primitive_array(env, value, value.payload_as<std::vector<std::int32_t>>(),
                                  &JNIEnv::NewIntArray, &JNIEnv::SetIntArrayRegion);
    case any_list_uint64:
        return to_primitive_array(env, value, value.payload_as<std::vector<std::uint64_t>>(),
                                  &JNIEnv::NewLongArray, &JNIEnv::SetLongArrayRegion);
    case any_list_int64:
        return to_primitive_array(env, value, value.payload_as<std::vector<std::int64_t>>(),
                                  &JNIEnv::NewLongArray, &JNIEnv::SetLongArrayRegion);
    case any_list_float:
        return to_primitive_array(env, value, value.payload_as<std::vector<float>>(),
                                  &JNIEnv::NewFloatArray, &JNIEnv::SetFloatArrayRegion);
    case any_list_double:
        return to_primitive_array(env, value, value.payload_as<std::vector<double>>(),
                                  &JNIEnv::NewDoubleArray, &JNIEnv::SetDoubleArrayRegion);
    default:
        return new_object(env, "java/lang/Object", "()V");
    }
}

jobject mapping_to_java(JNIEnv* env, const Any& value) {
    const Any::Items items = value.items();
    jobjectArray array = object_array(env, value, items.size(), "java/lang/Object");
    for (std::size_t i = 0; i < items.size(); ++i) {
        JavaLocalFrame frame(env, frame_capacity);
        jobjectArray pair = object_array(env, value, 2, "java/lang/Object");
        store(env, pair, 0, java_object_from_any(env, items[i].first), value);
        store(env, pair, 1, java_object_from_any(env, items[i].second), value);
        store(env, array, static_cast<jsize>(i), frame.keep(pair), value);
    }
    return array;
}

jobject native_to_java(JNIEnv* env, const Any& value) {
    switch (value.kind()) {
    case kind_bool:
        return new_object(env, "java/lang/Boolean", "(Z)V",
                          static_cast<jboolean>(value.to_bool() ? JNI_TRUE : JNI_FALSE));
    case kind_integer:
        return integer_to_java(env, value);
    case kind_float:
        return new_object(env, "java/lang/Double", "(D)V", static_cast<jdouble>(value.to_double()));
    case kind_string: {
        jstring text = java_string_from_utf8(env, value.to_string());
        check_java(env, "making a string", value.name());
        return text;
    }
    case kind_list:
        return list_to_java(env, value);
    case kind_mapping:
        return mapping_to_java(env, value);
    case kind_blob: {
        // Raw memory reaches Java as byte[].
        const Blob blob = value.to_blob();
        const jsize length = java_length(blob.size, value);
        jbyteArray array = env->NewByteArray(length);
        check_java(env, "making an array", value.name());
        if (length > 0) {
            env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(blob.begin()));
            check_java(env, "filling an array", value.name());
        }
        return array;
    }
    default:
        return new_object(env, "java/lang/Object", "()V");
    }
}

} // namespace

jobject java_object_from_any(JNIEnv* env, const Any& value) {
    cache_java_vm(env);
    if (value.language() != language_native) {
        if (is_java_held(value)) {
            jobject reference = env->NewLocalRef(held_object(value));
            check_java(env, "making a local reference", value.name());
            return reference;
        }
        // Held by another script language: its native reading is what Java can be given.
        return java_object_from_any(env, value.to_native());
    }
    JavaLocalFrame frame(env, frame_capacity);
    return frame.keep(native_to_java(env, value));
}

jobject java_from_any(JNIEnv* env, const Any& value) {
    try {
        return java_object_from_any(env, value);
    } catch (...) {
        raise_java_exception(env);
    }
    return nullptr;
}

bool unsigned_from_java_argument(JNIEnv* env, jobject number, const char* name,
                                 unsigned long long& value) noexcept {
    cache_java_vm(env);
    if (number == nullptr) {
        throw_java_exception(env, JavaExceptionCode::NullPointer, "null BigInteger");
        return false;
    }
    try {
        const Any converted = any_from_java(env, number, name);
        // A BigInteger below 2^127 reads as a signed 128-bit value, a larger one as an unsigned
        // one; a value outside 0 to 2^64 - 1 is refused rather than wrapped.
        bool fits = false;
        if (converted.type() == any_int128) {
            const LargeInt read = converted.payload_as<LargeInt>();
            fits = !read.is_negative() && (read >> 64).is_zero();
        }
        if (!fits) {
            ThrowUnsignedOutOfRange(to_text(converted), ~0ull, name);
        }
        value = converted.to_unsigned();
        return true;
    } catch (...) {
        raise_java_exception(env);
        return false;
    }
}

bool unsigned_from_java_number(JNIEnv* env, jlong number, unsigned long long largest,
                               const char* name, unsigned long long& value) noexcept {
    cache_java_vm(env);
    try {
        if (number < 0 || static_cast<unsigned long long>(number) > largest) {
            ThrowUnsignedOutOfRange(std::to_string(static_cast<long long>(number)), largest, name);
        }
        value = static_cast<unsigned long long>(number);
        return true;
    } catch (...) {
        raise_java_exception(env);
        return false;
    }
}

jobject java_unsigned_result(JNIEnv* env, unsigned long long value) noexcept {
    try {
        JavaLocalFrame frame(env, frame_capacity);
        return frame.keep(
            big_integer(env, false, LargeUnsigned(static_cast<std::uint64_t>(value))));
    } catch (...) {
        raise_java_exception(env);
        return nullptr;
    }
}

jobject java_from_any(JNIEnv* env, std::unique_ptr<Any> value) {
    return value ? java_from_any(env, *value) : nullptr;
}

jobject java_from_any(JNIEnv* env, std::unique_ptr<std::vector<Any>> values) {
    return values ? java_from_any(env, Any(*values)) : nullptr;
}

// --- Calls into Java objects ---------------------------------------------------------------

namespace {

// The parameter types of a JNI method signature, one descriptor each, and its return type.
struct MethodSignature {
    std::vector<std::string> parameters;
    std::string result;
};

MethodSignature parse_signature(const std::string& method, const std::string& signature) {
    const auto malformed = [&]() {
        return CallBackError("Java call: malformed signature '" + signature + "' of method " +
                             method);
    };
    if (signature.empty() || signature[0] != '(') {
        throw malformed();
    }
    MethodSignature parsed;
    std::size_t i = 1;
    // One type descriptor from position i; returns its end.
    const auto descriptor_end = [&](std::size_t from) {
        std::size_t end = from;
        while (end < signature.size() && signature[end] == '[') {
            ++end;
        }
        if (end >= signature.size()) {
            throw malformed();
        }
        if (signature[end] == 'L') {
            end = signature.find(';', end);
            if (end == std::string::npos) {
                throw malformed();
            }
        } else if (std::strchr("ZBCSIJFD", signature[end]) == nullptr) {
            throw malformed();
        }
        return end + 1;
    };
    while (i < signature.size() && signature[i] != ')') {
        const std::size_t end = descriptor_end(i);
        parsed.parameters.push_back(signature.substr(i, end - i));
        i = end;
    }
    if (i >= signature.size()) {
        throw malformed();
    }
    ++i;
    if (i < signature.size() && signature[i] == 'V' && i + 1 == signature.size()) {
        parsed.result = "V";
    } else if (descriptor_end(i) == signature.size()) {
        parsed.result = signature.substr(i);
    } else {
        throw malformed();
    }
    return parsed;
}

// The arguments of a call as separate values: a list gives its elements, the empty value none,
// any other value itself.
std::vector<Any> argument_values(const Any& arguments) {
    std::vector<Any> values;
    if (arguments.empty()) {
        return values;
    }
    if (arguments.kind() != kind_list) {
        values.push_back(arguments);
        return values;
    }
    const std::uint32_t count = arguments.size();
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        values.push_back(arguments.get_element(static_cast<std::int32_t>(i)));
    }
    return values;
}

// As argument_values, for the argument lists of callback descriptions, which refuse a text.
std::vector<Any> callback_arguments(const Any& arguments) {
    if (arguments.kind() == kind_string) {
        throw InvalidConversion("Java call: the arguments must be a list, not a string",
                                arguments.name());
    }
    return argument_values(arguments);
}

// An integral value and whether the value has one: integers and bools as they are, floats when
// they are whole numbers within the 64-bit range.
bool integral_value(const Any& value, std::int64_t& result) {
    switch (value.kind()) {
    case kind_bool:
        result = value.to_bool() ? 1 : 0;
        return true;
    case kind_integer:
        if (type_is_signed(value.type())) {
            const LargeInt number = value.to_large_int();
            result = static_cast<std::int64_t>(number.low_uint64());
            return LargeInt(result) == number;
        } else {
            const LargeUnsigned number = value.to_large_unsigned();
            result = static_cast<std::int64_t>(number.low_uint64());
            return result >= 0 && LargeUnsigned(static_cast<std::uint64_t>(result)) == number;
        }
    case kind_float: {
        const double number = value.to_double();
        // 2^63 is the first double past the signed 64-bit range.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) ||
            std::trunc(number) != number) {
            return false;
        }
        result = static_cast<std::int64_t>(number);
        return true;
    }
    default:
        return false;
    }
}

bool numeric_value(const Any& value, double& result) {
    switch (value.kind()) {
    case kind_bool:
    case kind_integer:
    case kind_float:
        result = value.to_double();
        return true;
    default:
        return false;
    }
}

// The JNI argument for one parameter, made from the member that the parameter's type needs.
jvalue java_argument(JNIEnv* env, const std::string& method, std::size_t index,
                     const std::string& type, const Any& value) {
    const auto refuse = [&]() {
        return InvalidConversion("Java call: argument " + std::to_string(index + 1) + " of " +
                                     method + ", " + type_text(value.type()) +
                                     ", does not fit the parameter type " + type,
                                 value.name());
    };
    jvalue argument;
    std::int64_t integral = 0;
    double number = 0;
    const auto integral_in = [&](std::int64_t lowest, std::int64_t highest) {
        if (!integral_value(value, integral) || integral < lowest || integral > highest) {
            throw refuse();
        }
        return integral;
    };
    switch (type[0]) {
    case 'Z':
        if (value.kind() != kind_bool && value.kind() != kind_integer) {
            throw refuse();
        }
        argument.z = value.to_bool() ? JNI_TRUE : JNI_FALSE;
        break;
    case 'B':
        argument.b = static_cast<jbyte>(integral_in(-128, 127));
        break;
    case 'C':
        argument.c = static_cast<jchar>(integral_in(0, 0xFFFF));
        break;
    case 'S':
        argument.s = static_cast<jshort>(integral_in(-32768, 32767));
        break;
    case 'I':
        argument.i = static_cast<jint>(
            integral_in(std::numeric_limits<jint>::min(), std::numeric_limits<jint>::max()));
        break;
    case 'J':
        argument.j = static_cast<jlong>(
            integral_in(std::numeric_limits<jlong>::min(), std::numeric_limits<jlong>::max()));
        break;
    case 'F':
        if (!numeric_value(value, number) ||
            (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())) {
            throw refuse();
        }
        argument.f = static_cast<jfloat>(number);
        break;
    case 'D':
        if (!numeric_value(value, number)) {
            throw refuse();
        }
        argument.d = number;
        break;
    default:
        argument.l = java_object_from_any(env, value);
        break;
    }
    return argument;
}

Any call_java_method(JNIEnv* env, jobject object, jmethodID id, const std::string& method,
                     const MethodSignature& signature, const jvalue* arguments,
                     const std::string& name) {
    Any result;
    switch (signature.result[0]) {
    case 'V':
        env->CallVoidMethodA(object, id, arguments);
        break;
    case 'Z':
        result =
            Any(static_cast<std::uint8_t>(env->CallBooleanMethodA(object, id, arguments) ? 1 : 0));
        break;
    case 'B':
        result = Any(static_cast<std::int8_t>(env->CallByteMethodA(object, id, arguments)));
        break;
    case 'C':
        result = Any(static_cast<std::uint16_t>(env->CallCharMethodA(object, id, arguments)));
        break;
    case 'S':
        result = Any(static_cast<std::int16_t>(env->CallShortMethodA(object, id, arguments)));
        break;
    case 'I':
        result = Any(static_cast<std::int64_t>(env->CallIntMethodA(object, id, arguments)));
        break;
    case 'J':
        result = Any(static_cast<std::int64_t>(env->CallLongMethodA(object, id, arguments)));
        break;
    case 'F':
        result = Any(static_cast<float>(env->CallFloatMethodA(object, id, arguments)));
        break;
    case 'D':
        result = Any(static_cast<double>(env->CallDoubleMethodA(object, id, arguments)));
        break;
    default: {
        jobject returned = env->CallObjectMethodA(object, id, arguments);
        check_java(env, method, name);
        return any_from_java(env, returned);
    }
    }
    check_java(env, method, name);
    return result;
}

// An Object[] of the values.
jobjectArray java_object_array_of(JNIEnv* env, const std::vector<Any>& values) {
    return static_cast<jobjectArray>(java_object_from_any(env, Any(values)));
}

Any call_javascript(JNIEnv* env, jobject object, const std::string& method, const Any& arguments,
                    const std::string& name) {
    jclass java_class = env->GetObjectClass(object);
    jmethodID call_method_id =
        env->GetStaticMethodID(java_class, javascript_call_method, javascript_call_signature);
    check_java(env, std::string("finding ") + javascript_call_method, name);
    jstring method_name = java_string_from_utf8(env, method);
    check_java(env, "making a string", name);
    jobjectArray call_arguments = java_object_array_of(env, callback_arguments(arguments));
    jobject returned = env->CallStaticObjectMethod(java_class, call_method_id, object, method_name,
                                                   call_arguments);
    check_java(env, method, name);
    return any_from_java(env, returned);
}

[[noreturn]] void refuse_field(const char* prefix, JNIEnv* env, jclass java_class,
                               const Any& object, const std::string& field) {
    const std::string class_name = java_class ? class_name_of(env, java_class) : std::string();
    throw InvalidArgError(prefix + field + "' is not a valid field in " + type_text(object.type()) +
                              " : " + class_name,
                          object.name());
}

constexpr const char* get_field_prefix = "get(): '";
constexpr const char* set_field_prefix = "set(): '";

} // namespace

const Java_support& Java_support::instance() noexcept {
    return the_support;
}

bool Java_support::to_native_bool(const Any& value) const {
    if (value.type() != java_bool) {
        refuse_conversion("cast<bool>(): can't convert from ", value);
    }
    return read_held<bool>(value, "java/lang/Boolean", "booleanValue", "()Z",
                           [](JNIEnv* env, jobject object, jmethodID id) {
                               return env->CallBooleanMethod(object, id) == JNI_TRUE;
                           });
}

LargeInt Java_support::to_native_signed(const Any& value) const {
    if (!is_java_number(value.type())) {
        refuse_conversion("cast<signed>(): can't convert from ", value);
    }
    return LargeInt(java_long_value(value));
}

LargeUnsigned Java_support::to_native_unsigned(const Any& value) const {
    if (!is_java_number(value.type())) {
        refuse_conversion("cast<unsigned>(): can't convert from ", value);
    }
    return LargeUnsigned(static_cast<std::uint64_t>(java_long_value(value)));
}

double Java_support::to_native_double(const Any& value) const {
    if (!is_java_number(value.type())) {
        refuse_conversion("cast<double>(): can't convert from ", value);
    }
    return read_held<double>(value, "java/lang/Number", "doubleValue", "()D",
                             [](JNIEnv* env, jobject object, jmethodID id) {
                                 return static_cast<double>(env->CallDoubleMethod(object, id));
                             });
}

std::string Java_support::to_native_string(const Any& value) const {
    throw InvalidConversion("unexpected call to to_native_string", value.name());
}

Complex Java_support::to_native_complex(const Any& value) const {
    throw InvalidConversion("unexpected call to to_native_complex", value.name());
}

Any::Items Java_support::items(const Any& value) const {
    // The only Java-held mapping is a map (Any::items refuses the other kinds).
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jclass map_class = find_class(env, "java/util/Map");
    jclass set_class = find_class(env, "java/util/Set");
    jclass iterator_class = find_class(env, "java/util/Iterator");
    jclass entry_class = find_class(env, "java/util/Map$Entry");
    jmethodID entry_set = method_id(env, map_class, "entrySet", "()Ljava/util/Set;");
    jmethodID iterator = method_id(env, set_class, "iterator", "()Ljava/util/Iterator;");
    jmethodID has_next = method_id(env, iterator_class, "hasNext", "()Z");
    jmethodID next = method_id(env, iterator_class, "next", "()Ljava/lang/Object;");
    jmethodID get_key = method_id(env, entry_class, "getKey", "()Ljava/lang/Object;");
    jmethodID get_value = method_id(env, entry_class, "getValue", "()Ljava/lang/Object;");
    jobject entries = env->CallObjectMethod(held_object(value), entry_set);
    check_java(env, "Map.entrySet", value.name());
    jobject walk = env->CallObjectMethod(entries, iterator);
    check_java(env, "Set.iterator", value.name());
    Any::Items result;
    for (;;) {
        const bool more = env->CallBooleanMethod(walk, has_next) == JNI_TRUE;
        check_java(env, "Iterator.hasNext", value.name());
        if (!more) {
            break;
        }
        JavaLocalFrame entry_frame(env, frame_capacity);
        jobject entry = env->CallObjectMethod(walk, next);
        check_java(env, "Iterator.next", value.name());
        jobject key = env->CallObjectMethod(entry, get_key);
        check_java(env, "Map.Entry.getKey", value.name());
        jobject mapped = env->CallObjectMethod(entry, get_value);
        check_java(env, "Map.Entry.getValue", value.name());
        result.emplace_back(any_from_java(env, key), any_from_java(env, mapped));
    }
    return result;
}

std::uint32_t Java_support::size(const Any& value) const {
    if (value.type() != java_object_array) {
        return 1;
    }
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    const jsize length = env->GetArrayLength(static_cast<jarray>(held_object(value)));
    check_java(env, "reading an array length", value.name());
    return static_cast<std::uint32_t>(length);
}

Any Java_support::get_element(const Any& value, std::int32_t index) const {
    if (value.type() != java_object_array) {
        throw InvalidArgError("get():Java object contains unknown type of list", value.name());
    }
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jobject element =
        env->GetObjectArrayElement(static_cast<jobjectArray>(held_object(value)), index);
    check_java(env, "reading an array element", value.name());
    return any_from_java(env, element);
}

void Java_support::set_element(const Any& value, std::int32_t index, const Any& element) const {
    if (value.type() != java_object_array) {
        throw InvalidArgError("set():Java object contains unknown type of list", value.name());
    }
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jobject converted = java_object_from_any(env, element);
    env->SetObjectArrayElement(static_cast<jobjectArray>(held_object(value)), index, converted);
    check_java(env, "storing an array element", value.name());
}

bool Java_support::has_method(const Any& value, const std::string& name,
                              const std::string& signature) const {
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jobject object = java_object_from_any(env, value);
    jclass java_class = env->GetObjectClass(object);
    if (value.language() == language_javascript) {
        const bool found = env->GetStaticMethodID(java_class, javascript_call_method,
                                                  javascript_call_signature) != nullptr;
        clear_lookup_failure(env);
        return found;
    }
    if (env->GetMethodID(java_class, name.c_str(), signature.c_str()) == nullptr) {
        clear_lookup_failure(env);
        return false;
    }
    std::lock_guard<std::mutex> lock(signatures_mutex_);
    method_signatures_[name] = signature;
    return true;
}

std::string Java_support::method_signature(const std::string& name) const {
    std::lock_guard<std::mutex> lock(signatures_mutex_);
    const auto found = method_signatures_.find(name);
    return found == method_signatures_.end() ? std::string() : found->second;
}

Any Java_support::call(const Any& callable, const Any& arguments) const {
    Java_thread_guard guard;
    if (callable.kind() != kind_list) {
        return call_method(callable, callback_method, arguments);
    }
    const std::uint32_t count = callable.size();
    if (count == 0) {
        throw CallBackError("Java call: No function to call - was given an empty list",
                            callable.name());
    }
    if (count == 1) {
        return call(callable.get_element(0), arguments);
    }
    const Any target = callable.get_element(0);
    const Any description = callable.get_element(1);
    std::vector<Any> combined;
    for (std::uint32_t i = 2; i < count; ++i) {
        combined.push_back(callable.get_element(static_cast<std::int32_t>(i)));
    }
    for (Any& given : callback_arguments(arguments)) {
        combined.push_back(std::move(given));
    }
    if (description.kind() == kind_string) {
        return call_method(target, description.to_string(), Any(combined));
    }
    if (description.type() != java_method) {
        throw CallBackError(
            "Java call: Description passed as a list must be {Object,Method} or {Object,String}, "
            "not " +
                type_text(description.type()),
            callable.name());
    }
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jclass method_class = find_class(env, "java/lang/reflect/Method");
    jmethodID invoke = method_id(env, method_class, "invoke",
                                 "(Ljava/lang/Object;[Ljava/lang/Object;)Ljava/lang/Object;");
    jobject target_object = java_object_from_any(env, target);
    jobjectArray invoke_arguments = java_object_array_of(env, combined);
    jobject returned =
        env->CallObjectMethod(held_object(description), invoke, target_object, invoke_arguments);
    check_java(env, "Method.invoke", callable.name());
    return any_from_java(env, returned);
}

Any Java_support::call_method(const Any& object, const std::string& method,
                              const Any& arguments) const {
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jobject java_object = java_object_from_any(env, object);
    if (object.language() == language_javascript) {
        return call_javascript(env, java_object, method, arguments, object.name());
    }
    jclass java_class = env->GetObjectClass(java_object);
    const std::string signature_text = method_signature(method);
    jmethodID id = env->GetMethodID(java_class, method.c_str(), signature_text.c_str());
    if (id == nullptr) {
        clear_lookup_failure(env);
        throw CallBackError("Java call: method 'Object " + method + "(Object)' not found for " +
                                type_text(object.type()),
                            object.name());
    }
    const MethodSignature signature = parse_signature(method, signature_text);
    const std::vector<Any> values = argument_values(arguments);
    if (values.size() != signature.parameters.size()) {
        throw CallBackError("Java call: method " + method + signature_text + " takes " +
                                std::to_string(signature.parameters.size()) + " arguments, given " +
                                std::to_string(values.size()),
                            object.name());
    }
    // Each object argument holds a local reference until the call returns.
    if (env->EnsureLocalCapacity(frame_capacity + static_cast<jint>(values.size())) != 0) {
        check_java(env, "making room for the arguments", object.name());
    }
    std::vector<jvalue> java_arguments;
    java_arguments.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        java_arguments.push_back(java_argument(env, method, i, signature.parameters[i], values[i]));
    }
    return call_java_method(env, java_object, id, method, signature, java_arguments.data(),
                            object.name());
}

Any Java_support::get_attribute(const Any& object, const std::string& attribute) const {
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jobject java_object = java_object_from_any(env, object);
    jclass java_class = env->GetObjectClass(java_object);
    if (object.language() == language_javascript) {
        jmethodID get = method_id(env, java_class, "get", javascript_get_signature);
        jstring name = java_string_from_utf8(env, attribute);
        check_java(env, "making a string", object.name());
        jobject returned = env->CallObjectMethod(java_object, get, name, java_object);
        check_java(env, "Scriptable.get", object.name());
        return any_from_java(env, returned);
    }
    if (jfieldID field = env->GetFieldID(java_class, attribute.c_str(), "Z")) {
        return Any(env->GetBooleanField(java_object, field) == JNI_TRUE);
    }
    clear_lookup_failure(env);
    if (jfieldID field = env->GetFieldID(java_class, attribute.c_str(), "I")) {
        return Any(static_cast<std::int32_t>(env->GetIntField(java_object, field)));
    }
    clear_lookup_failure(env);
    for (const char* type : {string_signature, object_signature}) {
        if (jfieldID field = env->GetFieldID(java_class, attribute.c_str(), type)) {
            return any_from_java(env, env->GetObjectField(java_object, field));
        }
        clear_lookup_failure(env);
    }
    refuse_field(get_field_prefix, env, java_class, object, attribute);
}

void Java_support::set_attribute(const Any& object, const std::string& attribute,
                                 const Any& value) const {
    if (object.language() == language_native) {
        refuse_field(set_field_prefix, nullptr, nullptr, object, attribute);
    }
    Java_thread_guard guard;
    JNIEnv* env = guard.env();
    JavaLocalFrame frame(env, frame_capacity);
    jobject java_object = java_object_from_any(env, object);
    jclass java_class = env->GetObjectClass(java_object);
    jobject new_value = java_object_from_any(env, value);
    if (object.language() == language_javascript) {
        jmethodID put = method_id(env, java_class, "put", javascript_put_signature);
        jstring name = java_string_from_utf8(env, attribute);
        check_java(env, "making a string", object.name());
        env->CallVoidMethod(java_object, put, name, java_object, new_value);
        check_java(env, "Scriptable.put", object.name());
        return;
    }
    jfieldID field = env->GetFieldID(java_class, attribute.c_str(), object_signature);
    if (field == nullptr) {
        clear_lookup_failure(env);
        refuse_field(set_field_prefix, env, java_class, object, attribute);
    }
    env->SetObjectField(java_object, field, new_value);
    check_java(env, "setting a field", object.name());
}

ThreadGuard Java_support::thread_guard() const {
    return std::make_shared<Java_thread_guard>();
}

} // namespace Scripting
