#define PY_SSIZE_T_CLEAN
#include "scripting/values/python_support.h"

#include "scripting/values/native_lists.h"
#include "scripting/values/packed_list.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define XQ_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XQ_LEAK_CHECKED 1
#endif
#endif
#ifdef XQ_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace Scripting {

namespace {

// An object whose reference is abandoned because the interpreter is gone stays allocated to the
// process's end, on purpose: under the sanitizers the leak checker is told so (it would report
// it and what it holds, since nothing reaches it once the interpreter is finalised).
void abandon_python_object(PyObject* object) noexcept {
#ifdef XQ_LEAK_CHECKED
    if (object != nullptr) {
        __lsan_ignore_object(object);
    }
#else
    (void)object;
#endif
}

const char* const no_error_pending = "PyErr_Fetch failed whilst retrieving error information";

// A new reference taken over for the length of a scope; released under the lock the scope holds.
class owned_ref {
public:
    explicit owned_ref(PyObject* object = nullptr) noexcept : object_(object) {}
    ~owned_ref() { Py_XDECREF(object_); }
    owned_ref(const owned_ref&) = delete;
    owned_ref& operator=(const owned_ref&) = delete;
    owned_ref(owned_ref&& other) noexcept : object_(other.release()) {}

    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept {
        PyObject* o = object_;
        object_ = nullptr;
        return o;
    }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_;
};

// A new reference from the interpreter; null means its error is pending.
PyObject* checked(PyObject* result) {
    if (result == nullptr) {
        throw_python_error();
    }
    return result;
}

void check_status(int status) {
    if (status != 0) {
        throw_python_error();
    }
}

PyObject* held_object(const Any& value) {
    return value.payload_as<py_object>().get();
}

Any held_value(PyObject* borrowed, std::uint32_t type, const std::string& name) {
    Py_INCREF(borrowed);
    return Any(&python_lang_support::instance(), type, std::make_shared<py_object>(borrowed), name);
}

// A new list of the items of an iterable (sets, frozen sets, dict views).
PyObject* list_of_iterable(PyObject* iterable) {
    Py_ssize_t length = PyObject_Size(iterable);
    if (length < 0) {
        PyErr_Clear();
        length = 0;
    }
    owned_ref list(checked(PyList_New(length)));
    owned_ref iterator(checked(PyObject_GetIter(iterable)));
    Py_ssize_t filled = 0;
    while (PyObject* item = PyIter_Next(iterator.get())) {
        if (filled < length) {
            PyList_SET_ITEM(list.get(), filled++, item);
        } else {
            owned_ref appended(item);
            check_status(PyList_Append(list.get(), item));
        }
    }
    if (PyErr_Occurred()) {
        throw_python_error();
    }
    // A shorter iteration than announced leaves empty places, which a list must not have.
    if (filled < length) {
        check_status(PyList_SetSlice(list.get(), filled, length, nullptr));
    }
    return list.release();
}

// A Python int beyond 64 bits: a signed or unsigned 128-bit value by its hexadecimal digits.
Any large_from_python(PyObject* number, const std::string& name) {
    owned_ref hex(checked(PyNumber_ToBase(number, 16)));
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(hex.get(), &length);
    if (text == nullptr) {
        throw_python_error();
    }
    const std::string digits(text, static_cast<std::size_t>(length));
    const bool negative = !digits.empty() && digits[0] == '-';
    const std::string magnitude_text = negative ? digits.substr(1) : digits;
    const auto out_of_range = [&]() {
        throw InvalidConversion(
            "Conversion to integer : " + digits + " does not fit in a 128-bit integer", name);
    };
    LargeUnsigned magnitude;
    try {
        magnitude = LargeUnsigned::from_string(magnitude_text);
    } catch (const zel::large_int_error&) {
        out_of_range();
    }
    if (!negative) {
        return Any(magnitude, name);
    }
    // The most negative signed value is -2^127: its magnitude is the only one with bit 127 set.
    if ((magnitude.word(0) & 0x80000000u) != 0) {
        bool only_top_bit = magnitude.word(0) == 0x80000000u;
        for (std::size_t i = 1; i < LargeUnsigned::word_count; ++i) {
            only_top_bit = only_top_bit && magnitude.word(i) == 0;
        }
        if (!only_top_bit) {
            out_of_range();
        }
    }
    magnitude.negate();
    return Any(LargeInt::from_words(magnitude.words()), name);
}

// Python int to the narrowest of signed 32, unsigned 32, signed 64, unsigned 64, 128-bit.
Any integer_from_python(PyObject* number, const std::string& name) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(number, &overflow);
    if (value == -1 && PyErr_Occurred()) {
        throw_python_error();
    }
    if (overflow == 0) {
        if (value >= INT32_MIN && value <= INT32_MAX) {
            return Any(static_cast<std::int32_t>(value), name);
        }
        if (value >= 0 && value <= static_cast<long long>(UINT32_MAX)) {
            return Any(static_cast<std::uint32_t>(value), name);
        }
        return Any(static_cast<std::int64_t>(value), name);
    }
    if (overflow > 0) {
        const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(number);
        if (unsigned_value != ULLONG_MAX || !PyErr_Occurred()) {
            return Any(static_cast<std::uint64_t>(unsigned_value), name);
        }
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
            throw_python_error();
        }
        PyErr_Clear();
    }
    return large_from_python(number, name);
}

