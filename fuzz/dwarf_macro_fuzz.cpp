// The macro readers over any bytes: a .debug_macinfo or .debug_macro section with a .debug_str
// beside it. A unit is read at the section's start and after every 0 byte (at most 64 units),
// each with both dumps; then every name is looked up at positions in and around the files that
// the units' file numbers map to.
//
// Input: a choice byte (bit 0 .debug_macro rather than .debug_macinfo, bit 1 big-endian), a
// 4-byte little-endian length of the .debug_str bytes that follow, and the section's bytes.

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf/macros/dwarf_macros.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint8_t choice = data[0];
    std::uint32_t str_size = 0;
    std::memcpy(&str_size, data + 1, 4);
    if (str_size > size - 5)
        str_size = static_cast<std::uint32_t>(size - 5);
    const std::vector<std::uint8_t> str(data + 5, data + 5 + str_size);
    const std::vector<std::uint8_t> section(data + 5 + str_size, data + size);

    std::ostringstream dumps;
    std::ostream* saved = ObjFileDebug::SetDebugStream(&dumps);
    auto strings = std::make_shared<symbols::CDWARF2Strings>(
        str.empty() ? nullptr : str.data(), static_cast<std::uint32_t>(str.size()));
    std::unique_ptr<symbols::CDWARFMacrosImpl> macros;
    if ((choice & 1) != 0)
        macros = std::make_unique<symbols::CDWARF5Macros>(
            nullptr, nullptr, (choice & 2) != 0, section.data(),
            static_cast<std::uint32_t>(section.size()), strings);
    else
        macros = std::make_unique<symbols::CDWARF2MacInfo>(
            nullptr, nullptr, section.data(), static_cast<std::uint32_t>(section.size()));
    macros->DumpAlways(true);

    std::vector<std::uint32_t> units{0};
    for (std::size_t at = 0; at + 1 < section.size() && units.size() < 64; ++at)
        if (section[at] == 0)
            units.push_back(static_cast<std::uint32_t>(at + 1));
    symbols::CDWARFEntry unit;
    unit.name = "fuzz.c";
    const symbols::MacroFileNumbers files{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0xffffffffu, -1}};
    for (std::size_t i = 0; i < units.size(); ++i) {
        unit.offset = units[i];
        macros->ReadUnit(unit, files, units[i], i + 1 == units.size());
    }

    const std::vector<const char*> names = macros->AllMacroNames();
    if (static_cast<std::size_t>(macros->MacroNameListSize()) != names.size())
        __builtin_trap();
    for (const char* name : names) {
        for (const std::uint64_t file : {0ull, 1ull, 2ull, 3ull, 0xffffffffull})
            for (const std::uint32_t line : {0u, 1u, 2u, 7u, 100u, 0xffffffffu}) {
                const char* parameters = nullptr;
                const char* value = macros->MacroValue(file, line, name, parameters);
                // Texts stay readable as long as the store.
                if (value != nullptr)
                    (void)std::strlen(value);
                if (parameters != nullptr)
                    (void)std::strlen(parameters);
            }
    }
    ObjFileDebug::SetDebugStream(saved);
    return 0;
}
