#include "targets/korva_jov_naming_schemes.h"

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace targets {

namespace {

constexpr std::uint32_t jov_index_count = 2434;

// The per-thread copies of the thread register set (137 registers) and the cp_ copies (134).
constexpr std::uint32_t thread_copies_base = 210;
constexpr std::uint32_t thread_set_size = 137;
constexpr std::uint32_t cp_copies_base = 1308;
constexpr std::uint32_t cp_set_size = 134;
constexpr std::uint32_t copies = 8;
// DS0 to DS3 sit at these positions in both sets.
constexpr std::uint32_t first_ds = 32;
constexpr std::uint32_t last_ds = 35;

// Indexes the name table cannot name, and an index listed under another name.
const struct {
    std::uint32_t index;
    const char* name;
} listed_only[] = {{161, "STACK_STATUS"},
                   {162, "STACK_ADDR"},
                   {163, "STACK_PC_DATA"},
                   {164, "STACK_ARG_DATA"},
                   {2380, "CP.EN"}};

bool starts_with(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The listed form of a table name: upper case, except the r or i after the number of the
// OMUL, OACC and OCOMB outputs ("omul0r.3" is "OMUL0r.3", "cp_ocomb3i.5" is "CP_OCOMB3i.5").
std::string listed_form(const std::string& name) {
    std::string listed = name;
    for (char& c : listed) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::size_t start = starts_with(name, 0, "cp_") ? 3 : 0;
    for (const char* output : {"omul", "oacc", "ocomb"}) {
        const std::size_t digit = start + std::char_traits<char>::length(output);
        if (starts_with(name, start, output) && digit + 1 < name.size() &&
            std::isdigit(static_cast<unsigned char>(name[digit])) &&
            (name[digit + 1] == 'r' || name[digit + 1] == 'i')) {
            listed[digit + 1] = name[digit + 1];
        }
    }
    return listed;
}

// Every index has one name in the table; the array lists it in its own case.
std::vector<std::string> jov_index_names() {
    std::vector<std::string> entries(jov_index_count);
    const register_name_table table = jov_register_names();
    for (std::size_t i = 0; i < table.count; ++i) {
        const register_name_entry& row = table.first[i];
        if (row.index >= jov_index_count || !entries[row.index].empty()) {
            throw std::logic_error(std::string("Jov register name out of place: ") + row.name);
        }
        entries[row.index] = listed_form(row.name);
    }
    for (const auto& extra : listed_only) {
        entries[extra.index] = extra.name;
    }
    return entries;
}

std::vector<named_context> jov_contexts() {
    // STACK_USED and STACK_TOP_INDEX, each STACK_PCn with its STACK_ARGn, the interrupt states.
    named_context callstack = make_context("callstack", context::callstack, {{165, 166, 2}});
    for (std::uint32_t n = 0; n < 8; ++n) {
        callstack.registers.emplace_back(167 + n, 4);
        callstack.registers.emplace_back(175 + n, 4);
    }
    for (std::uint32_t index = 197; index <= 204; ++index) {
        callstack.registers.emplace_back(index, 4);
    }
    return {
        // The DS registers are bytes; the OCOMBNORMEVEN outputs 88 to 91 are not moved.
        make_context("general", context::general,
                     {{0, 31}, {32, 35, 1}, {36, 83}, {92, 103}, {84, 87}, {104, 146}}),
        // BREAK_POINT, then BREAK2_POINT to BREAK4_POINT.
        make_context("hardbreak", context::hardbreak, {{159, 159}, {193, 195}}),
        make_context("static_config", context::static_config,
                     {{147, 150}, {153, 154}, {151, 152}, {155, 158}, {183, 192}}),
        callstack,
    };
}

} // namespace

const naming_scheme& jov_naming_scheme() {
    static const naming_scheme scheme{"jov", jov_index_names(), jov_register_names(),
                                      jov_contexts()};
    return scheme;
}

std::uint32_t jov_register_size(std::uint32_t index) {
    if (index == 165 || index == 166) {
        return 2;
    }
    std::uint32_t position = index;
    if (index >= thread_copies_base && index < thread_copies_base + copies * thread_set_size) {
        position = (index - thread_copies_base) % thread_set_size;
    } else if (index >= cp_copies_base && index < cp_copies_base + copies * cp_set_size) {
        position = (index - cp_copies_base) % cp_set_size;
    }
    return position >= first_ds && position <= last_ds ? 1 : 4;
}

namespace jov {

std::string context_of_register(std::uint32_t index) {
    for (const auto& context : jov_naming_scheme().contexts) {
        for (const auto& entry : context.registers) {
            if (entry.first == index) {
                return context.name;
            }
        }
    }
    return "";
}

} // namespace jov
} // namespace targets