// The UTF-8 text of a str. Lone surrogates in U+DC80..U+DCFF stand for the bytes they escape,
// which is how text that was not UTF-8 reached the script.
std::string utf8_of(PyObject* text) {
    Py_ssize_t length = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(text, &length)) {
        return std::string(utf8, static_cast<std::size_t>(length));
    }
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
        throw_python_error();
    }
    PyErr_Clear();
    owned_ref bytes(checked(PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape")));
    return std::string(PyBytes_AS_STRING(bytes.get()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

std::string bytes_of(PyObject* bytes) {
    return std::string(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
}

// A new str of the bytes, as python_from_string makes it.
PyObject* python_text(const char* bytes, std::size_t length) {
    return checked(PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(length), "surrogateescape"));
}

PyObject* python_from_large(const LargeInt& value) {
    const bool negative = value.is_negative();
    LargeUnsigned magnitude = LargeUnsigned::from_words(value.words());
    if (negative) {
        magnitude.negate();
    }
    const std::string text = (negative ? "-0x" : "0x") + magnitude.to_short_hex_string();
    return checked(PyLong_FromString(text.c_str(), nullptr, 16));
}

PyObject* python_from_large(const LargeUnsigned& value) {
    const std::string text = "0x" + value.to_short_hex_string();
    return checked(PyLong_FromString(text.c_str(), nullptr, 16));
}

PyObject* python_from_integer(const Any& value) {
    switch (value.type()) {
    case any_int8:
        return checked(PyLong_FromLong(value.payload_as<std::int8_t>()));
    case any_int16:
        return checked(PyLong_FromLong(value.payload_as<std::int16_t>()));
    case any_int32:
        return checked(PyLong_FromLong(value.payload_as<std::int32_t>()));
    case any_int64:
        return checked(PyLong_FromLongLong(value.payload_as<std::int64_t>()));
    case any_uint8:
        return checked(PyLong_FromUnsignedLong(value.payload_as<std::uint8_t>()));
    case any_uint16:
        return checked(PyLong_FromUnsignedLong(value.payload_as<std::uint16_t>()));
    case any_uint32:
        return checked(PyLong_FromUnsignedLong(value.payload_as<std::uint32_t>()));
    case any_uint64:
        return checked(PyLong_FromUnsignedLongLong(value.payload_as<std::uint64_t>()));
    default:
        break;
    }
    if (type_is_signed(value.type())) {
        return python_from_large(value.to_large_int());
    }
    return python_from_large(value.to_large_unsigned());
}

PyObject* python_from_element(std::uint8_t e) {
    return PyLong_FromUnsignedLong(e);
}
PyObject* python_from_element(std::uint16_t e) {
    return PyLong_FromUnsignedLong(e);
}
PyObject* python_from_element(std::uint32_t e) {
    return PyLong_FromUnsignedLong(e);
}
PyObject* python_from_element(std::uint64_t e) {
    return PyLong_FromUnsignedLongLong(e);
}
PyObject* python_from_element(std::int8_t e) {
    return PyLong_FromLong(e);
}
PyObject* python_from_element(std::int16_t e) {
    return PyLong_FromLong(e);
}
PyObject* python_from_element(std::int32_t e) {
    return PyLong_FromLong(e);
}
PyObject* python_from_element(std::int64_t e) {
    return PyLong_FromLongLong(e);
}
PyObject* python_from_element(float e) {
    return PyFloat_FromDouble(e);
}
PyObject* python_from_element(double e) {
    return PyFloat_FromDouble(e);
}
PyObject* python_from_element(const Complex& e) {
    return PyComplex_FromDoubles(e.real(), e.imag());
}
PyObject* python_from_element(const std::string& e) {
    return python_from_string(e);
}
PyObject* python_from_element(const Any& e) {
    return python_from_any(e);
}

// Keeps the cyclic garbage collector off while a long list is filled: the new objects cannot
// form cycles, and each of the collections their count would start walks every one made so far.
// The collector's earlier state comes back at the end.
class collector_pause {
public:
    explicit collector_pause(std::size_t elements) noexcept {
#if PY_VERSION_HEX >= 0x030A0000
        paused_ = elements >= long_list && PyGC_Disable() != 0;
#else
        (void)elements;
#endif
    }
    ~collector_pause() {
#if PY_VERSION_HEX >= 0x030A0000
        if (paused_) {
            PyGC_Enable();
        }
#endif
    }
    collector_pause(const collector_pause&) = delete;
    collector_pause& operator=(const collector_pause&) = delete;

private:
    static constexpr std::size_t long_list = 1024;
    bool paused_ = false;
};

// A new list of a native typed list's elements, read straight from its vector.
template <class T>
PyObject* python_from_vector(const std::vector<T>& elements) {
    const collector_pause pause(elements.size());
    owned_ref list(checked(PyList_New(static_cast<Py_ssize_t>(elements.size()))));
    Py_ssize_t i = 0;
    for (const T& element : elements) {
        PyList_SET_ITEM(list.get(), i++, checked(python_from_element(element)));
    }
    return list.release();
}

// The objects of a packed list, made as python_from_any makes those of the list of values it
// reads as. Texts and numbers repeat from record to record (register names, flag words, the mode
// word), and Python's str and int are immutable: one object serves every place a recent equal
// value had, so that a long list costs few more objects than it has lists.
class packed_converter {
public:
    packed_converter() = default;
    packed_converter(const packed_converter&) = delete;
    packed_converter& operator=(const packed_converter&) = delete;
    ~packed_converter() {
        for (text_slot& slot : texts_) {
            Py_XDECREF(slot.object);
        }
        for (number_slot& slot : numbers_) {
            Py_XDECREF(slot.object);
        }
    }

    PyObject* list(const PackedList& packed) {
        if (packed.in_parts()) {
            return list_in_parts(packed);
        }
        const collector_pause pause(packed.size());
        owned_ref list(checked(PyList_New(static_cast<Py_ssize_t>(packed.size()))));
        fill(list.get(), 0, packed);
        return list.release();
    }

private:
    static constexpr std::size_t slots = 4096;

    struct text_slot {
        // The length and first eight bytes, which settle most comparisons.
        std::size_t length = 0;
        std::uint64_t head = 0;
        const char* bytes = nullptr;
        PyObject* object = nullptr;
    };
    struct number_slot {
        std::uint64_t key = 0;
        PyObject* object = nullptr;
    };

    // The objects of the part's elements, at index first on of a list long enough.
    void fill(PyObject* list, std::size_t first, const PackedList& part) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            PackedList::Reader reader = part.element_reader(i);
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(first + i), item(reader.next(), reader));
        }
    }

    // A list still being made: each part is converted as soon as it is there, the next one made
    // meanwhile, and the parts' objects are moved into one list at the end. The interpreter is
    // free to run other threads while this one waits for a part.
    PyObject* list_in_parts(const PackedList& packed) {
        const collector_pause pause(std::numeric_limits<std::size_t>::max());
        std::vector<owned_ref> converted;
        std::size_t count = 0;
        for (std::size_t index = 0;; ++index) {
            const PackedList* part = nullptr;
            {
                const python_thread_release unlocked;
                part = packed.part(index);
            }
            if (part == nullptr) {
                break;
            }
            owned_ref objects(checked(PyList_New(static_cast<Py_ssize_t>(part->size()))));
            fill(objects.get(), 0, *part);
            count += part->size();
            converted.push_back(std::move(objects));
        }
        owned_ref list(checked(PyList_New(static_cast<Py_ssize_t>(count))));
        Py_ssize_t at = 0;
        for (owned_ref& objects : converted) {
            const Py_ssize_t size = PyList_GET_SIZE(objects.get());
            for (Py_ssize_t i = 0; i < size; ++i) {
                // The reference moves; the part's list lets go of none.
                PyList_SET_ITEM(list.get(), at++, PyList_GET_ITEM(objects.get(), i));
                PyList_SET_ITEM(objects.get(), i, nullptr);
            }
        }
        return list.release();
    }

    PyObject* item(const PackedList::Item& item, PackedList::Reader& reader) {
        switch (item.tag) {
        case PackedList::tag_uint32:
            return number(item.number);
        case PackedList::tag_uint64:
            // Addresses, mostly: each one differs from the last.
            return checked(PyLong_FromUnsignedLongLong(item.number));
        case PackedList::tag_text:
            return text(std::string_view(item.data, item.count));
        case PackedList::tag_texts: {
            owned_ref list(checked(PyList_New(item.count)));
            for (std::uint32_t i = 0; i < item.count; ++i) {
                PyList_SET_ITEM(list.get(), i, text(reader.text()));
            }
            return list.release();
        }
        case PackedList::tag_bytes: {
            owned_ref list(checked(PyList_New(item.count)));
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.data);
            for (std::uint32_t i = 0; i < item.count; ++i) {
                // Values below 257 are the interpreter's own shared objects.
                PyList_SET_ITEM(list.get(), i, checked(PyLong_FromUnsignedLong(bytes[i])));
            }
            return list.release();
        }
        case PackedList::tag_values:
        default: {
            owned_ref list(checked(PyList_New(item.count)));
            for (std::uint32_t i = 0; i < item.count; ++i) {
                PyList_SET_ITEM(list.get(), i, this->item(reader.next(), reader));
            }
            return list.release();
        }
        }
    }

    // Texts here are short: their length and first eight bytes place them well enough. The key
    // lies in the packed list, which has room past its last item: the eight bytes are loaded as
    // one word and those past the text's end dropped.
    PyObject* text(std::string_view key) {
        std::uint64_t head = 0;
        std::memcpy(&head, key.data(), sizeof head);
        if (key.empty()) {
            head = 0;
        } else if (key.size() < sizeof head) {
            const unsigned dropped = 8 * static_cast<unsigned>(sizeof head - key.size());
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            head &= ~std::uint64_t{0} >> dropped;
#else
            head &= ~std::uint64_t{0} << dropped;
#endif
        }
        const std::uint64_t mixed =
            (head ^ (key.size() * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
        text_slot& slot = texts_[static_cast<std::size_t>(mixed >> 52) & (slots - 1)];
        const bool same =
            slot.object != nullptr && slot.length == key.size() && slot.head == head &&
            (key.size() <= sizeof head || std::memcmp(slot.bytes, key.data(), key.size()) == 0);
        if (!same) {
            PyObject* made = python_text(key.data(), key.size());
            Py_XDECREF(slot.object);
            slot = text_slot{key.size(), head, key.data(), made};
        }
        Py_INCREF(slot.object);
        return slot.object;
    }

    PyObject* number(std::uint64_t key) {
        if (key < 257) {
            // The interpreter's own shared objects.
            return checked(PyLong_FromUnsignedLongLong(key));
        }
        number_slot& slot = numbers_[(key ^ (key >> 12) ^ (key >> 24)) & (slots - 1)];
        if (slot.object == nullptr || slot.key != key) {
            PyObject* made = checked(PyLong_FromUnsignedLongLong(key));
            Py_XDECREF(slot.object);
            slot = number_slot{key, made};
        }
        Py_INCREF(slot.object);
        return slot.object;
    }

    std::array<text_slot, slots> texts_{};
    std::array<number_slot, slots> numbers_{};
};

PyObject* python_from_list(const Any& value) {
    if (value.type() == any_list_packed) {
        // The converter's tables are large for a stack.
        const auto converter = std::make_unique<packed_converter>();
        return converter->list(value.payload_as<PackedList>());
    }
    PyObject* result = nullptr;
    if (value.language() == language_native && detail::visit_list(value.type(), [&](auto tag) {
            using T = typename decltype(tag)::type;
            result = python_from_vector(value.payload_as<std::vector<T>>());
        })) {
        return result;
    }
    const std::uint32_t count = value.size();
    const collector_pause pause(count);
    owned_ref list(checked(PyList_New(static_cast<Py_ssize_t>(count))));
    for (std::uint32_t i = 0; i < count; ++i) {
        PyList_SET_ITEM(list.get(), i,
                        python_from_any(value.get_element(static_cast<std::int32_t>(i))));
    }
    return list.release();
}

PyObject* python_from_blob(const Any& value) {
    const Blob blob = value.type() == any_blob ? value.payload_as<Blob>() : value.to_blob();
    if (blob.size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
        throw py_native_error(PyExc_MemoryError, nullptr, nullptr,
                              "blob of " + std::to_string(blob.size) + " bytes is too large");
    }
    return checked(PyBytes_FromStringAndSize(blob.size == 0 ? "" : blob.begin(),
                                             static_cast<Py_ssize_t>(blob.size)));
}

PyObject* python_from_mapping(const Any& value) {
    owned_ref dict(checked(PyDict_New()));
    for (const auto& item : value.items()) {
        owned_ref mapped(python_from_any(item.second));
        owned_ref key(python_from_any(item.first));
        check_status(PyDict_SetItem(dict.get(), key.get(), mapped.get()));
    }
    return dict.release();
}

// Python values never hold another language's objects; one that does is read as native.
bool held_here(const Any& value) {
    return value.lang() == &python_lang_support::instance();
}

} // namespace

bool python_alive() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsInitialized() && !Py_IsFinalizing();
#else
    return Py_IsInitialized() && !_Py_IsFinalizing();
#endif
}

