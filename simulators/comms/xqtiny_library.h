#pragma once

// The XQtiny C library as the XQtiny comms reach it: where it is looked for, and its entry points
// bound by name. The library is closed and loaded at run time; its file is XQtinyscript.so.

#include "foundation/os/dynamic_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace config {
class target_settings;
} // namespace config

namespace simulator {

extern const char* const xqtiny_library_file;

// The "search-path" setting when it names any directory (taken as it is); otherwise those of the
// tool installation that exist: the XQtiny location of the user's "XQ-tools" configuration,
// /opt/zelkin/XQ-tools/c, then the tools under $HOME/.local/bin.
std::vector<std::string> xqtiny_library_directories(const config::target_settings& settings);

// Every entry point, looked up in a fixed order when the table is made; a missing one raises
// zel::dynamic::symbol_not_found. Each keeps the library loaded. Handles name a connection,
// devices one hardware thread of it.
struct xqtiny_functions {
    explicit xqtiny_functions(const zel::dynamic::library& library);

    zel::dynamic::function<int()> create;
    zel::dynamic::function<int(int, const char*, int)> connect_probe;
    zel::dynamic::function<int(int, std::int32_t, std::int32_t, std::int32_t, std::int32_t*)>
        select_device;
    // Looked up so that a library without it is refused, but not called.
    zel::dynamic::function<int(int)> get_last_error;
    zel::dynamic::function<const char*(int)> get_last_error_string;
    zel::dynamic::function<int(int, std::int32_t*)> get_soc_count;
    zel::dynamic::function<int(std::int32_t, std::int32_t*)> get_core_count;
    zel::dynamic::function<int(int, std::int32_t*)> get_thread_count;
    zel::dynamic::function<int(std::int32_t, std::uint64_t, std::int32_t, std::int32_t,
                               std::uint32_t*)>
        read_memory;
    zel::dynamic::function<int(std::int32_t, std::uint64_t, std::int32_t, std::int32_t,
                               std::int32_t, std::uint32_t*, std::int32_t*)>
        read_memory_block;
    zel::dynamic::function<int(std::int32_t, std::uint64_t, std::int32_t, std::int32_t,
                               std::int32_t, const std::uint32_t*)>
        write_memory_block;
    zel::dynamic::function<int(std::int32_t)> hard_reset;
    zel::dynamic::function<int(int)> destroy;
    zel::dynamic::function<int(std::int32_t, std::uint32_t*)> get_target_family;
    zel::dynamic::function<int(int)> xq_reset;
    zel::dynamic::function<int(std::int32_t, std::int32_t, const std::uint32_t*, std::uint32_t*)>
        read_registers;
    zel::dynamic::function<int(std::int32_t, std::int32_t, const std::uint32_t*,
                               const std::uint32_t*)>
        write_registers;
    zel::dynamic::function<int(std::int32_t, std::uint32_t*)> get_jtag_id;
    zel::dynamic::function<int(int, double, double*)> set_jtag_clock;
    // Looked up so that a library without it is refused, but not called.
    zel::dynamic::function<int(int, double*)> get_jtag_clock;
};

// Loads the library from the directories of the settings and binds it; raises
// zel::dynamic::error when no directory holds a loadable library.
std::unique_ptr<xqtiny_functions> load_xqtiny_library(const config::target_settings& settings);

} // namespace simulator
