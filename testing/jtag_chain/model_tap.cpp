/*
 * Carries out scan, reset and side-band calls directly on an in-process chain model. Scan requests
 * are sorted by kind first; the plain ones and those a fast transfer breaks down into all end in
 * one routine, which pads the caller's bits to the chain's length, shifts them and cuts the
 * captured bits back out. Both paths take the chain's lock before reaching that routine, since it
 * works in buffers shared by all scans.
 */
#include "testing/jtag_chain/model_tap.h"

#include "jtag/tap/zel_fast_transfer.h"
#include "probe_server/server_exception.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace xq_testing {

model_tap::model_tap(std::shared_ptr<chain_model> chain) : chain_(std::move(chain)) {
    if (!chain_) {
        throw std::invalid_argument("model_tap needs a chain");
    }
    std::vector<std::uint8_t> lengths;
    for (unsigned length : chain_->ir_lengths()) {
        lengths.push_back(static_cast<std::uint8_t>(length));
    }
    // Select-mode padding and the position checks use these declared lengths, not the model's own,
    // so a later declaration changes both.
    set_ir_lengths(lengths);
}

model_tap::~model_tap() = default;

void model_tap::scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                              const std::uint32_t* in, std::uint32_t* out, bool select) {
    // This comes before the kind is looked at, so an empty scan of an unsupported kind returns
    // quietly instead of throwing.
    if (bits == 0 || quantity == 0) {
        return;
    }
    if (zel_fast_transfer::handles(type)) {
        fast_transfer(position, type, bits, quantity, in, out);
        return;
    }
    bool ir = false;
    if (type == scan_kind::ir_scan) {
        ir = true;
    } else if (type == scan_kind::bypass_dr_scan) {
        select = true;
    } else if (type != scan_kind::dr_scan) {
        throw exceptions::simulator_error("model_tap cannot do scan kind " + std::to_string(type) +
                                          " (" + scan_kind::name(type) + ")");
    }
    // Without select the position is not used at all, so it is not checked.
    if (select && position >= declared_ir_lengths().size()) {
        return;
    }
    // Item k starts k * stride words into both buffers: with a stride of 2, item 3 starts at word
    // 6.
    const std::size_t stride = scan_data::word_count(bits);
    auto held = chain_->lock();
    for (unsigned k = 0; k < quantity; ++k) {
        scan_one(position, ir, bits, in != nullptr ? in + k * stride : nullptr,
                 out != nullptr ? out + k * stride : nullptr, select);
    }
}

void model_tap::fast_transfer(unsigned position, int type, unsigned bits, unsigned quantity,
                              const std::uint32_t* in, std::uint32_t* out) {
    if (position >= declared_ir_lengths().size()) {
        return;
    }
    const zel_fast_transfer transfer(type, bits, quantity, in, out);
    {
        // The whole block under one hold of the lock: no other front end's scan comes between
        // its words.
        auto held = chain_->lock();
        for (const list_scan& scan : transfer.scans()) {
            scan_one(position, scan.type == scan_kind::ir_scan, scan.bits, scan.in, scan.out, true);
        }
    }
    transfer.finish(position);
}

// The caller must hold the chain's lock and, for select, have checked the position against the
// declared lengths.
void model_tap::scan_one(unsigned position, bool ir, unsigned bits, const std::uint32_t* in,
                         std::uint32_t* out, bool select) {
    ++scans_;
    // Empty padding makes the caller's bits the whole chain string.
    const scan_data::chain_padding padding =
        select ? scan_data::select_padding(declared_ir_lengths(), position, ir)
               : scan_data::chain_padding{};
    scan_data::pad_into(in, bits, padding, chain_in_);
    chain_out_.size = chain_in_.size;
    chain_out_.words.assign(chain_in_.words.size(), 0u);
    if (ir) {
        chain_->shift_ir(chain_in_.size, chain_in_.words.data(), chain_out_.words.data());
    } else {
        chain_->shift_dr(chain_in_.size, chain_in_.words.data(), chain_out_.words.data());
    }
    // With a null out the scan still shifts and counts; only the captured bits are dropped.
    if (out != nullptr) {
        scan_data::cut(chain_out_.words.data(), chain_out_.size, bits, padding, out);
    }
}

void model_tap::tap_reset(int mode) {
    {
        auto held = chain_->lock();
        // Each test excludes just the other step's own mode, so any further value does both, nTRST
        // first.
        if (mode != reset_mode::state_machine) {
            chain_->set_line(chain_line::trst, false);
            chain_->set_line(chain_line::trst, true);
        }
        if (mode != reset_mode::trst) {
            chain_->reset_by_tms();
        }
    }
    // Called once the lock is released, so another front end's scan can come before the observers
    // run.
    notify_reset_observers(mode);
}

void model_tap::set_sideband(int type, bool level) {
    switch (type) {
    case sideband::hard_reset:
        chain_->set_line(chain_line::hard_reset, level);
        break;
    case sideband::debug_interrupt:
        chain_->set_line(chain_line::debug_interrupt, level);
        break;
    case sideband::trst:
        chain_->set_line(chain_line::trst, level);
        break;
    default:
        // Inputs and the lines that do not exist take nothing.
        break;
    }
}

bool model_tap::get_sideband(int type) {
    switch (type) {
    case sideband::hard_reset:
        return chain_->line(chain_line::hard_reset);
    case sideband::debug_interrupt:
        return chain_->line(chain_line::debug_interrupt);
    case sideband::trst:
        return chain_->line(chain_line::trst);
    case sideband::target_power:
        return chain_->line(chain_line::target_power);
    default:
        // Any other line reads as high without asking the chain.
        return true;
    }
}

} // namespace xq_testing