void release_python_reference(PyObject* object) noexcept {
    if (object == nullptr) {
        return;
    }
    if (!python_alive()) {
        abandon_python_object(object);
        return;
    }
    python_thread_guard lock;
    Py_DECREF(object);
}

py_exception::py_exception(PyObject* type, PyObject* value, PyObject* traceback,
                           const std::string& context)
    : std::runtime_error(context), context_(context) {
    const auto keep = [](PyObject* object) -> std::shared_ptr<py_object> {
        if (object == nullptr) {
            return nullptr;
        }
        Py_INCREF(object);
        return std::make_shared<py_object>(object);
    };
    exc_type_ = keep(type);
    exc_value_ = keep(value);
    exc_traceback_ = keep(traceback);
}

const char* py_exception::what() const noexcept {
    try {
        if (exc_value() != nullptr && python_alive()) {
            python_thread_guard lock;
            what_text_ = python_repr(exc_value());
        } else {
            what_text_ = context_;
        }
    } catch (const std::exception&) {
        try {
            what_text_ = context_;
        } catch (...) {
            return std::runtime_error::what();
        }
    }
    return what_text_.c_str();
}

[[noreturn]] void throw_python_error(const std::string& context) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) {
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        throw py_exception(nullptr, nullptr, nullptr, no_error_pending);
    }
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr) {
        PyException_SetTraceback(value, traceback);
    }
    owned_ref type_ref(type);
    owned_ref value_ref(value);
    owned_ref traceback_ref(traceback);
    throw py_exception(type, value, traceback, context);
}

