#include "scripting/values/lang_support.h"

#include "scripting/values/script_error.h"

#include "scripting/values/tests/support/error_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Scripting;

// A small script language: its values are shared objects with elements (when used as a list) and
// attributes (when used as an object); calls are answered from the attributes and recorded.
struct ModelObject {
    std::vector<Any> elements;
    std::map<std::string, Any> attributes;
    std::vector<std::string> calls;
};

class ModelSupport : public CheckedLangSupport<kind_id(kind_list), kind_id(kind_object), no_kind,
                                               no_kind, no_kind, no_kind, no_kind, no_kind> {
public:
    static ModelObject& object(const Any& value) { return value.payload_as<ModelObject>(); }

    std::uint32_t size(const Any& value) const override {
        return static_cast<std::uint32_t>(object(value).elements.size());
    }
    Any get_element(const Any& value, std::int32_t index) const override {
        return object(value).elements.at(static_cast<std::size_t>(index));
    }
    void set_element(const Any& value, std::int32_t index, const Any& element) const override {
        object(value).elements.at(static_cast<std::size_t>(index)) = element;
    }
    bool has_method(const Any& value, const std::string& name, const std::string&) const override {
        return object(value).attributes.count(name) != 0;
    }
    Any call(const Any& callable, const Any& arguments) const override {
        object(callable).calls.push_back("()" + to_text(arguments));
        return Any(arguments.size());
    }
    Any call_method(const Any& value, const std::string& method,
                    const Any& arguments) const override {
        object(value).calls.push_back(method + to_text(arguments));
        return object(value).attributes.at(method);
    }
    Any get_attribute(const Any& value, const std::string& attribute) const override {
        return object(value).attributes.at(attribute);
    }
    void set_attribute(const Any& value, const std::string& attribute,
                       const Any& new_value) const override {
        object(value).attributes[attribute] = new_value;
    }
    ThreadGuard thread_guard() const override {
        ++guards;
        return std::make_shared<int>(1);
    }

    mutable int guards = 0;
};

static_assert(!std::is_abstract<ModelSupport>::value, "the listed kinds are all it must implement");
static_assert(std::is_abstract<CheckedLangSupport<kind_id(kind_list), no_kind, no_kind, no_kind,
                                                  no_kind, no_kind, no_kind, no_kind>>::value,
              "listed kinds stay pure until implemented");
static_assert(!std::is_abstract<Native>::value, "the native support implements its kinds");

const ModelSupport model;

Any model_value(std::uint32_t native_word, const std::string& name,
                std::shared_ptr<ModelObject> object = std::make_shared<ModelObject>()) {
    return Any(&model, type_in_language(native_word, language_ruby), std::move(object), name);
}

using values_test::error_text;

const char* const no_support_in_arg =
    "NoScriptSupport : Cannot access foreign object without script support module in parameter "
    "'arg'";

