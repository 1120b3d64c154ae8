/*
 * Finds and opens the XQtiny shared library and binds its C functions. load_xqtiny_library() asks
 * xqtiny_library_directories() for the places to look, has them tried in order and builds the
 * table of functions from the library that opens. A search path from the settings is the whole
 * list; without one, the user's tool configuration, the installed directory and the folder under
 * HOME are candidates in that order.
 */
#include "simulators/comms/xqtiny_library.h"

#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"
#include "foundation/settings/section.h"
#include "foundation/settings/user_config.h"
#include "probe_server/target_settings.h"

#include <cstdlib>

namespace simulator {

const char* const xqtiny_library_file = "XQtinyscript.so";

namespace {

const char* const tools_topic = "XQ-tools";
const char* const tools_section = "Current";
const char* const location_key = "location";
const char* const xqtiny_location_key = "location_xqtiny";
const char* const library_folder = "c";
const char* const installed_directory = "/opt/zelkin/XQ-tools/c";
const char* const home_variable = "HOME";
const char* const home_tools_directory = "/.local/bin/zelkin/XQ-tools/c";

// The XQtiny folder of the user's tool configuration, or nothing.
std::string configured_directory() {
    // A configuration that raises a persistence error counts as none, so the fixed places are
    // still tried.
    try {
        const zel::persistence::isection tools =
            zel::persistence::user_config_section(tools_topic) / tools_section;
        const std::string location = tools.get(location_key, std::string());
        // Without a location the XQtiny one is not even read. With location=/a alone the result is
        // /a/c; with location_xqtiny=/b as well, it is /b/c.
        if (location.empty()) {
            return std::string();
        }
        return file_ops::join_path(tools.get(xqtiny_location_key, location), library_folder, '/');
    } catch (const zel::persistence::error&) {
        return std::string();
    }
}

} // namespace

std::vector<std::string> xqtiny_library_directories(const config::target_settings& settings) {
    std::vector<std::string> directories = settings.search_path();
    // Returned without the directory test below: a path given in the settings is tried even if it
    // does not exist.
    if (!directories.empty()) {
        return directories;
    }
    std::vector<std::string> candidates;
    const std::string configured = configured_directory();
    if (!configured.empty()) {
        candidates.push_back(configured);
    }
    candidates.push_back(installed_directory);
    const char* home = std::getenv(home_variable);
    if (home != nullptr && *home != '\0') {
        // Joined as plain text, so a HOME of /h/ gives a path that begins with /h//.local; the
        // search test expects exactly this form.
        candidates.push_back(home + std::string(home_tools_directory));
    }
    for (const std::string& candidate : candidates) {
        // Keeps the order of the candidates; the list comes back empty when none of them exists.
        if (file_ops::is_directory(candidate)) {
            directories.push_back(candidate);
        }
    }
    return directories;
}

xqtiny_functions::xqtiny_functions(const zel::dynamic::library& library)
    : create(library, "XQtiny_Create"), connect_probe(library, "XQtiny_ConnectProbe"),
      select_device(library, "XQtiny_SelectDevice"), get_last_error(library, "XQtiny_GetLastError"),
      get_last_error_string(library, "XQtiny_GetLastErrorString"),
      get_soc_count(library, "XQtiny_GetSoCCount"), get_core_count(library, "XQtiny_GetCoreCount"),
      get_thread_count(library, "XQtiny_GetThreadCount"), read_memory(library, "XQtiny_ReadMemory"),
      read_memory_block(library, "XQtiny_ReadMemoryBlock"),
      write_memory_block(library, "XQtiny_WriteMemoryBlock"),
      hard_reset(library, "XQtiny_HardReset"), destroy(library, "XQtiny_Delete"),
      get_target_family(library, "XQtiny_GetTargetFamily"), xq_reset(library, "XQtiny_XQReset"),
      read_registers(library, "XQtiny_ReadRegistersByIndex"),
      write_registers(library, "XQtiny_WriteRegistersByIndex"),
      get_jtag_id(library, "XQtiny_GetJTAGId"), set_jtag_clock(library, "XQtiny_SetJTAGClock"),
      get_jtag_clock(library, "XQtiny_GetJTAGClock") {}

std::unique_ptr<xqtiny_functions> load_xqtiny_library(const config::target_settings& settings) {
    const zel::dynamic::library library =
        zel::dynamic::load_from(xqtiny_library_file, xqtiny_library_directories(settings));
    return std::make_unique<xqtiny_functions>(library);
}

} // namespace simulator