std::string python_repr(PyObject* object) {
    owned_ref text(checked(PyObject_Repr(object)));
    return utf8_of(text.get());
}

std::string python_str(PyObject* object) {
    owned_ref text(checked(PyObject_Str(object)));
    return utf8_of(text.get());
}

unsigned long long unsigned_from_python(PyObject* object, unsigned long long largest,
                                        const char* name) {
    if (!PyLong_Check(object)) {
        PyErr_Format(PyExc_TypeError, "an integer is required for parameter '%s', not %s", name,
                     Py_TYPE(object)->tp_name);
        throw_python_error();
    }
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (small == -1 && overflow == 0 && PyErr_Occurred()) {
        throw_python_error();
    }
    unsigned long long value = static_cast<unsigned long long>(small);
    bool fits = overflow == 0 && small >= 0;
    if (overflow > 0) {
        // Above the signed range: the unsigned reading holds it when it has at most 64 bits.
        value = PyLong_AsUnsignedLongLong(object);
        fits = !(value == static_cast<unsigned long long>(-1) && PyErr_Occurred());
        PyErr_Clear();
    }
    if (!fits || value > largest) {
        ThrowUnsignedOutOfRange(python_str(object), largest, name);
    }
    return value;
}

std::string string_from_python(PyObject* object) {
    if (PyUnicode_Check(object)) {
        return utf8_of(object);
    }
    if (PyBytes_Check(object)) {
        return bytes_of(object);
    }
    return python_str(object);
}

