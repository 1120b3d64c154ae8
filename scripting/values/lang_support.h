#pragma once

// A value does not read its own payload: it asks the language support it points to. There is one
// support per payload language (native, Python, Java). Each implements only the kinds whose
// payloads it can hold; the operations of every other kind are filled in at compile time with
// operations that raise NoScriptSupport naming the argument.

#include "scripting/values/any.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Scripting {

class LangSupport {
public:
    virtual ~LangSupport();

    // bool
    virtual bool to_native_bool(const Any& value) const = 0;
    // integer
    virtual LargeInt to_native_signed(const Any& value) const = 0;
    virtual LargeUnsigned to_native_unsigned(const Any& value) const = 0;
    // float
    virtual double to_native_double(const Any& value) const = 0;
    // string
    virtual std::string to_native_string(const Any& value) const = 0;
    // complex
    virtual Complex to_native_complex(const Any& value) const = 0;
    // blob
    virtual Blob to_native_blob(const Any& value) const = 0;
    // mapping
    virtual Any::Items items(const Any& value) const = 0;
    // list
    virtual std::uint32_t size(const Any& value) const = 0;
    virtual Any get_element(const Any& value, std::int32_t index) const = 0;
    virtual void set_element(const Any& value, std::int32_t index, const Any& element) const = 0;
    // object
    virtual bool has_method(const Any& value, const std::string& name,
                            const std::string& signature) const = 0;
    virtual Any call(const Any& callable, const Any& arguments) const = 0;
    virtual Any call_method(const Any& object, const std::string& method,
                            const Any& arguments) const = 0;
    virtual Any get_attribute(const Any& object, const std::string& attribute) const = 0;
    virtual void set_attribute(const Any& object, const std::string& attribute,
                               const Any& value) const = 0;

    // A guard that holds the language's interpreter lock for its lifetime (thread_guard) or gives
    // it up for its lifetime (thread_release); empty when the language has no such lock.
    virtual ThreadGuard thread_guard() const;
    virtual ThreadGuard thread_release() const;
};

// What a language support may offer besides its operations: a list of integers read whole, each
// element kept to its low eight bits as the typed vectors' element rule does, instead of one value
// per element. Any::ToUInt8Vector asks a list's support for it by a cast.
class ByteListReader {
public:
    // True with the bytes when every element is a plain integer; false, with the bytes
    // untouched, when some element needs the element-by-element conversion.
    virtual bool read_byte_list(const Any& list, std::vector<std::uint8_t>& bytes) const = 0;

protected:
    ~ByteListReader() = default;
};

// Placeholder for the unused places of CheckedLangSupport's kind list.
constexpr int no_kind = 2147483647;

// A compile-time set of kind identifiers.
template <int... Kinds>
struct KindSet {
    static constexpr bool contains(int kind) {
        for (int k : {no_kind, Kinds...}) {
            if (k == kind) {
                return true;
            }
        }
        return false;
    }
};

// Overrides the operations of Kind with ones that raise NoScriptSupport.
template <int Kind, class Base>
class DisableLangSupportElement;

// Derives from Base when Kind is in S, else from the disabling link.
template <class S, int Kind, class Base>
using EnableLangSupport =
    typename std::conditional<S::contains(Kind), Base, DisableLangSupportElement<Kind, Base>>::type;

namespace detail {
[[noreturn]] void raise_no_script_support(const Any& value);
} // namespace detail

template <class Base>
class DisableLangSupportElement<kind_id(kind_bool), Base> : public Base {
public:
    bool to_native_bool(const Any& value) const override { detail::raise_no_script_support(value); }
};

template <class Base>
class DisableLangSupportElement<kind_id(kind_integer), Base> : public Base {
public:
    LargeInt to_native_signed(const Any& value) const override {
        detail::raise_no_script_support(value);
    }
    LargeUnsigned to_native_unsigned(const Any& value) const override {
        detail::raise_no_script_support(value);
    }
};

template <class Base>
class DisableLangSupportElement<kind_id(kind_float), Base> : public Base {
public:
    double to_native_double(const Any& value) const override {
        detail::raise_no_script_support(value);
    }
};

