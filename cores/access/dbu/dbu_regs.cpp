#include "cores/access/dbu/dbu_regs.h"

#include "foundation/log/server_log.h"

namespace {

constexpr int no_core = 255;
const char* const clearing_pending_access_note = "Note: Clearing PrACC\n";
const char* const resetting_read_buffer_note = "Note: Reseting RRB\n";

} // namespace

void log_control_write_notes(int unit, std::uint32_t value) {
    if ((value & dbu_control_bits::pending_access) == 0) {
        log_message(unit, no_core, server_log_level::info, "write_control", "%s",
                    clearing_pending_access_note);
    }
    if ((value & dbu_control_bits::reset_read_buffer) != 0) {
        log_message(unit, no_core, server_log_level::info, "write_control", "%s",
                    resetting_read_buffer_note);
    }
}

dbu_regs::~dbu_regs() = default;

bool dbu_regs::has_fpga_engine() {
    return false;
}
