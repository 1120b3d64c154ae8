// The register ring bus (RRB) of the DBU comms: where a register index lives on the bus, the
// RB address and data scans of one transaction, and the DBU's own registers by index.

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_regs.h"
#include "cores/access/dbu/dbu_words.h"
#include "cores/framework/shared_constants.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"
#include "targets/abi.h"
#include "targets/mips_register_naming.h"

#include <boost/format.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using dbu_words::within;

constexpr char rb_error_format[] = "Error during RB Access (%d - %s)";
constexpr char rb_timeout_format[] = "Time Out on RB Access waiting for %s.valid = 1";
constexpr char retry_text[] = "Resetting RRB and re-trying\n";
constexpr char rrb_register_format[] = "%s, destination %u, offset 0x%08x, size %d\n";
constexpr char fdc_size_text[] = "Trying to set DX_FDCSIZE to an invalid value, ignoring.\n";
constexpr char rb_out_of_turn_text[] =
    "The ring bus answered a scan made before the one it waits for";

const char* const rb_error_texts[] = {
    "No error",
    "Endpoint Unavailable Error (EUE)",
    "Destination Not Found Error (DNFE)",
    "Bus Parity Error (BPE)",
};

// The RB address register: the word offset, a read request (valid), a write request, 64 bits.
namespace rb_address {
constexpr std::uint32_t offset_mask = 0xFFFFC;
constexpr std::uint32_t read_request = 1u << 0;
constexpr std::uint32_t write_request = 1u << 20;
constexpr unsigned wide_shift = 23;
} // namespace rb_address

namespace control_field {
constexpr std::uint32_t rrb_reset = 1u << 2;
constexpr unsigned rb_error_shift = 6;
constexpr unsigned dx_size_shift = 12;
constexpr unsigned fdc_size_shift = 16;
constexpr std::uint32_t three_bits = 7;
} // namespace control_field

// --- register-table knowledge of the DBU's own and the debug-segment registers ---

// Debug-segment registers of the EJTAG and trace blocks whose offset the register table gives.
bool has_debug_segment_offset(std::uint32_t index) noexcept {
    return within(index, 719, 1050) || within(index, 7656, 7685);
}

// The DBU's debug-segment registers that the table keeps under other indices.
bool remap(std::uint32_t& index) {
    switch (index) {
    case 1065:
        index = 0x8000;
        return true;
    case 1066:
        index = 0x8001;
        return true;
    case 1067:
        index = 0x8004;
        return true;
    case 1068:
        index = 0x8020;
        return true;
    case 1069:
        index = 0x803F;
        return true;
    case 1070:
        index = 0x803E;
        return true;
    case 1071:
        index = 0x803D;
        return true;
    case 1072:
        index = 0x803C;
        return true;
    case 1073:
    case 1074:
        index = 0x803B;
        return true;
    case 1075:
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         dbu_comms_text::register_no_longer_exists);
    default:
        break;
    }
    if (within(index, 1076, 1079)) {
        index = (index * 8 - 0x1FF0) / 4 + 0x4000;
        return true;
    }
    return false;
}

[[noreturn]] void out_of_rrb_range(const char* text) {
    log_message(255, 255, server_log_level::error, "get_rrb_dest_from_index", "%s", text);
    exceptions::raise_category_error(exceptions::code::bad_parameter, text);
}

// The GIC's per-VP block: one word per register, with gaps where 64-bit registers sit.
std::uint32_t gic_local_offset(std::uint32_t index) noexcept {
    std::uint32_t offset = index * 4 + 14568;
    if (index > 4590) {
        offset += 16;
    } else if (index > 4588) {
        offset += 12;
    } else if (index > 4584) {
        offset += 8;
    } else if (index > 4582) {
        offset += 4;
    }
    return offset;
}

// --- one transaction ---

enum class rb_register { address, data };

const char* register_name(rb_register r) noexcept {
    return r == rb_register::address ? "rbaddr" : "rbdata";
}