PyObject* python_from_string(const std::string& text) {
    return python_text(text.data(), text.size());
}

Any any_from_python(PyObject* object, const std::string& name) {
    if (object == nullptr || object == Py_None) {
        Any empty;
        empty.set_name(name);
        return empty;
    }
    if (PyUnicode_Check(object)) {
        return Any(utf8_of(object), name);
    }
    // bytes is raw data, as bytearray and memoryview are: a buffer below, never a text.
    if (PyBool_Check(object)) {
        return Any(object == Py_True, name);
    }
    if (PyLong_Check(object)) {
        return integer_from_python(object, name);
    }
    if (PyFloat_Check(object)) {
        const double d = PyFloat_AsDouble(object);
        if (d == -1.0 && PyErr_Occurred()) {
            throw_python_error();
        }
        return Any(d, name);
    }
    if (PyComplex_Check(object)) {
        const Py_complex c = PyComplex_AsCComplex(object);
        if (c.real == -1.0 && PyErr_Occurred()) {
            throw_python_error();
        }
        return Any(Complex(c.real, c.imag), name);
    }
    if (PyList_Check(object)) {
        return held_value(object, python_list, name);
    }
    if (PyTuple_Check(object)) {
        return held_value(object, python_tuple, name);
    }
    if (PyDict_Check(object)) {
        return held_value(object, python_dict, name);
    }
    if (PyObject_CheckBuffer(object)) {
        return held_value(object, python_blob, name);
    }
    if (PyAnySet_Check(object) || PyDictKeys_Check(object) || PyDictValues_Check(object) ||
        PyDictItems_Check(object)) {
        owned_ref list(list_of_iterable(object));
        return held_value(list.get(), python_list, name);
    }
    if (PySequence_Check(object)) {
        return held_value(object, python_sequence, name);
    }
    if (PySlice_Check(object)) {
        return held_value(object, python_slice, name);
    }
    return held_value(object, python_object, name);
}