TEST(LangSupportTest, DisabledKindsRaiseNoScriptSupportNamingTheArgument) {
    const std::pair<std::uint32_t, std::function<void(const Any&)>> cases[] = {
        {any_bool, [](const Any& v) { v.to_bool(); }},
        {any_int32, [](const Any& v) { v.ToInteger(); }},
        {any_uint64, [](const Any& v) { v.to_large_unsigned(); }},
        {any_double, [](const Any& v) { v.to_double(); }},
        {any_string, [](const Any& v) { v.to_string(); }},
        {any_complex, [](const Any& v) { v.to_complex(); }},
        {any_blob, [](const Any& v) { v.to_blob(); }},
        {any_map_any, [](const Any& v) { v.items(); }},
        {any_int32, [](const Any& v) { to_text(v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(type_text(type_in_language(c.first, language_ruby)));
        const Any value = model_value(c.first, "arg");
        EXPECT_EQ(error_text([&] { c.second(value); }), no_support_in_arg);
        EXPECT_THROW(c.second(value), NoScriptSupport);
    }
    // Object operations on a native value: Any rejects the kind first where it checks it; the
    // native support refuses the rest.
    const Any native(1, "arg");
    EXPECT_EQ(error_text([&] { native.get_attribute("x"); }), no_support_in_arg);
    EXPECT_EQ(error_text([&] { native.set_attribute("x", Any(1)); }), no_support_in_arg);
    EXPECT_EQ(error_text([&] { Native::instance().has_method(native, "x", ""); }),
              no_support_in_arg);
    EXPECT_EQ(error_text([&] { Native::instance().call(native, Any()); }), no_support_in_arg);
    EXPECT_EQ(error_text([&] { Native::instance().call_method(native, "m", Any()); }),
              no_support_in_arg);
    EXPECT_EQ(error_text([&] { native.call_method("m", Any()); }),
              "call_method : must be used on an object in parameter 'arg'");
}

TEST(LangSupportTest, ALanguageListIsReadThroughItsSupport) {
    auto object = std::make_shared<ModelObject>();
    object->elements = {Any(1, "first"), Any("2"), Any(3.5)};
    const Any list = model_value(any_list_any, "seq", object);
    EXPECT_EQ(type_text(list.type()), "Ruby list or array type object");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(list.to_bool());
    EXPECT_EQ(to_text(list), "(1, 2, 3.5)");
    EXPECT_EQ(list.ToUInt8Vector(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(list.ToStringVector(), (std::vector<std::string>{"1", "2", "3.5"}));
    EXPECT_EQ(error_text([&] { list.get_element(3); }),
              "get_element() : Index value 3 out of range for list length 3 in argument 'seq'");
    list.set_element(1, Any(20));
    EXPECT_EQ(object->elements[1].ToInteger(), 20);

    const Any native = list.to_native();
    EXPECT_EQ(native.type(), any_list_any);
    EXPECT_EQ(native.name(), "seq");
    EXPECT_EQ(native.get_element(0).name(), "first");
    EXPECT_TRUE(native == list);
    EXPECT_TRUE(list == Any(std::vector<double>{1, 20, 3.5}));

    // The binary form writes the native form.
    std::stringstream stream;
    write_binary(stream, list);
    const Any back = read_binary(stream);
    EXPECT_EQ(back.type(), any_list_any);
    EXPECT_EQ(to_text(back), "(1, 20, 3.5)");

    // Whole-list conversions hold the language's lock once, not once per element.
    const int guards_before = model.guards;
    list.ToStringVector();
    EXPECT_EQ(model.guards, guards_before + 1);
    EXPECT_EQ(list.thread_guard().use_count(), 1);
    EXPECT_EQ(model.guards, guards_before + 2);
    EXPECT_EQ(list.thread_release(), nullptr);
}

TEST(LangSupportTest, ALanguageObjectAnswersMembersAndCalls) {
    auto object = std::make_shared<ModelObject>();
    object->attributes["write"] = Any(true);
    const Any target = model_value(0x70000, "logger", object);
    EXPECT_EQ(type_text(target.type()), "Ruby object");
    EXPECT_TRUE(target.has_method("write", "(Ljava/lang/String;)V"));
    EXPECT_FALSE(target.has_method("read", ""));
    EXPECT_TRUE(target.call_method("write", Any(std::vector<Any>{Any("hello")})).to_bool());
    EXPECT_EQ(target.call_object(Any(std::vector<std::uint8_t>{1, 2})).ToInteger(), 2);
    target.set_attribute("level", Any(3));
    EXPECT_EQ(target.get_attribute("level").ToInteger(), 3);
    EXPECT_EQ(object->calls, (std::vector<std::string>{"write(hello)", "()(1, 2)"}));
    EXPECT_TRUE(target.to_bool());
    EXPECT_EQ(to_text(target), "{Ruby object}");
    const Any native = target.to_native();
    EXPECT_EQ(native.type(), any_string);
    EXPECT_EQ(native.to_string(), "{Ruby object}");
}

TEST(LangSupportTest, NativeSupportReadsEveryNativeWord) {
    const Native& native = Native::instance();
    EXPECT_EQ(&native, &Native::instance());
    EXPECT_TRUE(native.to_native_bool(Any(LargeUnsigned(1) << 100)));
    EXPECT_FALSE(native.to_native_bool(Any(LargeUnsigned())));
    EXPECT_EQ(native.to_native_signed(Any(std::int8_t{-1})), LargeInt(-1));
    EXPECT_EQ(native.to_native_unsigned(Any(std::uint16_t{0xFFFF})), LargeUnsigned(0xFFFFu));
    EXPECT_EQ(native.to_native_unsigned(Any(LargeInt(-1))), LargeUnsigned::filled(true));
    EXPECT_DOUBLE_EQ(native.to_native_double(Any(0.25f)), 0.25);
    EXPECT_EQ(native.to_native_complex(Any(Complex(1, 2))), Complex(1, 2));
    EXPECT_EQ(Any(Complex(1, 2)).to_complex(), Complex(1, 2));
    const Any doubles(std::vector<double>{0.5, 1.5}, "d");
    const Any element = native.get_element(doubles, 1);
    EXPECT_EQ(element.type(), 0x38308u);
    EXPECT_EQ(element.name(), "");
    EXPECT_EQ(native.size(Any(5)), 1u);

    const std::pair<std::string, const char*> messages[] = {
        {error_text([&] { native.to_native_signed(Any(0.5, "v")); }),
         "cast<integer>(): can't convert unknown integer type in parameter 'v'"},
        {error_text([&] { native.to_native_double(Any(1)); }),
         "cast<double>(): can't convert unknown float type"},
        {error_text([&] { native.to_native_string(Any(1)); }),
         "cast<string>(): can't convert unknown string type"},
        {error_text([&] { native.to_native_complex(Any(1)); }),
         "cast<complex>(): can't convert unknown complex type"},
        {error_text([&] { native.to_native_blob(Any(1)); }),
         "cast<blob>(): can't convert unknown blob type"},
        {error_text([&] { native.items(Any(1)); }),
         "items(): can't call items on an unsupported mapping type"},
        {error_text([&] { native.get_element(Any(1), 0); }),
         "get():Object contains unknown type of list"},
        {error_text([&] { native.set_element(Any(1), 0, Any(1)); }),
         "set_element():Object contains unknown type of list"},
    };
    for (const auto& m : messages) {
        EXPECT_EQ(m.first, m.second);
    }
}

TEST(LangSupportTest, NativeListsStoreElementsConvertedToTheirType) {
    struct Case {
        Any list;
        Any element;
        const char* text;
    };
    const Case cases[] = {
        {Any(std::vector<std::uint8_t>{0}), Any(-1), "(255)"},
        {Any(std::vector<std::int8_t>{0}), Any(std::uint64_t{0x1FF}), "(-1)"},
        {Any(std::vector<std::uint16_t>{0}), Any("0x12345"), "(9029)"},
        {Any(std::vector<std::int64_t>{0}), Any(-2.9), "(-2)"},
        {Any(std::vector<float>{0}), Any(1), "(1)"},
        {Any(std::vector<double>{0}), Any("2.5"), "(2.5)"},
        {Any(std::vector<Complex>{{}}), Any(3), "((3,0))"},
        {Any(std::vector<std::string>{""}), Any(7), "(7)"},
        {Any(std::vector<std::uint32_t>{0}), Any(std::uint32_t{9}), "(9)"},
        {Any(std::vector<Any>{Any(0, "kept")}), Any(true, "dropped"), "(true)"},
    };
    for (const Case& c : cases) {
        c.list.set_element(0, c.element);
        EXPECT_EQ(to_text(c.list), c.text);
    }
    EXPECT_EQ(cases[9].list.get_element(0).name(), "kept");
    // A failed element conversion leaves the list alone.
    const Any list(std::vector<std::uint8_t>{4});
    EXPECT_THROW(list.set_element(0, Any("x")), InvalidConversion);
    EXPECT_EQ(to_text(list), "(4)");
}

} // namespace
