#include "cores/access/dbu/dbu_regs_tap_impl.h"

#include "cores/access/dbu/dbu_words.h"
#include "cores/access/ejtag/ejtag_regs.h"
#include "cores/access/target_comms.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/tap/tap.h"

#include <algorithm>
#include <utility>

namespace {

using dbu_words::join;

constexpr unsigned address_bits = 24;
constexpr unsigned word_bits = 32;
constexpr unsigned wide_bits = 64;

} // namespace

dbu_regs_tap_impl::dbu_regs_tap_impl(std::shared_ptr<tap> jtag, unsigned chain_position)
    : tap_(std::move(jtag)), base_tap_(chain_position) {}

dbu_regs_tap_impl::~dbu_regs_tap_impl() {
    try {
        flush_posted();
    } catch (...) {
        // The TAP is gone; so is the register the write-back was for.
    }
}

void dbu_regs_tap_impl::log_call(const char* source) {
    log_message(static_cast<int>(base_tap_), no_core, server_log_level::debug, source, "\n");
}

void dbu_regs_tap_impl::ir_dr(std::uint32_t instruction, unsigned bits, const std::uint32_t* in,
                              std::uint32_t* out) {
    if (!posted_control_) {
        tap_->ir_dr_scan(base_tap_, instruction, bits, in, out);
        return;
    }
    // The posted write-back goes first, in the same list.
    const std::size_t words = (bits + 31) / 32;
    raw_data shifted_in = {0, 0, 0};
    std::copy(in, in + std::min<std::size_t>(words, 3), shifted_in.begin());
    const std::vector<raw_data> captured = run_list({{instruction, bits, shifted_in}});
    std::copy(captured[0].begin(), captured[0].begin() + std::min<std::size_t>(words, 3), out);
}

void dbu_regs_tap_impl::flush_posted() {
    if (posted_control_) {
        run_list({});
    }
}

std::uint32_t dbu_regs_tap_impl::ir_dr32(std::uint32_t instruction, unsigned bits,
                                         std::uint32_t in) {
    std::uint32_t out = 0;
    ir_dr(instruction, bits, &in, &out);
    return out;
}

dbu_regs::raw_data dbu_regs_tap_impl::exchange66(std::uint32_t instruction, const raw_data& in) {
    const raw_data shifted_in = {in[0], in[1], in[2] & 3u};
    raw_data out = {0, 0, 0};
    ir_dr(instruction, dbu_data_register::bits, shifted_in.data(), out.data());
    data_ = dbu_data_register::data_of(shifted_in);
    return out;
}

std::uint64_t dbu_regs_tap_impl::read_data(std::uint32_t instruction, std::uint32_t& status) {
    const raw_data out = exchange66(instruction, dbu_data_register::pack(data_, 0));
    status = dbu_data_register::status_of(out);
    data_ = dbu_data_register::data_of(out);
    return data_;
}

std::uint64_t dbu_regs_tap_impl::write_data(std::uint32_t instruction, std::uint32_t low,
                                            std::uint32_t high, std::uint32_t command,
                                            std::uint32_t& status) {
    const raw_data out = exchange66(instruction, dbu_data_register::pack(join(low, high), command));
    status = dbu_data_register::status_of(out);
    return dbu_data_register::data_of(out);
}

void dbu_regs_tap_impl::require_engine(const char* refusal) {
    if (!has_fpga_engine()) {
        exceptions::raise_category_error(exceptions::code::command_fatal, refusal);
    }
}

void dbu_regs_tap_impl::assert_reset(std::uint32_t kind, bool assert) {
    flush_posted();
    log_call("assert_reset");
    comms_reset::apply(*tap_, kind, assert, static_cast<int>(base_tap_), no_core);
}

bool dbu_regs_tap_impl::is_powered() {
    flush_posted();
    return tap_->get_sideband(sideband::target_power);
}

void dbu_regs_tap_impl::assert_dint(bool assert) {
    flush_posted();
    log_call("assert_dint");
    tap_->set_sideband(sideband::debug_interrupt, assert);
}

std::uint32_t dbu_regs_tap_impl::read_idcode() {
    log_call("read_idcode");
    return ir_dr32(dbu_instruction::idcode, word_bits, 0);
}

std::uint32_t dbu_regs_tap_impl::read_impcode() {
    log_call("read_impcode");
    return ir_dr32(dbu_instruction::impcode, word_bits, 0);
}

std::uint32_t dbu_regs_tap_impl::read_slave_addr() {
    return slave_address_;
}

std::uint32_t dbu_regs_tap_impl::read_cluster_addr() {
    return cluster_address_;
}