// One scan-until-valid step of a transaction: which register, the value shifted in, whether
// it is a write of the data register, whether the error bit counts, and how many of its scans a
// queued list makes (the rest, if any are needed, are made one by one).
struct scan_step {
    rb_register reg;
    std::uint64_t value;
    bool write;
    bool check_error;
    unsigned queued;
};

// What a queued list showed of a step: how many of its scans it made (0: none, the step scans
// on its own) and the last one's capture.
struct seen_step {
    unsigned scans = 0;
    std::uint32_t status = 0;
    std::uint64_t data = 0;
};

// How a step ended; failed steps have been logged and the registers dumped.
struct step_outcome {
    bool ok = true;
    std::string failure;
    std::uint64_t data = 0;
};

struct transaction_context {
    dbu_regs& regs;
    access_clock& clock;
    std::uint64_t timeout_us;
    int soc;
    int core;
};

// Polls the step until a capture shows valid; a capture the queued list made counts as the
// first.
step_outcome scan_until_valid(transaction_context& t, const scan_step& step,
                              const seen_step& seen) {
    const std::uint64_t started = t.clock.now_us();
    bool use_seen = seen.scans > 0;
    do {
        std::uint32_t status = 0;
        std::uint64_t data = 0;
        if (use_seen) {
            status = seen.status;
            data = seen.data;
            use_seen = false;
        } else if (step.reg == rb_register::address) {
            status = t.regs.write_rb_addr(static_cast<std::uint32_t>(step.value));
        } else if (step.write) {
            data = t.regs.write_rb_data(static_cast<std::uint32_t>(step.value),
                                        static_cast<std::uint32_t>(step.value >> 32), 1, status);
        } else {
            data = t.regs.read_rb_data(status);
        }
        if ((status & dbu_data_status::valid) == 0) {
            continue;
        }
        if ((status & dbu_data_status::error) != 0 && step.check_error) {
            const std::uint32_t code =
                (t.regs.read_control() >> control_field::rb_error_shift) & 3u;
            std::string text = (boost::format(rb_error_format) % code % rb_error_text(code)).str();
            log_message(t.soc, t.core, server_log_level::exception, "scan_until_valid", "%s\n",
                        text.c_str());
            dump_dbu_regs(t.regs, t.soc, t.core);
            return {false, std::move(text), 0};
        }
        return {true, {}, data};
    } while (t.clock.now_us() - started < t.timeout_us);
    std::string text = (boost::format(rb_timeout_format) % register_name(step.reg)).str();
    log_message(t.soc, t.core, server_log_level::error, "scan_until_valid", "%s\n", text.c_str());
    dump_dbu_regs(t.regs, t.soc, t.core);
    return {false, std::move(text), 0};
}

rb_scan list_scan_of(const scan_step& step) {
    rb_scan scan;
    if (step.reg == rb_register::address) {
        scan.reg = rb_scan::target::rb_address;
        scan.value = static_cast<std::uint32_t>(step.value);
    } else {
        scan.reg = rb_scan::target::rb_data;
        scan.read = !step.write;
        scan.data = step.value;
        scan.command = step.write ? 1u : 0u;
    }
    return scan;
}

// Sends the scans given (the selector writes) and each step's queued scans as one list and
// tells each step what its scans showed. The steps after the first one not seen valid are left
// to scan on their own: their queued scans found the bus not ready for them and changed
// nothing, so a capture there that shows valid means the bus answered out of turn, which no
// path could follow: a fatal error.
std::vector<seen_step> queue_steps(transaction_context& t, std::vector<rb_scan> scans,
                                   const std::vector<scan_step>& steps,
                                   const std::function<void()>& sent) {
    const std::size_t selectors = scans.size();
    for (const scan_step& step : steps) {
        for (unsigned k = 0; k < step.queued; ++k) {
            scans.push_back(list_scan_of(step));
        }
    }
    std::vector<dx_capture> captures;
    t.regs.queue_ring_bus(scans, captures);
    sent();
    std::vector<seen_step> seen(steps.size());
    std::size_t at = selectors;
    bool behind_unseen = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].queued == 0) {
            break;
        }
        at += steps[i].queued;
        const dx_capture& last = captures[at - 1];
        const bool valid = (last.status & dbu_data_status::valid) != 0;
        if (behind_unseen) {
            if (valid) {
                exceptions::raise_category_error(exceptions::code::command_fatal,
                                                 rb_out_of_turn_text);
            }
            continue;
        }
        seen[i] = {steps[i].queued, last.status, last.data};
        behind_unseen = !valid;
    }
    return seen;
}

