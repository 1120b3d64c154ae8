#include "cores/access/dbu/dbu_regs.h"

#include "cores/framework/log_numbers.h"
#include "foundation/log/server_log.h"

namespace {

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

std::uint32_t dbu_regs::read_control_posted() {
    return read_control();
}

std::uint32_t dbu_regs::change_control(std::uint32_t set, std::uint32_t clear) {
    const std::uint32_t found = read_control();
    write_control((found | set) & ~clear);
    return found;
}

std::uint64_t dbu_regs::write_control_read_rbheader(std::uint32_t value) {
    write_control(value);
    return read_rbheader();
}

bool dbu_regs::queues_exchanges() {
    return false;
}

unsigned dbu_regs::exchange_queue_limit() {
    return 1;
}

void dbu_regs::queue_exchanges(const std::vector<dx_scan>& scans,
                               std::vector<dx_capture>& captures) {
    captures.assign(scans.size(), dx_capture{});
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const dx_scan& scan = scans[i];
        if (scan.address) {
            captures[i].status = write_dxaddr(scan.value);
        } else {
            captures[i].data = write_dxdata(static_cast<std::uint32_t>(scan.data),
                                            static_cast<std::uint32_t>(scan.data >> 32),
                                            scan.command, captures[i].status);
        }
    }
}

void dbu_regs::queue_ring_bus(const std::vector<rb_scan>& scans,
                              std::vector<dx_capture>& captures) {
    captures.assign(scans.size(), dx_capture{});
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const rb_scan& scan = scans[i];
        dx_capture& c = captures[i];
        switch (scan.reg) {
        case rb_scan::target::cluster_address:
            c.status = write_cluster_addr(scan.value);
            break;
        case rb_scan::target::slave_address:
            c.status = write_slave_addr(scan.value);
            break;
        case rb_scan::target::rb_address:
            c.status = write_rb_addr(scan.value);
            break;
        case rb_scan::target::rb_data:
            c.data = scan.read ? read_rb_data(c.status)
                               : write_rb_data(static_cast<std::uint32_t>(scan.data),
                                               static_cast<std::uint32_t>(scan.data >> 32),
                                               scan.command, c.status);
            break;
        }
    }
}