PyObject* python_from_any(const Any& value) {
    if (value.language() != language_native) {
        if (held_here(value)) {
            PyObject* object = held_object(value);
            Py_INCREF(object);
            return object;
        }
        return python_from_any(value.to_native());
    }
    switch (value.kind()) {
    case kind_bool:
        if (value.type() == any_bool) {
            return PyBool_FromLong(value.payload_as<std::uint8_t>() != 0);
        }
        return PyBool_FromLong(value.to_bool());
    case kind_integer:
        return python_from_integer(value);
    case kind_float:
        return checked(PyFloat_FromDouble(value.type() == any_double ? value.payload_as<double>()
                                                                     : value.to_double()));
    case kind_complex: {
        const Complex c =
            value.type() == any_complex ? value.payload_as<Complex>() : value.to_complex();
        return checked(PyComplex_FromDoubles(c.real(), c.imag()));
    }
    case kind_string:
        return python_from_string(value.type() == any_string ? value.payload_as<std::string>()
                                                             : value.to_string());
    case kind_list:
        return python_from_list(value);
    case kind_blob:
        return python_from_blob(value);
    case kind_mapping:
        return python_from_mapping(value);
    default:
        Py_RETURN_NONE;
    }
}

PyObject* python_args_from_any(const Any& arguments) {
    if (arguments.type() == python_tuple && held_here(arguments)) {
        PyObject* tuple = held_object(arguments);
        Py_INCREF(tuple);
        return tuple;
    }
    if (arguments.empty()) {
        return nullptr;
    }
    if (arguments.kind() != kind_list) {
        owned_ref one(checked(PyTuple_New(1)));
        PyTuple_SET_ITEM(one.get(), 0, python_from_any(arguments));
        return one.release();
    }
    const std::uint32_t count = arguments.size();
    owned_ref tuple(checked(PyTuple_New(static_cast<Py_ssize_t>(count))));
    for (std::uint32_t i = 0; i < count; ++i) {
        PyTuple_SET_ITEM(tuple.get(), i,
                         python_from_any(arguments.get_element(static_cast<std::int32_t>(i))));
    }
    return tuple.release();
}

Any call_python(PyObject* callable, const Any& arguments) {
    owned_ref args(python_args_from_any(arguments));
    owned_ref result(checked(PyObject_CallObject(callable, args.get())));
    return any_from_python(result.get());
}

const python_lang_support& python_lang_support::instance() noexcept {
    static const python_lang_support support;
    return support;
}

