#include "scripting/values/exception_classes.h"

#include "scripting/values/script_error.h"

#include <cstring>
#include <type_traits>

namespace Scripting {

namespace {

template <class E>
bool is_a(const Error& error) {
    if constexpr (std::is_same_v<E, Error>) {
        return true;
    } else {
        return dynamic_cast<const E*>(&error) != nullptr;
    }
}

constexpr int no_protocol = -1;
constexpr int any_protocol = 0;
constexpr int whole_category = -1;

// clang-format off
#define XQ_ROOT_CLASS(Name) {#Name, nullptr, is_a<Name>, no_protocol, 0},
#define XQ_SCRIPT_CLASS(Name, Base) {#Name, #Base, is_a<Name>, no_protocol, 0},
#define XQ_PROTOCOL_CLASS(Name, Base, Category, Code) {#Name, #Base, nullptr, Category, Code},
// clang-format on

const ScriptExceptionClass classes[] = {
#include "scripting/values/exception_classes.def"
};

#undef XQ_ROOT_CLASS
#undef XQ_SCRIPT_CLASS
#undef XQ_PROTOCOL_CLASS

constexpr std::size_t class_count = sizeof(classes) / sizeof(classes[0]);

} // namespace

std::size_t script_exception_class_count() noexcept {
    return class_count;
}

const ScriptExceptionClass& script_exception_class(std::size_t index) noexcept {
    return classes[index];
}

std::size_t script_exception_index(const char* name) noexcept {
    for (std::size_t i = 0; i < class_count; ++i) {
        if (std::strcmp(classes[i].name, name) == 0) {
            return i;
        }
    }
    return class_count;
}

std::size_t script_exception_root() noexcept {
    return 0;
}

// The exact class, when the table names it, is the most derived one that stands for the error;
// otherwise the table read backwards meets the most derived class first.
std::size_t script_exception_index_for(const Error& error) noexcept {
    const std::size_t exact = error.ScriptClassIndex();
    if (exact < class_count) {
        return exact;
    }
    for (std::size_t i = class_count; i-- > 0;) {
        if (classes[i].takes != nullptr && classes[i].takes(error)) {
            return i;
        }
    }
    return script_exception_root();
}

std::size_t script_exception_index_for(std::uint16_t category, std::uint16_t code) noexcept {
    for (std::size_t i = class_count; i-- > 0;) {
        const ScriptExceptionClass& c = classes[i];
        if (c.category == no_protocol) {
            continue;
        }
        const bool category_matches = c.category == any_protocol || c.category == category;
        if (category_matches && (c.code == whole_category || c.code == code)) {
            return i;
        }
    }
    return script_exception_index("CommsBaseError");
}

} // namespace Scripting