std::uint32_t dbu_regs_tap_impl::read_rb_addr() {
    rb_address_ = ir_dr32(dbu_instruction::rb_address, address_bits, rb_address_ & ~1u);
    return rb_address_;
}

std::uint64_t dbu_regs_tap_impl::read_rb_data(std::uint32_t& status) {
    return read_data(dbu_instruction::rb_data, status);
}

void dbu_regs_tap_impl::read_rb_data_raw(raw_data& raw) {
    raw = exchange66(dbu_instruction::rb_data, dbu_data_register::pack(data_, 0));
    data_ = dbu_data_register::data_of(raw);
}

std::uint32_t dbu_regs_tap_impl::read_vpeboot() {
    log_call("read_vpeboot");
    return vpe_boot_;
}

namespace {

// What a read of the control register shifts in: neither a completed access nor a reset buffer.
constexpr std::uint32_t neutral_control(std::uint32_t value) noexcept {
    return (value & ~dbu_control_bits::reset_read_buffer) | dbu_control_bits::pending_access;
}

} // namespace

std::uint32_t dbu_regs_tap_impl::read_control() {
    log_call("read_control");
    const std::uint32_t found =
        ir_dr32(dbu_instruction::control, word_bits, neutral_control(control_));
    control_ = found;
    ir_dr32(dbu_instruction::control, word_bits, neutral_control(found));
    return found;
}

std::uint32_t dbu_regs_tap_impl::read_control_posted() {
    log_call("read_control");
    const std::uint32_t found =
        ir_dr32(dbu_instruction::control, word_bits, neutral_control(control_));
    control_ = found;
    posted_control_ = neutral_control(found);
    return found;
}

std::uint32_t dbu_regs_tap_impl::change_control(std::uint32_t set, std::uint32_t clear) {
    log_call("read_control");
    const std::uint32_t found =
        ir_dr32(dbu_instruction::control, word_bits, neutral_control(control_));
    const std::uint32_t value = (found | set) & ~clear;
    log_call("write_control");
    log_control_write_notes(static_cast<int>(base_tap_), value);
    run_list({{dbu_instruction::control, word_bits, {neutral_control(found), 0, 0}},
              {dbu_instruction::control, word_bits, {value, 0, 0}}});
    control_ = value;
    return found;
}

std::uint64_t dbu_regs_tap_impl::write_control_read_rbheader(std::uint32_t value) {
    log_call("write_control");
    log_control_write_notes(static_cast<int>(base_tap_), value);
    control_ = value;
    log_call("read_rbheader");
    const std::vector<raw_data> out =
        run_list({{dbu_instruction::control, word_bits, {value, 0, 0}},
                  {dbu_instruction::rb_header, wide_bits, {0, 0, 0}}});
    return join(out[1][0], out[1][1]);
}

std::uint32_t dbu_regs_tap_impl::read_dxaddr() {
    dx_address_ = ir_dr32(dbu_instruction::dx_address, address_bits, dx_address_ & ~1u);
    return dx_address_;
}

std::uint64_t dbu_regs_tap_impl::read_dxdata(std::uint32_t& status) {
    return read_data(dbu_instruction::dx_data, status);
}

void dbu_regs_tap_impl::read_dxdata_raw(raw_data& raw) {
    raw = exchange66(dbu_instruction::dx_data, dbu_data_register::pack(data_, 0));
    data_ = dbu_data_register::data_of(raw);
}

std::uint64_t dbu_regs_tap_impl::read_rbheader() {
    log_call("read_rbheader");
    const std::uint32_t in[2] = {0, 0};
    std::uint32_t out[2] = {0, 0};
    ir_dr(dbu_instruction::rb_header, wide_bits, in, out);
    return join(out[0], out[1]);
}

std::uint64_t dbu_regs_tap_impl::read_rbpayload() {
    log_call("read_rbpayload");
    const std::uint32_t in[2] = {0, 0};
    std::uint32_t out[2] = {0, 0};
    ir_dr(dbu_instruction::rb_payload, wide_bits, in, out);
    return join(out[0], out[1]);
}

std::uint32_t dbu_regs_tap_impl::write_slave_addr(std::uint32_t value) {
    slave_address_ = value;
    return ir_dr32(dbu_instruction::slave_address, address_bits, value);
}

std::uint32_t dbu_regs_tap_impl::write_cluster_addr(std::uint32_t value) {
    cluster_address_ = value;
    return ir_dr32(dbu_instruction::cluster_address, address_bits, value);
}

std::uint32_t dbu_regs_tap_impl::write_rb_addr(std::uint32_t value) {
    rb_address_ = value;
    return ir_dr32(dbu_instruction::rb_address, address_bits, value);
}