namespace {

// The buffer of a Python object, kept open (and so the object alive) while a blob shares it;
// closed under the interpreter lock when the last sharer goes.
struct buffer_closer {
    Py_buffer* view;

    void operator()(const char*) const {
        if (python_alive()) {
            python_thread_guard lock;
            PyBuffer_Release(view);
        } else {
            abandon_python_object(view->obj);
        }
        delete view;
    }
};

} // namespace

Blob python_lang_support::to_native_blob(const Any& value) const {
    python_thread_guard lock;
    auto* view = new Py_buffer{};
    if (PyObject_GetBuffer(held_object(value), view, PyBUF_SIMPLE) != 0) {
        delete view;
        throw_python_error();
    }
    const auto* bytes = static_cast<const char*>(view->buf);
    const auto length = static_cast<std::size_t>(view->len);
    // Should the shared count fail to allocate, the closer has already run.
    return Blob(std::shared_ptr<const char>(bytes, buffer_closer{view}), length);
}

Any::Items python_lang_support::items(const Any& value) const {
    python_thread_guard lock;
    PyObject* dict = held_object(value);
    Any::Items result;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* mapped = nullptr;
    while (PyDict_Next(dict, &position, &key, &mapped)) {
        result.emplace_back(any_from_python(key), any_from_python(mapped));
    }
    return result;
}

std::uint32_t python_lang_support::size(const Any& value) const {
    python_thread_guard lock;
    const Py_ssize_t length = PyObject_Size(held_object(value));
    if (length < 0) {
        PyErr_Clear();
        return 0;
    }
    return length > static_cast<Py_ssize_t>(UINT32_MAX) ? UINT32_MAX
                                                        : static_cast<std::uint32_t>(length);
}

bool python_lang_support::read_byte_list(const Any& value, std::vector<std::uint8_t>& bytes) const {
    python_thread_guard lock;
    PyObject* sequence = held_object(value);
    if (!PyList_Check(sequence) && !PyTuple_Check(sequence)) {
        return false;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence);
    PyObject** items = PySequence_Fast_ITEMS(sequence);
    std::vector<std::uint8_t> read(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyLong_CheckExact(items[i])) {
            return false;
        }
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(items[i], &overflow);
        if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return false;
        }
        read[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number);
    }
    bytes.swap(read);
    return true;
}

Any python_lang_support::get_element(const Any& value, std::int32_t index) const {
    python_thread_guard lock;
    PyObject* sequence = held_object(value);
    if (!PySequence_Check(sequence)) {
        throw Error("Unknown type list type", value.name());
    }
    owned_ref element(checked(PySequence_GetItem(sequence, index)));
    return any_from_python(element.get());
}

void python_lang_support::set_element(const Any& value, std::int32_t index,
                                      const Any& element) const {
    python_thread_guard lock;
    owned_ref converted(python_from_any(element));
    check_status(PySequence_SetItem(held_object(value), index, converted.get()));
}

bool python_lang_support::has_method(const Any& value, const std::string& name,
                                     const std::string&) const {
    python_thread_guard lock;
    owned_ref attribute(PyObject_GetAttrString(held_object(value), name.c_str()));
    if (!attribute) {
        PyErr_Clear();
        return false;
    }
    return PyCallable_Check(attribute.get()) != 0;
}

Any python_lang_support::call(const Any& callable, const Any& arguments) const {
    python_thread_guard lock;
    return call_python(held_object(callable), arguments);
}

Any python_lang_support::call_method(const Any& object, const std::string& method,
                                     const Any& arguments) const {
    python_thread_guard lock;
    owned_ref attribute(checked(PyObject_GetAttrString(held_object(object), method.c_str())));
    return call_python(attribute.get(), arguments);
}

Any python_lang_support::get_attribute(const Any& object, const std::string& attribute) const {
    python_thread_guard lock;
    owned_ref result(checked(PyObject_GetAttrString(held_object(object), attribute.c_str())));
    return any_from_python(result.get());
}

void python_lang_support::set_attribute(const Any& object, const std::string& attribute,
                                        const Any& value) const {
    python_thread_guard lock;
    owned_ref converted(python_from_any(value));
    check_status(PyObject_SetAttrString(held_object(object), attribute.c_str(), converted.get()));
}

ThreadGuard python_lang_support::thread_guard() const {
    return std::make_shared<python_thread_guard>();
}

ThreadGuard python_lang_support::thread_release() const {
    return std::make_shared<python_thread_release>();
}

} // namespace Scripting