template <class Base>
class DisableLangSupportElement<kind_id(kind_string), Base> : public Base {
public:
    std::string to_native_string(const Any& value) const override {
        detail::raise_no_script_support(value);
    }
};

template <class Base>
class DisableLangSupportElement<kind_id(kind_complex), Base> : public Base {
public:
    Complex to_native_complex(const Any& value) const override {
        detail::raise_no_script_support(value);
    }
};

template <class Base>
class DisableLangSupportElement<kind_id(kind_blob), Base> : public Base {
public:
    Blob to_native_blob(const Any& value) const override { detail::raise_no_script_support(value); }
};

template <class Base>
class DisableLangSupportElement<kind_id(kind_mapping), Base> : public Base {
public:
    Any::Items items(const Any& value) const override { detail::raise_no_script_support(value); }
};

template <class Base>
class DisableLangSupportElement<kind_id(kind_list), Base> : public Base {
public:
    std::uint32_t size(const Any& value) const override { detail::raise_no_script_support(value); }
    Any get_element(const Any& value, std::int32_t) const override {
        detail::raise_no_script_support(value);
    }
    void set_element(const Any& value, std::int32_t, const Any&) const override {
        detail::raise_no_script_support(value);
    }
};

template <class Base>
class DisableLangSupportElement<kind_id(kind_object), Base> : public Base {
public:
    bool has_method(const Any& value, const std::string&, const std::string&) const override {
        detail::raise_no_script_support(value);
    }
    Any call(const Any& value, const Any&) const override {
        detail::raise_no_script_support(value);
    }
    Any call_method(const Any& value, const std::string&, const Any&) const override {
        detail::raise_no_script_support(value);
    }
    Any get_attribute(const Any& value, const std::string&) const override {
        detail::raise_no_script_support(value);
    }
    void set_attribute(const Any& value, const std::string&, const Any&) const override {
        detail::raise_no_script_support(value);
    }
};

// The chain of links, from LangSupport outward: blob, object, mapping, list, string, complex,
// float, integer, bool.
template <class S>
class CheckedLangSupportImpl
    : public EnableLangSupport<
          S, kind_id(kind_bool),
          EnableLangSupport<
              S, kind_id(kind_integer),
              EnableLangSupport<
                  S, kind_id(kind_float),
                  EnableLangSupport<
                      S, kind_id(kind_complex),
                      EnableLangSupport<
                          S, kind_id(kind_string),
                          EnableLangSupport<
                              S, kind_id(kind_list),
                              EnableLangSupport<
                                  S, kind_id(kind_mapping),
                                  EnableLangSupport<S, kind_id(kind_object),
                                                    EnableLangSupport<S, kind_id(kind_blob),
                                                                      LangSupport>>>>>>>>> {};

// The base of a concrete language support: K1..K8 are the kind identifiers it implements, the
// unused places no_kind. The operations of the listed kinds stay pure until the support
// implements them; the others raise NoScriptSupport.
template <int K1, int K2, int K3, int K4, int K5, int K6, int K7, int K8>
class CheckedLangSupport : public CheckedLangSupportImpl<KindSet<K1, K2, K3, K4, K5, K6, K7, K8>> {
};

// The support of values made by the library itself: bool, integer, float, string, complex, list,
// blob and mapping. Object operations raise NoScriptSupport.
class Native
    : public CheckedLangSupport<kind_id(kind_bool), kind_id(kind_integer), kind_id(kind_float),
                                kind_id(kind_string), kind_id(kind_complex), kind_id(kind_list),
                                kind_id(kind_blob), no_kind> {
public:
    static const Native& instance() noexcept;

    bool to_native_bool(const Any& value) const override;
    LargeInt to_native_signed(const Any& value) const override;
    LargeUnsigned to_native_unsigned(const Any& value) const override;
    double to_native_double(const Any& value) const override;
    std::string to_native_string(const Any& value) const override;
    Complex to_native_complex(const Any& value) const override;
    Blob to_native_blob(const Any& value) const override;
    Any::Items items(const Any& value) const override;
    std::uint32_t size(const Any& value) const override;
    Any get_element(const Any& value, std::int32_t index) const override;
    void set_element(const Any& value, std::int32_t index, const Any& element) const override;
};

} // namespace Scripting