std::uint64_t dbu_regs_tap_impl::write_rb_data(std::uint32_t low, std::uint32_t high,
                                               std::uint32_t command, std::uint32_t& status) {
    return write_data(dbu_instruction::rb_data, low, high, command, status);
}

void dbu_regs_tap_impl::write_rb_data_raw(const raw_data& raw) {
    exchange66(dbu_instruction::rb_data, raw);
}

void dbu_regs_tap_impl::write_vpeboot(std::uint32_t value) {
    log_call("write_vpeboot");
    vpe_boot_ = value;
    ir_dr32(dbu_instruction::vpe_boot, word_bits, value);
}

void dbu_regs_tap_impl::write_control(std::uint32_t value) {
    log_call("write_control");
    log_control_write_notes(static_cast<int>(base_tap_), value);
    control_ = value;
    ir_dr32(dbu_instruction::control, word_bits, value);
}

std::uint32_t dbu_regs_tap_impl::write_dxaddr(std::uint32_t value) {
    dx_address_ = value;
    return ir_dr32(dbu_instruction::dx_address, address_bits, value);
}

std::uint64_t dbu_regs_tap_impl::write_dxdata(std::uint32_t low, std::uint32_t high,
                                              std::uint32_t command, std::uint32_t& status) {
    return write_data(dbu_instruction::dx_data, low, high, command, status);
}

void dbu_regs_tap_impl::write_dxdata_raw(const raw_data& raw) {
    exchange66(dbu_instruction::dx_data, raw);
}

void dbu_regs_tap_impl::scan_fdc(std::uint32_t channel, std::uint32_t& tx_word,
                                 std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                                 bool& tx_blocked, std::uint32_t& rx_channel) {
    std::uint32_t in[2] = {0, 0};
    fdc_register::fill_in(channel, tx_word, no_tx, rx_wanted, in);
    std::uint32_t out[2] = {0, 0};
    ir_dr(dbu_instruction::fdc, fdc_register::bits, in, out);
    fdc_register::take_out(out, rx_word, rx_valid, tx_blocked, rx_channel);
}

void dbu_regs_tap_impl::reset_cache() {
    slave_address_ = 0;
    cluster_address_ = 0;
    rb_address_ = 0;
    data_ = 0;
    vpe_boot_ = 0;
    control_ = 0;
    dx_address_ = 0;
}

int dbu_regs_tap_impl::trace_action(int action, int value) {
    flush_posted();
    require_engine(no_fpga_dmxseg_write_text);
    return tap_->trace_action(action, value);
}

int dbu_regs_tap_impl::trace_command(int command, std::uint32_t* out) {
    flush_posted();
    require_engine(no_fpga_dmxseg_write_text);
    return tap_->trace_command(command, out);
}

integer_variant dbu_regs_tap_impl::trace_info(unsigned kind) {
    flush_posted();
    if (!has_fpga_engine()) {
        return integer_variant();
    }
    return tap_->trace_info(kind);
}

bool dbu_regs_tap_impl::has_fpga_engine() {
    return tap_->fpga_accelerated();
}

// The engine takes the low word of the address; the DBU decodes bits 2-19 of it only.
bool dbu_regs_tap_impl::dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                                       std::uint32_t count) {
    flush_posted();
    require_engine(no_fpga_dmxseg_write_text);
    return tap_->dmxseg_write32(base_tap_, static_cast<std::uint32_t>(address), buffer, count);
}

bool dbu_regs_tap_impl::dmxseg_read32(std::uint64_t address, std::uint32_t* buffer,
                                      std::uint32_t count) {
    flush_posted();
    require_engine(no_fpga_dmxseg_read_text);
    return tap_->dmxseg_read32(base_tap_, static_cast<std::uint32_t>(address), buffer, count);
}

void dbu_regs_tap_impl::dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                                 std::uint32_t count) {
    flush_posted();
    require_engine(no_fpga_dmxseg_write_text);
    tap_->dmxseg_write(base_tap_, static_cast<std::uint32_t>(address), buffer, count);
}

bool dbu_regs_tap_impl::check_dmxseg_write_status() {
    flush_posted();
    return tap_->check_dmxseg_write_status();
}

unsigned dbu_regs_tap_impl::valid_timeout_ms() {
    return dmxseg_valid_timeout_ms(tap_->high_latency());
}

bool dbu_regs_tap_impl::queues_exchanges() {
    return true;
}

unsigned dbu_regs_tap_impl::exchange_queue_limit() {
    return std::max(1u, tap_->max_block_words());
}

