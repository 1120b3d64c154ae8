#include "simulators/galnor/galnor_lib.h"

#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"

#include <array>

namespace simulator {

const char* const galnor_library_file = "libGalnorDyn.so";

namespace {

const std::array<const char*, 24> error_texts = {
    "NOMEM : Out of memory or other resources",
    "NOTCONN : not connected",
    "ISCONN : already connected",
    "BADHOST : Invalid host name or port",
    "WAIT : operation still in progress",
    "INVAL : Invalid parameter",
    "TGTOFF : Target power is OFF",
    "CPUNOTHALTED : CPU is not halted",
    "CPUHALTED : CPU is halted",
    "JTAGERROR : Some generic JTAG hardware fault",
    "NOTEXPLORED : JTAG chain not yet explored",
    "TIMEOUT : Command timed out",
    "BADFIRMWARE : Firmware version is too old",
    "BADPROTOCOL : Protocol version is too old",
    "TGTLOST : Target no longer responding",
    "PROBEINUSE : Remote probe is currently in use",
    "PROBEEOF : Remote probe closed connection",
    "EENOTFOUND : Remote EEPROM not found",
    "VARNOTFOUND : Environment variable not found",
    "BADENV : Invalid environment variable",
    "NOTFOUND : File/object not found",
    "NOTSUPPORTED : Operation not supported",
    "NOBOARDINFO : no board info file loaded",
    "IGNORED : probe refused to process the command",
};
const char* const unknown_error_text = "Unknown error";

} // namespace

galnor_lib::galnor_lib(const zel::dynamic::library& library)
    : path(library.name()), conn_connect(library, "AXconn_connect"),
      conn_disconnect(library, "AXconn_disconnect"), conn_create(library, "AXconn_create"),
      conn_destroy(library, "AXconn_destroy"), jtag_explore(library, "AXjtag_explore"),
      jtag_release(library, "AXjtag_release"), jtag_settck(library, "AXjtag_settck"),
      jtag_mode(library, "AXjtag_mode"), jtag_srst(library, "AXjtag_srst"),
      jtag_irscan(library, "AXjtag_irscan"), jtag_scan(library, "AXjtag_scan"),
      chip_enum(library, "AXchip_enum"), chip_findidcode(library, "AXchip_findidcode"),
      korva_enum(library, "AXkorva_enum"), korva_by_name(library, "AXkorva_by_name"),
      korva_name(library, "AXkorva_name"), korva_readreg(library, "AXkorva_readreg"),
      korva_writereg(library, "AXkorva_writereg"), korva_set_thread(library, "AXkorva_set_thread"),
      korva_readblock(library, "AXkorva_readblock"),
      korva_writeblock(library, "AXkorva_writeblock") {}

std::vector<std::string> galnor_library_directories(const std::vector<std::string>& search_path) {
    std::vector<std::string> directories = search_path;
    directories.push_back(file_ops::executable_directory());
    directories.emplace_back();
    return directories;
}

std::vector<std::string> galnor_library_candidates(const std::vector<std::string>& directories) {
    std::vector<std::string> candidates;
    for (const std::string& directory : directories) {
        candidates.push_back(directory.empty()
                                 ? std::string(galnor_library_file)
                                 : file_ops::join_path(directory, galnor_library_file, '/'));
    }
    return candidates;
}

const char* galnor_error_text(int code) {
    if (code < 0 && static_cast<std::size_t>(-static_cast<long>(code)) <= error_texts.size()) {
        return error_texts[static_cast<std::size_t>(-static_cast<long>(code)) - 1];
    }
    return unknown_error_text;
}

} // namespace simulator
