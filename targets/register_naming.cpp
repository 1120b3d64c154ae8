#include "targets/register_naming.h"

#include "foundation/text/strings.h"
#include "targets/korva_jov_naming_schemes.h"
#include "targets/mips_register_naming.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace zel {

std::string to_lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace zel

namespace targets {

namespace {

const char* const no_context_support = "No context support for abi ";
const char* const invalid_context = "Invalid context ";
const char* const valid_contexts_are = " valid contexts are ";
const char* const no_known_context = "No known context with number/size %u/%u";
// Around the whole name, which a %s would cut at a NUL inside it.
const char* const no_register_named = "No register found with name '";
const char* const no_register_named_end = "'";
const char* const cannot_lookup_name = "Cannot lookup register name %s for abi %u";
const char* const invalid_index = "Invalid index %u in abi %s";
const char* const cannot_get_names = "Cannot get register names for %u for abi %u";
const char* const unnamed_register = "<reg:0x%x>";
const char* const bad_abi = "<bad abi:%u index:0x%x>";

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), pattern, args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The table-driven scheme of a kind, or nullptr for the MIPS kinds and those without naming.
const naming_scheme* scheme_of(abi::type kind) {
    switch (kind) {
    case abi::korva:
        return &korva_naming_scheme();
    case abi::jov:
        return &jov_naming_scheme();
    default:
        return nullptr;
    }
}

[[noreturn]] void throw_no_context_support(abi::type kind) {
    throw std::runtime_error(no_context_support + abi::name(kind));
}

const named_context& context_named(const naming_scheme& scheme, const std::string& name) {
    for (const auto& context : scheme.contexts) {
        if (name == context.name) {
            return context;
        }
    }
    std::string message = invalid_context + name + valid_contexts_are;
    for (std::size_t i = 0; i < scheme.contexts.size(); ++i) {
        message += (i == 0 ? "" : ", ") + std::string(scheme.contexts[i].name);
    }
    throw std::runtime_error(message);
}

// The index's entry of the scheme's index-name array, or nullptr when it has none.
const std::string* scheme_entry_of(const naming_scheme& scheme, std::uint32_t index) {
    if (index >= scheme.index_names.size() || scheme.index_names[index].empty()) {
        return nullptr;
    }
    return &scheme.index_names[index];
}

} // namespace

std::vector<std::string> split_names(const std::string& text, const std::string& separators) {
    return zel::tokenize(text, separators);
}

std::vector<std::uint32_t> register_indexes(abi::type kind) {
    if (abi::is_mips(kind)) {
        return mips::register_indexes();
    }
    std::vector<std::uint32_t> indexes;
    if (const naming_scheme* scheme = scheme_of(kind)) {
        for (std::uint32_t index = 0; index < scheme->index_names.size(); ++index) {
            if (scheme_entry_of(*scheme, index) != nullptr) {
                indexes.push_back(index);
            }
        }
    }
    return indexes;
}

std::uint32_t register_size(abi::type kind, std::uint32_t index) {
    if (abi::is_mips(kind)) {
        return register_size_by_number(kind, index);
    }
    if (kind == abi::jov) {
        return jov_register_size(index);
    }
    return 4;
}

bool is_floating_point_register(abi::type kind, std::uint32_t index) {
    if (abi::is_mips(kind)) {
        // f0 to f31 and d0 to d31
        return (index >= 32 && index <= 63) || (index >= 335 && index <= 366);
    }
    if (kind == abi::korva) {
        // FX.0 to FX.15
        return index >= 291 && index <= 306;
    }
    return false;
}

std::uint32_t context_number(abi::type kind, const std::string& name) {
    if (abi::is_mips(kind)) {
        return mips::context_number(name);
    }
    if (const naming_scheme* scheme = scheme_of(kind)) {
        return context_named(*scheme, name).number;
    }
    throw_no_context_support(kind);
}

context_register_list context_registers(abi::type kind, const std::string& name) {
    if (abi::is_mips(kind)) {
        return mips::context_registers(kind, name);
    }
    if (const naming_scheme* scheme = scheme_of(kind)) {
        return context_named(*scheme, name).registers;
    }
    throw_no_context_support(kind);
}

std::string context_name(abi::type kind, std::uint32_t number, std::uint32_t size) {
    if (abi::is_mips(kind)) {
        return mips::context_name(number, size);
    }
    const naming_scheme* scheme = scheme_of(kind);
    if (scheme == nullptr) {
        throw_no_context_support(kind);
    }
    for (const auto& context : scheme->contexts) {
        if (context.number == number) {
            return context.name;
        }
    }
    throw std::runtime_error(format(no_known_context, number, size));
}

std::uint32_t register_index(abi::type kind, const std::string& name) {
    if (abi::is_mips(kind)) {
        return mips::register_index(kind, zel::to_lower(name));
    }
    const naming_scheme* scheme = scheme_of(kind);
    if (scheme == nullptr) {
        throw std::runtime_error(format(cannot_lookup_name, name.c_str(), kind));
    }
    const std::string lower = zel::to_lower(name);
    const register_name_entry* entry = scheme->names.find(lower);
    if (entry == nullptr) {
        throw std::runtime_error(no_register_named + lower + no_register_named_end);
    }
    return entry->index;
}

std::vector<std::string> register_names(abi::type kind, std::uint32_t index) {
    if (abi::is_mips(kind)) {
        return mips::register_names(kind, index);
    }
    const naming_scheme* scheme = scheme_of(kind);
    if (scheme == nullptr) {
        throw std::runtime_error(format(cannot_get_names, index, kind));
    }
    const std::string* entry = scheme_entry_of(*scheme, index);
    if (entry == nullptr) {
        throw std::runtime_error(format(invalid_index, index, scheme->name));
    }
    return split_names(*entry, " ");
}

std::string register_name(abi::type kind, std::uint32_t index) {
    const std::vector<std::string> names = register_names(kind, index);
    if (names.empty()) {
        // Schemes report missing names themselves; this only keeps an empty answer safe.
        throw std::runtime_error(format(invalid_index, index, abi::name(kind).c_str()));
    }
    return names.front();
}

std::string register_display_name(abi::type kind, std::uint32_t index) {
    if (abi::is_mips(kind)) {
        return mips::register_display_name(kind, index);
    }
    const naming_scheme* scheme = scheme_of(kind);
    if (scheme == nullptr) {
        return format(bad_abi, kind, index);
    }
    const std::string* entry = scheme_entry_of(*scheme, index);
    if (entry == nullptr) {
        return format(unnamed_register, index);
    }
    return entry->substr(0, entry->find(' '));
}

} // namespace targets
