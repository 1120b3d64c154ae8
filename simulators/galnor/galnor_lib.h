#pragma once

// The Galnor connection library as the Galnor comms reach it: its file name and its entry
// points bound by name. The library is closed and loaded at run time; handles are opaque.

#include "foundation/os/dynamic_library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simulator {

extern const char* const galnor_library_file;

// Every entry point, looked up in a fixed order when the table is made; a missing one raises
// zel::dynamic::symbol_not_found. Each keeps the library loaded.
struct galnor_lib {
    explicit galnor_lib(const zel::dynamic::library& library);

    // The path the library was loaded from.
    std::string path;
    zel::dynamic::function<int(void*, const char*, int, int)> conn_connect;
    zel::dynamic::function<int(void*)> conn_disconnect;
    zel::dynamic::function<void*()> conn_create;
    zel::dynamic::function<int(void*)> conn_destroy;
    zel::dynamic::function<int(void*, int)> jtag_explore;
    zel::dynamic::function<int(void*)> jtag_release;
    zel::dynamic::function<int(void*, unsigned, int)> jtag_settck;
    // Looked up so that a library without them is refused, but not called.
    zel::dynamic::function<int(void*)> jtag_mode;
    zel::dynamic::function<int(void*)> jtag_srst;
    zel::dynamic::function<int(void*)> jtag_irscan;
    zel::dynamic::function<int(void*)> jtag_scan;
    zel::dynamic::function<int(void*)> chip_enum;
    zel::dynamic::function<int(void*)> chip_findidcode;
    zel::dynamic::function<void*(void*, int)> korva_enum;
    zel::dynamic::function<void*(void*, const char*)> korva_by_name;
    zel::dynamic::function<const char*(void*)> korva_name;
    zel::dynamic::function<int(void*, std::uint32_t, std::uint32_t*)> korva_readreg;
    zel::dynamic::function<int(void*, std::uint32_t, std::uint32_t)> korva_writereg;
    zel::dynamic::function<int(void*, unsigned char)> korva_set_thread;
    zel::dynamic::function<int(void*, std::uint32_t, std::int32_t, std::uint32_t*)> korva_readblock;
    zel::dynamic::function<int(void*, std::uint32_t, std::int32_t, std::uint32_t*)>
        korva_writeblock;
};

// The directories searched, in order: those of the "search-path" setting, the running program's,
// then an empty entry that leaves the bare file name to the system's own library search.
std::vector<std::string> galnor_library_directories(const std::vector<std::string>& search_path);

// The file in each directory; the empty entry gives the bare file name.
std::vector<std::string> galnor_library_candidates(const std::vector<std::string>& directories);

// The text of a library result below 0.
const char* galnor_error_text(int code);

} // namespace simulator