// Runs the steps in order and answers the last one's data. A failed step resets the RRB, which
// abandons the transaction on the bus, so the retry starts the transaction over; a second
// failure is raised. queued: the list's first scans (the selector writes) when the steps are
// queued, else null; sent is called once they have been sent.
std::uint64_t run_transaction(transaction_context& t, const std::vector<scan_step>& steps,
                              std::vector<rb_scan>* queued, const std::function<void()>& sent) {
    for (bool retry = true;; retry = false) {
        std::vector<seen_step> seen(steps.size());
        if (queued != nullptr) {
            seen = queue_steps(t, std::move(*queued), steps, sent);
            queued->clear();
        }
        step_outcome outcome;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            outcome = scan_until_valid(t, steps[i], seen[i]);
            if (!outcome.ok) {
                break;
            }
        }
        if (outcome.ok) {
            return outcome.data;
        }
        if (!retry) {
            exceptions::raise_category_error(exceptions::code::command_fatal, outcome.failure);
        }
        log_message(t.soc, t.core, server_log_level::warning, "scan_until_valid", retry_text);
        const std::uint32_t control = t.regs.read_control();
        t.regs.write_control(control | control_field::rrb_reset);
        t.regs.write_control(control);
    }
}

std::uint32_t wide_bit(bool wide) noexcept {
    return static_cast<std::uint32_t>(wide) << rb_address::wide_shift;
}

} // namespace

const char* rb_error_text(std::uint32_t code) {
    return rb_error_texts[code & 3u];
}

rrb_location get_rrb_dest_from_index(std::uint32_t index, std::uint32_t default_destination,
                                     bool wide) {
    rrb_location at{default_destination, 0, wide};
    remap(index);
    if (has_debug_segment_offset(index)) {
        at.offset = targets::mips::breakpoint_register_offset(index);
    } else if (index <= 1064) {
        out_of_rrb_range(dbu_comms_text::rrb_index_below_range);
    } else if (within(index, 0x8000, 0x9FFF)) {
        at.offset = targets::mips::breakpoint_register_offset(index);
    } else if (within(index, 0x4000, 0x7FFF)) {
        // Word registers: a 64-bit access would take the neighbour along.
        at.wide = false;
        at.offset = targets::mips::breakpoint_register_offset(index);
    } else if (within(index, 1080, 1288)) {
        at = {rrb_destination::gcr, index * 8 - 8640, wide};
    } else if (within(index, 1289, 1305)) {
        at = {rrb_destination::gcr, index * 8 - 2120, wide};
    } else if (within(index, 1306, 1436)) {
        at = {rrb_destination::gcr, index * 8 + 14128, wide};
    } else if (within(index, 1437, 1445)) {
        at = {rrb_destination::cpc, index * 8 - 11496, wide};
    } else if (within(index, 1446, 1456)) {
        at = {rrb_destination::cpc, index * 8 - 3376, wide};
    } else if (within(index, 1457, 4549)) {
        at = {rrb_destination::gic, index * 8 - 11656, wide};
    } else if (within(index, 4550, 4678)) {
        at = {rrb_destination::gic, gic_local_offset(index), wide};
    } else if (within(index, 4679, 7697)) {
        // Indices below 7654 would land at an offset below the block's start, wrapped around
        // to wherever the top of the bus's offsets leads.
        if (index < 7654) {
            out_of_rrb_range(dbu_comms_text::rrb_index_below_range);
        }
        at = {rrb_destination::dmxseg_normal, index * 8 - 61232, wide};
    } else if (within(index, 7698, 7713)) {
        at.offset = index == 7709 ? 0x3080 : index * 8 - 49296;
    } else if (within(index, 7714, 41473)) {
        at = {rrb_destination::dmxseg_normal, index == 41472 ? 352u : 360u, wide};
    } else if (within(index, 41474, 42516)) {
        at = {rrb_destination::cpc, index * 8 - 331792, wide};
    } else {
        out_of_rrb_range(dbu_comms_text::rrb_index_above_range);
    }
    // A 64-bit access must be doubleword aligned; at a word offset it would take the register
    // below along.
    if ((at.offset & 4u) != 0) {
        at.wide = false;
    }
    return at;
}