std::vector<dbu_regs::raw_data> dbu_regs_tap_impl::run_list(const std::vector<list_entry>& listed) {
    // A posted write-back of the control register goes first; its capture is not needed.
    std::vector<list_entry>& entries = list_entries_;
    entries.clear();
    const bool posted = posted_control_.has_value();
    if (posted) {
        entries.push_back({dbu_instruction::control, word_bits, {*posted_control_, 0, 0}});
        posted_control_.reset();
    }
    entries.insert(entries.end(), listed.begin(), listed.end());
    // The instruction register keeps its value between data scans, so it is shifted only where
    // the register changes.
    std::vector<std::uint32_t>& instructions = list_instructions_;
    instructions.assign(entries.size(), 0);
    std::vector<raw_data>& in = list_in_;
    in.assign(entries.size(), raw_data{0, 0, 0});
    std::vector<raw_data> out(entries.size(), raw_data{0, 0, 0});
    // The instruction as long as the chain says the DBU's is (5 bits on every DBU known).
    const std::vector<std::uint8_t>& lengths = tap_->ir_lengths();
    const unsigned instruction_bits = base_tap_ < lengths.size() ? lengths[base_tap_] : 5u;
    std::vector<list_scan>& list = list_scans_;
    list.clear();
    list.reserve(2 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const list_entry& e = entries[i];
        instructions[i] = e.instruction;
        if (i == 0 || entries[i - 1].instruction != e.instruction) {
            list.push_back({scan_kind::ir_scan, instruction_bits, &instructions[i], nullptr});
        }
        in[i] = e.in;
        if (e.bits == dbu_data_register::bits) {
            in[i][2] &= 3u;
        }
        list.push_back({scan_kind::dr_scan, e.bits, in[i].data(), out[i].data()});
    }
    tap_->scan_list(base_tap_, list);
    if (posted) {
        out.erase(out.begin());
    }
    return out;
}

void dbu_regs_tap_impl::queue_exchanges(const std::vector<dx_scan>& scans,
                                        std::vector<dx_capture>& captures) {
    std::vector<list_entry> entries;
    entries.reserve(scans.size());
    for (const dx_scan& scan : scans) {
        if (scan.address) {
            entries.push_back({dbu_instruction::dx_address, address_bits, {scan.value, 0, 0}});
        } else {
            entries.push_back({dbu_instruction::dx_data, dbu_data_register::bits,
                               dbu_data_register::pack(scan.data, scan.command)});
        }
    }
    const std::vector<raw_data> out = run_list(entries);
    captures.assign(scans.size(), dx_capture{});
    for (std::size_t i = 0; i < scans.size(); ++i) {
        if (scans[i].address) {
            dx_address_ = scans[i].value;
            captures[i].status = out[i][0];
        } else {
            data_ = scans[i].data;
            captures[i].status = dbu_data_register::status_of(out[i]);
            captures[i].data = dbu_data_register::data_of(out[i]);
        }
    }
}

void dbu_regs_tap_impl::queue_ring_bus(const std::vector<rb_scan>& scans,
                                       std::vector<dx_capture>& captures) {
    // The address registers' instructions and caches.
    const auto address_register =
        [this](rb_scan::target reg) -> std::pair<std::uint32_t, std::uint32_t*> {
        switch (reg) {
        case rb_scan::target::cluster_address:
            return {dbu_instruction::cluster_address, &cluster_address_};
        case rb_scan::target::slave_address:
            return {dbu_instruction::slave_address, &slave_address_};
        default:
            return {dbu_instruction::rb_address, &rb_address_};
        }
    };
    std::vector<list_entry> entries;
    entries.reserve(scans.size());
    for (const rb_scan& scan : scans) {
        if (scan.reg != rb_scan::target::rb_data) {
            entries.push_back({address_register(scan.reg).first, address_bits, {scan.value, 0, 0}});
            continue;
        }
        // A read shifts in the data known before the list: what the data scans before it in the
        // list wrote.
        entries.push_back({dbu_instruction::rb_data, dbu_data_register::bits,
                           dbu_data_register::pack(scan.read ? data_ : scan.data,
                                                   scan.read ? 0u : scan.command)});
        if (!scan.read) {
            data_ = scan.data;
        }
    }
    const std::vector<raw_data> out = run_list(entries);
    captures.assign(scans.size(), dx_capture{});
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const rb_scan& scan = scans[i];
        if (scan.reg != rb_scan::target::rb_data) {
            *address_register(scan.reg).second = scan.value;
            captures[i].status = out[i][0];
            continue;
        }
        captures[i].status = dbu_data_register::status_of(out[i]);
        captures[i].data = dbu_data_register::data_of(out[i]);
        if (scan.read) {
            data_ = captures[i].data;
        }
    }
}
