#pragma once

// The TAP of a probe reached through the XQtiny C library (comms kind "tinytap"), which is
// loaded at run time. Scans travel to the library as texts of binary digits. The TAP itself is
// private to its source; the factory builds it with its adaptor stack
//   zel_slow_tap_adaptor -> repeatable_scan_adaptor -> ir_caching_tap_adaptor
//     -> counting_tap_adaptor -> XQtiny TAP.

#include "jtag/tap/tap.h"

#include "probe_server/target_settings.h"

#include <memory>
#include <string>
#include <vector>

// The library's file name.
extern const char* const tinyscript_library_file;

// The directories searched for the library: the "search-path" setting when it is not empty,
// otherwise <program directory>/../../tinyxqscript/release/c (absolute) and then the system's
// own search (the empty entry).
std::vector<std::string> tinyscript_library_directories(const config::target_settings& settings);

// Loads the library, connects to the probe that the "sim" setting names after its comms kind
// ("tinytap:<device>") and resets the probe side. A library or entry point that cannot be found
// raises the library layer's error; a failure the library reports raises
// exceptions::simulator_error with the library's text.
std::shared_ptr<tap> make_tinyscript_tap(const config::target_settings& settings);

// The library's probe setting behind a side-band line for a device name; empty for a line the
// library does not offer.
std::string tinyscript_sideband_setting(const std::string& device_name, int type);