void dump_dbu_regs(dbu_regs& regs, int soc, int core) {
    const std::uint32_t slave = regs.read_slave_addr();
    const std::uint32_t cluster = regs.read_cluster_addr();
    const std::uint32_t rb_addr = regs.read_rb_addr();
    std::uint32_t status = 0;
    const std::uint64_t rb_data = regs.read_rb_data(status);
    const std::uint32_t control = regs.read_control();
    const int level = server_log_level::info;
    log_message(
        soc, core, level, "dump_regs", "Slave Address   0x%08x (%s)\n", slave,
        dbu_field_text(slave, {{"vpe_id", 0, 4}, {"core_id", 6, 6}, {"dest_id", 12, 6}}).c_str());
    log_message(
        soc, core, level, "dump_regs", "Cluster Address 0x%08x (%s)\n", cluster,
        dbu_field_text(cluster, {{"cluster_id", 0, 8}, {"gst_id", 8, 8}, {"unused", 16, 16}})
            .c_str());
    log_message(soc, core, level, "dump_regs", "RB Addr         0x%08x (%s)\n", rb_addr,
                dbu_field_text(rb_addr, {{"valid", 0, 1},
                                         {"err", 1, 1},
                                         {"addr", 2, 18},
                                         {"wr", 20, 1},
                                         {"inc", 21, 2},
                                         {"sz", 23, 1},
                                         {"unused", 24, 8}})
                    .c_str());
    log_message(soc, core, level, "dump_regs", "RB Data (65:2)  0x%016llx\n",
                static_cast<unsigned long long>(rb_data));
    log_message(soc, core, level, "dump_regs", "Control         0x%08x (%s)\n", control,
                dbu_field_text(control, {{"gt", 0, 1},
                                         {"pracc", 1, 1},
                                         {"rrb_reset", 2, 1},
                                         {"dxerr", 4, 2},
                                         {"rberr", 6, 2},
                                         {"rb_buserr_occured", 8, 1},
                                         {"dx_Size", 12, 3},
                                         {"dx_fdcsize", 16, 3}})
                    .c_str());
}

// --- rrb_access ---

rrb_access::rrb_access(dbu_regs& regs, comms::scan_chain_state* chain_state, int soc, int core,
                       std::uint64_t timeout_us, access_clock& clock, const core_part* settings)
    : regs_(&regs), settings_(settings),
      chain_state_(chain_state != nullptr ? chain_state : &own_state_), soc_(soc), core_(core),
      timeout_us_(timeout_us), clock_(&clock) {}

bool rrb_access::queues() const {
    return settings_ != nullptr && settings_->ejtag.queued_scans && regs_->queues_exchanges();
}

std::vector<rb_scan> rrb_access::select(std::uint32_t destination, std::uint32_t core,
                                        std::uint32_t thread) const {
    std::vector<rb_scan> scans;
    const std::uint32_t cluster = (guest_id_ << 8) | cluster_id_;
    if (chain_state_->cluster_address != static_cast<std::int64_t>(cluster)) {
        scans.push_back({rb_scan::target::cluster_address, cluster});
    }
    const std::uint32_t slave =
        ((destination << 12) & 0x3F000u) | ((core << 6) & 0xFC0u) | (thread & 0xFu);
    if (chain_state_->slave_address != static_cast<std::int64_t>(slave)) {
        scans.push_back({rb_scan::target::slave_address, slave});
    }
    return scans;
}

