#include "scripting/values/any.h"

#include "foundation/text/strings.h"
#include "scripting/values/lang_support.h"
#include "scripting/values/native_lists.h"
#include "scripting/values/script_error.h"

#include <cstring>
#include <stdexcept>

namespace Scripting {

namespace {
using StringMap = std::map<std::string, std::string>;
using AnyMap = std::map<std::string, Any>;
} // namespace

Blob Blob::copy_of(const void* bytes, std::size_t length) {
    char* buffer = new char[length == 0 ? 1 : length];
    std::shared_ptr<const char> owner(buffer, detail::array_deleter());
    if (length != 0) {
        std::memcpy(buffer, bytes, length);
    }
    return Blob(std::move(owner), length);
}

template <class T>
void Any::make(std::uint32_t type, const T& value) {
    type_ = type;
    payload_ = std::make_shared<T>(value);
}

Any::Any() noexcept : lang_(&Native::instance()), type_(any_empty) {}

Any::Any(bool value, const std::string& name) : Any() {
    name_ = name;
    make<std::uint8_t>(any_bool, value ? 1 : 0);
}

#define XQ_ANY_CONSTRUCTOR(Type, Stored, Word)                                                     \
    Any::Any(Type value, const std::string& name) : Any() {                                        \
        name_ = name;                                                                              \
        make<Stored>(Word, static_cast<Stored>(value));                                            \
    }

XQ_ANY_CONSTRUCTOR(signed char, std::int8_t, any_int8)
XQ_ANY_CONSTRUCTOR(short, std::int16_t, any_int16)
XQ_ANY_CONSTRUCTOR(int, std::int32_t, any_int32)
XQ_ANY_CONSTRUCTOR(long, std::int64_t, any_int64)
XQ_ANY_CONSTRUCTOR(long long, std::int64_t, any_int64)
XQ_ANY_CONSTRUCTOR(unsigned char, std::uint8_t, any_uint8)
XQ_ANY_CONSTRUCTOR(unsigned short, std::uint16_t, any_uint16)
XQ_ANY_CONSTRUCTOR(unsigned int, std::uint32_t, any_uint32)
XQ_ANY_CONSTRUCTOR(unsigned long, std::uint64_t, any_uint64)
XQ_ANY_CONSTRUCTOR(unsigned long long, std::uint64_t, any_uint64)
XQ_ANY_CONSTRUCTOR(const LargeInt&, LargeInt, any_int128)
XQ_ANY_CONSTRUCTOR(const LargeUnsigned&, LargeUnsigned, any_uint128)
XQ_ANY_CONSTRUCTOR(float, float, any_float)
XQ_ANY_CONSTRUCTOR(double, double, any_double)
XQ_ANY_CONSTRUCTOR(const Complex&, Complex, any_complex)
XQ_ANY_CONSTRUCTOR(const std::string&, std::string, any_string)
XQ_ANY_CONSTRUCTOR(const char*, std::string, any_string)
XQ_ANY_CONSTRUCTOR(const std::vector<std::uint8_t>&, std::vector<std::uint8_t>, any_list_uint8)
XQ_ANY_CONSTRUCTOR(const std::vector<std::uint16_t>&, std::vector<std::uint16_t>, any_list_uint16)
XQ_ANY_CONSTRUCTOR(const std::vector<std::uint32_t>&, std::vector<std::uint32_t>, any_list_uint32)
XQ_ANY_CONSTRUCTOR(const std::vector<std::uint64_t>&, std::vector<std::uint64_t>, any_list_uint64)
XQ_ANY_CONSTRUCTOR(const std::vector<std::int8_t>&, std::vector<std::int8_t>, any_list_int8)
XQ_ANY_CONSTRUCTOR(const std::vector<std::int16_t>&, std::vector<std::int16_t>, any_list_int16)
XQ_ANY_CONSTRUCTOR(const std::vector<std::int32_t>&, std::vector<std::int32_t>, any_list_int32)
XQ_ANY_CONSTRUCTOR(const std::vector<std::int64_t>&, std::vector<std::int64_t>, any_list_int64)
XQ_ANY_CONSTRUCTOR(const std::vector<float>&, std::vector<float>, any_list_float)
XQ_ANY_CONSTRUCTOR(const std::vector<double>&, std::vector<double>, any_list_double)
XQ_ANY_CONSTRUCTOR(const std::vector<Complex>&, std::vector<Complex>, any_list_complex)
XQ_ANY_CONSTRUCTOR(const std::vector<std::string>&, std::vector<std::string>, any_list_string)
XQ_ANY_CONSTRUCTOR(const std::vector<Any>&, std::vector<Any>, any_list_any)
XQ_ANY_CONSTRUCTOR(const StringMap&, StringMap, any_map_string)
XQ_ANY_CONSTRUCTOR(const AnyMap&, AnyMap, any_map_any)
XQ_ANY_CONSTRUCTOR(const Blob&, Blob, any_blob)

#undef XQ_ANY_CONSTRUCTOR

Any::Any(const LangSupport* lang, std::uint32_t type, std::shared_ptr<void> payload,
         const std::string& name)
    : lang_(lang ? lang : &Native::instance()), type_(type), payload_(std::move(payload)),
      name_(name) {}

Any::Any(const Any& other) = default;

Any::Any(Any&& other) noexcept
    : lang_(other.lang_), type_(other.type_), payload_(std::move(other.payload_)),
      name_(std::move(other.name_)) {
    other.lang_ = &Native::instance();
    other.type_ = any_empty;
}

Any& Any::operator=(Any other) noexcept {
    swap_contents(other);
    return *this;
}

Any::~Any() = default;

void Any::swap_contents(Any& other) noexcept {
    std::swap(lang_, other.lang_);
    std::swap(type_, other.type_);
    payload_.swap(other.payload_);
}

namespace {

[[noreturn]] void index_out_of_range(const char* operation, const char* what, std::int32_t index,
                                     std::uint32_t length, const std::string& name) {
    throw std::out_of_range(
        zel::format_text("%s : Index value %d out of range for %s length %d in argument '%s'",
                         operation, index, what, static_cast<int>(length), name.c_str()));
}

} // namespace

std::uint32_t Any::size() const {
    const AnyKind k = kind();
    if (k == kind_empty) {
        return 0;
    }
    if (k != kind_list) {
        return 1;
    }
    return lang_->size(*this);
}

Any Any::get_element(std::int32_t index) const {
    const AnyKind k = kind();
    if (k == kind_string) {
        const std::string text = lang_->to_native_string(*this);
        if (static_cast<std::uint32_t>(index) >= text.size()) {
            index_out_of_range("get_element()", "string", index,
                               static_cast<std::uint32_t>(text.size()), name_);
        }
        return Any(static_cast<std::uint8_t>(text[static_cast<std::uint32_t>(index)]));
    }
    if (k == kind_list) {
        const std::uint32_t length = size();
        if (static_cast<std::uint32_t>(index) >= length) {
            index_out_of_range("get_element()", "list", index, length, name_);
        }
        return lang_->get_element(*this, index);
    }
    if (index == 0) {
        return *this;
    }
    throw InvalidArgError("get_element() : Attempt to index object that is not a list", name_);
}

void Any::set_element(std::int32_t index, const Any& value) const {
    const AnyKind k = kind();
    if (k == kind_string) {
        throw InvalidArgError("set_element() : Strings are immutable sequences", name_);
    }
    if (k != kind_list) {
        throw InvalidArgError("set_element() : Attempt to index object that is not a list", name_);
    }
    const std::uint32_t length = size();
    if (static_cast<std::uint32_t>(index) >= length) {
        index_out_of_range("set_element()", "list", index, length, name_);
    }
    lang_->set_element(*this, index, value);
}

Any::Items Any::items() const {
    if (kind() != kind_mapping) {
        throw InvalidArgError("Cannot get items from a non-mapping type", name_);
    }
    return lang_->items(*this);
}

bool Any::has_method(const std::string& name, const std::string& signature) const {
    return kind() == kind_object && lang_->has_method(*this, name, signature);
}

Any Any::call_object(const Any& arguments) const {
    if (kind() != kind_object) {
        throw InvalidArgError("call_object : on a non callable type", name_);
    }
    return lang_->call(*this, arguments);
}

Any Any::call_method(const std::string& method, const Any& arguments) const {
    if (kind() != kind_object) {
        throw InvalidArgError("call_method : must be used on an object", name_);
    }
    return lang_->call_method(*this, method, arguments);
}

Any Any::get_attribute(const std::string& attribute) const {
    return lang_->get_attribute(*this, attribute);
}

void Any::set_attribute(const std::string& attribute, const Any& value) const {
    lang_->set_attribute(*this, attribute, value);
}

ThreadGuard Any::thread_guard() const {
    return lang_ ? lang_->thread_guard() : ThreadGuard();
}

ThreadGuard Any::thread_release() const {
    return lang_ ? lang_->thread_release() : ThreadGuard();
}

Any Any::FromBool(bool value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt32(std::int32_t value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromUInt8(std::uint8_t value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromUInt16(std::uint16_t value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromUInt32(std::uint32_t value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromUInt64(std::uint64_t value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromUInt128(const LargeUnsigned& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt8(std::int8_t value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt16(std::int16_t value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt64(std::int64_t value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt128(const LargeInt& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromFloat(float value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromDouble(double value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromComplex(const Complex& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromString(const std::string& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromCString(const char* value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt8Vector(const std::vector<std::int8_t>& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt16Vector(const std::vector<std::int16_t>& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt32Vector(const std::vector<std::int32_t>& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromInt64Vector(const std::vector<std::int64_t>& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromFloatVector(const std::vector<float>& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromDoubleVector(const std::vector<double>& value, const std::string& name) {
    return Any(value, name);
}
Any Any::FromSingle(const Any& value, const std::string& name) {
    return Any(std::vector<Any>{value}, name);
}
Any Any::MakeList(const std::vector<Any>& values, const std::string& name) {
    return Any(values, name);
}
Any Any::FromUInt32Vector(const std::vector<std::uint32_t>& values, const std::string& name) {
    return Any(values, name);
}
Any Any::FromStringVector(const std::vector<std::string>& texts, const std::string& name) {
    return Any(texts, name);
}
Any Any::FromStringMap(const AnyMap& mapping, const std::string& name) {
    return Any(mapping, name);
}
Any Any::FromStringStringMap(const StringMap& mapping, const std::string& name) {
    return Any(mapping, name);
}
Any Any::SharedList(std::shared_ptr<std::vector<Any>> values, const std::string& name) {
    return Any(nullptr, any_list_any, std::move(values), name);
}
Any Any::SharedList(std::shared_ptr<std::vector<std::string>> texts, const std::string& name) {
    return Any(nullptr, any_list_string, std::move(texts), name);
}

bool Any::ToBool(const Any& value) {
    return value.type_ == any_bool ? value.payload_as<std::uint8_t>() != 0 : value.to_bool();
}

std::uint32_t Any::ToUInt32(const Any& value) {
    return value.type_ == any_uint32 ? value.payload_as<std::uint32_t>()
                                     : static_cast<std::uint32_t>(value.to_unsigned(32));
}

std::uint64_t Any::ToUInt64(const Any& value) {
    return value.type_ == any_uint64 ? value.payload_as<std::uint64_t>() : value.to_unsigned();
}

double Any::ToDouble(const Any& value) {
    return value.type_ == any_double ? value.payload_as<double>() : value.to_double();
}

std::string Any::ToString(const Any& value) {
    return value.type_ == any_string ? value.payload_as<std::string>() : value.to_string();
}

namespace {

// One comparison, by the kind of the second value.
bool compare_by(const Any& a, const Any& b);

template <class T>
bool same_elements(const std::vector<T>& x, const std::vector<T>& y) {
    if constexpr (std::is_integral<T>::value) {
        return x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
    } else {
        return x == y;
    }
}

bool compare_lists(const Any& a, const Any& b) {
    const std::uint32_t n = a.size();
    if (n != b.size()) {
        return false;
    }
    if (a.type() == b.type() && a.type() != any_list_any) {
        bool equal = false;
        if (detail::visit_list(a.type(), [&](auto tag) {
                using T = typename decltype(tag)::type;
                if constexpr (!std::is_same<T, Any>::value) {
                    equal = same_elements(a.payload_as<std::vector<T>>(),
                                          b.payload_as<std::vector<T>>());
                }
            })) {
            return equal;
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        if (!compare_by(a.get_element(index), b.get_element(index))) {
            return false;
        }
    }
    return true;
}

bool compare_by(const Any& a, const Any& b) {
    switch (b.kind()) {
    case kind_bool:
        return a.to_bool() == b.to_bool();
    case kind_integer:
        return a.to_unsigned() == b.to_unsigned();
    case kind_float:
        return a.to_double() == b.to_double();
    case kind_complex:
        return a.to_complex() == b.to_complex();
    case kind_string:
        return a.to_string() == b.to_string();
    case kind_list:
        return compare_lists(a, b);
    default:
        return a.payload().get() == b.payload().get();
    }
}

} // namespace

bool operator==(const Any& a, const Any& b) {
    if (a.type() == b.type() && a.payload().get() == b.payload().get()) {
        return true;
    }
    try {
        if (a.kind() == b.kind() && a.type() != any_list_any &&
            (a.kind() != kind_list || a.type() == b.type())) {
            return compare_by(a, b);
        }
        return compare_by(a, b) && compare_by(b, a);
    } catch (const Error&) {
        return false;
    }
}

} // namespace Scripting