void rrb_access::selected(const rb_scan& scan) noexcept {
    if (scan.reg == rb_scan::target::cluster_address) {
        chain_state_->cluster_address = scan.value;
    } else {
        chain_state_->slave_address = scan.value;
    }
}

void rrb_access::write_selectors(const std::vector<rb_scan>& scans) {
    for (const rb_scan& scan : scans) {
        if (scan.reg == rb_scan::target::cluster_address) {
            regs_->write_cluster_addr(scan.value);
        } else {
            regs_->write_slave_addr(scan.value);
        }
        selected(scan);
    }
}

void rrb_access::forget_selection() noexcept {
    chain_state_->slave_address = -1;
    chain_state_->cluster_address = -1;
}

rrb_access::selection rrb_access::begin_selection(std::uint32_t destination, std::uint32_t core,
                                                  std::uint32_t thread) {
    selection result;
    result.scans = select(destination, core, thread);
    result.queued = queues();
    if (!result.queued) {
        write_selectors(result.scans);
    }
    result.marks_sent = [this, sent = result.scans] {
        for (const rb_scan& scan : sent) {
            selected(scan);
        }
    };
    return result;
}

std::uint64_t rrb_access::read(std::uint32_t destination, std::uint32_t core, std::uint32_t thread,
                               std::uint32_t offset, bool wide, const std::string& /*name*/) {
    selection selectors = begin_selection(destination, core, thread);
    transaction_context t{*regs_, *clock_, timeout_us_, soc_, core_};
    try {
        return run_transaction(
            t,
            {{rb_register::address,
              (offset & rb_address::offset_mask) | rb_address::read_request | wide_bit(wide), false,
              false, 2},
             {rb_register::data, 0, false, true, 1}},
            selectors.queued ? &selectors.scans : nullptr, selectors.marks_sent);
    } catch (...) {
        log_rrb_failure(soc_, core_, "read", cluster_id_, destination, core, thread, offset, wide);
        throw;
    }
}

void rrb_access::write(std::uint32_t destination, std::uint32_t core, std::uint32_t thread,
                       std::uint32_t offset, std::uint64_t value, bool wide,
                       const std::string& /*name*/) {
    selection selectors = begin_selection(destination, core, thread);
    transaction_context t{*regs_, *clock_, timeout_us_, soc_, core_};
    try {
        run_transaction(
            t,
            {{rb_register::address,
              (offset & rb_address::offset_mask) | rb_address::write_request | wide_bit(wide),
              false, false, 2},
             {rb_register::data, value, true, false, 1},
             {rb_register::address, 0, false, true, 0}},
            selectors.queued ? &selectors.scans : nullptr, selectors.marks_sent);
    } catch (...) {
        log_rrb_failure(soc_, core_, "write", cluster_id_, destination, core, thread, offset, wide);
        throw;
    }
}

// --- the transport's register operations over the ring bus ---

namespace {

int rrb_read_log_level(std::uint32_t index) noexcept {
    // The registers run control polls.
    return index == 1445 || index == 1447 || index == 1452 || index == 4549
               ? server_log_level::clam
               : server_log_level::debug;
}

std::string register_name_of(std::uint32_t index) {
    return targets::mips::register_display_name(targets::abi::n64, index);
}

} // namespace

std::uint64_t target_comms_dbu::read_other_core_rrb_reg(std::uint32_t core, std::uint32_t thread,
                                                        std::uint32_t index) {
    check_thread(thread);
    const std::uint32_t size = targets::register_size_by_number(targets::abi::n64, index);
    const rrb_location at = get_rrb_dest_from_index(index, core, size == 8);
    const std::string name = register_name_of(index);
    log_message(soc_index(), core_index(), rrb_read_log_level(index), "read_other_core_rrb_reg",
                rrb_register_format, name.c_str(), at.destination, at.offset,
                static_cast<int>(size));
    return rrb_.read(at.destination, core, thread, at.offset, at.wide, name);
}

void target_comms_dbu::write_other_core_rrb_reg(std::uint32_t core, std::uint32_t thread,
                                                std::uint32_t index, std::uint64_t value) {
    check_thread(thread);
    const std::uint32_t size = targets::register_size_by_number(targets::abi::n64, index);
    const rrb_location at = get_rrb_dest_from_index(index, core, true);
    const std::string name = register_name_of(index);
    log_message(soc_index(), core_index(), server_log_level::debug, "write_other_core_rrb_reg",
                rrb_register_format, name.c_str(), at.destination, at.offset,
                static_cast<int>(size));
    rrb_.write(at.destination, core, thread, at.offset, value, at.wide, name);
}

// --- the DBU's own registers ---

std::uint64_t target_comms_dbu::read_dbu_reg(std::uint32_t index) {
    namespace reg = dbu_register_index;
    std::uint32_t status = 0;
    switch (index) {
    case reg::idcode:
        return regs_->read_idcode();
    case reg::impcode:
        return regs_->read_impcode();
    case reg::slave_address:
        return regs_->read_slave_addr();
    case reg::cluster_address:
        return regs_->read_cluster_addr();
    case reg::rb_address:
        return regs_->read_rb_addr();
    case reg::rb_data:
        return regs_->read_rb_data(status);
    case reg::vc_boot:
        return regs_->read_vpeboot();
    case reg::control:
        return regs_->read_control();
    case reg::dx_address:
        return regs_->read_dxaddr();
    case reg::dx_data:
        return regs_->read_dxdata(status);
    case reg::rb_header:
        return regs_->read_rbheader();
    case reg::rb_payload:
        return regs_->read_rbpayload();
    case reg::rb_bus_error_info:
        return 0;
    default:
        // The log line has the words the raised text lacks.
        log_message(soc_index(), core_index(), server_log_level::error, "read_dbu_reg", "%s",
                    dbu_comms_text::dbu_index_out_of_range_write);
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         dbu_comms_text::dbu_index_out_of_range_read);
    }
}

void target_comms_dbu::write_dbu_reg(std::uint32_t index, std::uint64_t value) {
    namespace reg = dbu_register_index;
    const auto low = static_cast<std::uint32_t>(value);
    const auto high = static_cast<std::uint32_t>(value >> 32);
    std::uint32_t status = 0;
    switch (index) {
    case reg::slave_address:
        regs_->write_slave_addr(low);
        rrb_.forget_selection();
        return;
    case reg::cluster_address:
        regs_->write_cluster_addr(low);
        rrb_.forget_selection();
        return;
    case reg::rb_address:
        regs_->write_rb_addr(low);
        return;
    case reg::rb_data:
        regs_->write_rb_data(low, high, 1, status);
        return;
    case reg::vc_boot:
        regs_->write_vpeboot(low);
        return;
    case reg::control: {
        std::uint32_t fdc_size = (low >> control_field::fdc_size_shift) & control_field::three_bits;
        const std::uint32_t asked = fdc_size;
        if (fdc_size == 1 || fdc_size == 2) {
            fdc_size = 3;
        } else if (fdc_size > 3 && ((regs_->read_control() >> control_field::dx_size_shift) &
                                    control_field::three_bits) < 2) {
            fdc_size = 3;
        } else if (fdc_size > 5) {
            fdc_size = 5;
        }
        if (fdc_size != asked) {
            log_message(soc_index(), core_index(), server_log_level::warning, "write_dbu_reg",
                        fdc_size_text);
        }
        regs_->write_control((low & ~(control_field::three_bits << control_field::fdc_size_shift)) |
                             (fdc_size << control_field::fdc_size_shift));
        return;
    }
    case reg::dx_address:
        regs_->write_dxaddr(low);
        return;
    case reg::dx_data:
        regs_->write_dxdata(low, high, 1, status);
        return;
    default:
        refuse_dbu_reg_write();
    }
}

void target_comms_dbu::refuse_dbu_reg_write() {
    log_message(soc_index(), core_index(), server_log_level::error, "write_dbu_reg", "%s",
                dbu_comms_text::dbu_index_out_of_range_write);
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     dbu_comms_text::dbu_index_out_of_range_write);
}
