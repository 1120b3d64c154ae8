/*
 * Keeps the cluster's state in plain structures and ties it to the base class's ring-bus registers
 * around a transaction. A request first refreshes the base's copy of the register from that state,
 * so that a read or a half-register write starts from current values; a finished write is then
 * decoded back into the state. The slave-address register picks destination, core and VP at both
 * moments, so it has to stay put until the data is in. Control writes advance the script of held
 * fetches, and an exchange write that changes the monitor's command word is answered before the
 * call returns.
 */
#include "cores/access/tests/support/fake_rrb_cluster.h"

#include <sstream>
#include <stdexcept>

namespace access_testing {

namespace {

constexpr unsigned gic = 24;
constexpr unsigned cpc = 33;
constexpr unsigned gcr = 34;
constexpr std::uint32_t address_valid = 1u << 0;
constexpr std::uint32_t address_write = 1u << 20;
constexpr std::uint32_t offset_mask = 0xFFFFC;
constexpr std::uint32_t global_throttle = 1u << 0;
constexpr std::uint32_t pending_access = 1u << 1;
constexpr std::uint64_t halt_after_reset = 1u << 2;
// Bits 29 and 30 are left out, so writing ones there acknowledges nothing and those flags stay set
// in rocc.
constexpr std::uint64_t rocc_acknowledge = 0x9FFFFFFF;
constexpr std::uint32_t command_word = 0xFC0;
constexpr std::uint32_t ready = 1u << 31;
constexpr std::uint32_t command_resume = 5;
constexpr std::uint32_t command_freeze = 8;

std::string unit_name(unsigned destination) {
    switch (destination) {
    case gic:
        return "gic";
    case cpc:
        return "cpc";
    case gcr:
        return "gcr";
    default:
        return destination < fake_rrb_cluster::max_cores ? "core" + std::to_string(destination)
                                                         : std::to_string(destination);
    }
}

std::string unpadded_hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

} // namespace

fake_rrb_cluster::fake_rrb_cluster(unsigned cores, unsigned vps) : vps_(vps), cores_(cores) {
    // The upper limits keep VP numbers inside the fixed array and core numbers clear of the GIC,
    // CPC and GCR destinations; the lower ones keep the count-less-one registers from wrapping
    // below zero.
    if (cores == 0 || cores > max_cores || vps == 0 || vps > max_vps) {
        throw std::invalid_argument("fake_rrb_cluster: core or VP count out of range");
    }
    // A DMXSEG of size code 1, large enough for the monitor.
    control = 1u << 12;
}

// The offset is split: its bits 14-19 go to the bottom of the upper word and bits 0-13 to bits
// 18-31 of the lower one. Core 1, VP 2, offset 0x200 with the default destination 37 and type 2
// gives 0xA504800008000000.
std::uint64_t fake_rrb_cluster::fetch(unsigned core, unsigned vp, std::uint32_t offset,
                                      unsigned destination, unsigned type) {
    const std::uint64_t upper = (std::uint64_t{type & 3u} << 30) |
                                (std::uint64_t{destination & 0x3Fu} << 24) |
                                (std::uint64_t{core & 0x3Fu} << 18) |
                                (std::uint64_t{vp & 0xFu} << 14) | ((offset >> 14) & 0x3Fu);
    const std::uint64_t lower = std::uint64_t{offset & 0x3FFFu} << 18;
    return (upper << 32) | lower;
}

std::vector<std::uint64_t> fake_rrb_cluster::writes_to(const std::string& unit,
                                                       std::uint32_t offset) const {
    // The space after the offset matters: without it a search for 0x20 would also take the lines
    // for 0x2020.
    const std::string head = "write " + unit + " " + unpadded_hex(offset) + " ";
    std::vector<std::uint64_t> values;
    for (const std::string& line : bus) {
        if (line.rfind(head, 0) == 0) {
            values.push_back(std::stoull(line.substr(line.find(" = ") + 3), nullptr, 16));
        }
    }
    return values;
}

void fake_rrb_cluster::record(bool write, std::uint32_t offset, std::uint64_t value) {
    // The slave address holds the destination in bits 12-17, the core in 6-11 and the VP in 0-3:
    // 0x21040 is destination 33, the CPC, for core 1 and VP 0.
    const unsigned destination = (slave_address >> 12) & 0x3F;
    std::string line = std::string(write ? "write " : "read ") + unit_name(destination) + " " +
                       unpadded_hex(offset) + " c" + std::to_string((slave_address >> 6) & 0x3F) +
                       " v" + std::to_string(slave_address & 0xF);
    if (write) {
        line += " = " + unpadded_hex(value);
    }
    bus.push_back(line);
}

std::uint32_t fake_rrb_cluster::write_rb_addr(std::uint32_t value) {
    // The count tells whether the base class took the request, since an address written while a
    // transaction is under way starts none.
    const unsigned before = rb_transactions;
    if ((value & (address_write | address_valid)) != 0) {
        // The register as the model has it now, for the transaction to read or merge into.
        const std::uint32_t offset = value & offset_mask & ~7u;
        set_rb_register(slave_address, offset,
                        read_register((slave_address >> 12) & 0x3F, (slave_address >> 6) & 0x3F,
                                      slave_address & 0xF, offset));
    }
    const std::uint32_t captured = fake_dbu_regs::write_rb_addr(value);
    if (rb_transactions != before) {
        request_ = value;
        // A read is recorded as soon as it starts, with its word offset. A write has no value yet,
        // so it waits for write_rb_data, which records the doubleword offset: a write to 0x2004
        // appears as 0x2000.
        if ((value & address_write) == 0) {
            record(false, value & offset_mask, 0);
        }
    }
    return captured;
}

std::uint64_t fake_rrb_cluster::write_rb_data(std::uint32_t low, std::uint32_t high,
                                              std::uint32_t command, std::uint32_t& status) {
    const std::uint64_t previous = fake_dbu_regs::write_rb_data(low, high, command, status);
    if ((status & dbu_data_status::valid) != 0 && (command & 1u) != 0) {
        const std::uint32_t offset = request_ & offset_mask & ~7u;
        // Taken from the register and not from low and high, because a 32-bit write replaces one
        // half and keeps the other.
        const std::uint64_t value = rb_register(slave_address, offset);
        record(true, offset, value);
        write_register((slave_address >> 12) & 0x3F, (slave_address >> 6) & 0x3F,
                       slave_address & 0xF, offset, value);
    }
    return previous;
}

std::uint64_t fake_rrb_cluster::read_register(unsigned destination, unsigned core, unsigned vp,
                                              std::uint32_t offset) {
    // A destination below the core count is a core's own VC control block, so the core argument
    // plays no part here; a VP the cluster does not have reads 0.
    if (destination < cores_.size()) {
        if (vp >= vps_) {
            return 0;
        }
        const vp_state& v = cores_[destination].vps[vp];
        return offset == vccontrol1 ? v.vccontrol1 : offset == vccontrol2 ? v.vccontrol2 : 0;
    }
    switch (destination) {
    case gcr:
        switch (offset) {
        case gcr_config:
            return cores_.size() - 1;
        case gcr_cl_config:
            return vps_ - 1;
        case gcr_sys_config:
            return big_endian ? 1 : 0;
        default:
            return 0;
        }
    case cpc:
        switch (offset) {
        case cpc_revision:
            return revision;
        case cpc_sys_config:
            return big_endian ? 1 : 0;
        case cpc_rocc_ctl:
            return rocc;
        case cpc_cl_stat_conf: {
            const core_state& c = cores_.at(core);
            return (std::uint64_t{c.powered ? 7u : 0u} << 19) |
                   (std::uint64_t{c.power_policy} << 8);
        }
        case cpc_cl_vp_running: {
            std::uint64_t bits = 0;
            for (unsigned v = 0; v < vps_; ++v) {
                bits |= cores_.at(core).vps[v].running ? 1u << v : 0u;
            }
            return bits;
        }
        default:
            return 0;
        }
    case gic: {
        if (offset == gic_sh_debugm_status) {
            std::uint64_t bits = 0;
            for (unsigned k = 0; k < cores_.size(); ++k) {
                for (unsigned v = 0; v < vps_; ++v) {
                    // Four bits per core whatever the VP count, as in the break register: core 1,
                    // VP 2 is bit 6.
                    bits |= cores_[k].vps[v].debug_mode ? std::uint64_t{1} << (v + 4 * k) : 0;
                }
            }
            return bits;
        }
        return offset == gic_sh_dint_part ? dint_part : 0;
    }
    default:
        return 0;
    }
}

void fake_rrb_cluster::write_register(unsigned destination, unsigned core, unsigned vp,
                                      std::uint32_t offset, std::uint64_t value) {
    if (destination < cores_.size()) {
        if (vp >= vps_) {
            return;
        }
        vp_state& v = cores_[destination].vps[vp];
        if (offset == vccontrol1) {
            v.vccontrol1 = value;
        } else if (offset == vccontrol2) {
            v.vccontrol2 = value;
        }
        return;
    }
    if (destination == cpc) {
        core_state& c = cores_.at(core);
        switch (offset) {
        case cpc_rocc_ctl:
            if (!rocc_sticky) {
                rocc &= ~(value & rocc_acknowledge);
            }
            break;
        case cpc_cl_cmd:
            // 3 powers the core up, 2 down, and other values change nothing; the VPs' running
            // flags are not touched.
            c.powered = value == 3 ? true : value == 2 ? false : c.powered;
            break;
        case cpc_cl_vp_run:
            for (unsigned v = 0; v < vps_; ++v) {
                // A bit for a VP that already runs is ignored, so its debug mode survives.
                // Halt-after-reset is sampled here, so it has to be in vccontrol2 before the
                // start.
                if (((value >> v) & 1u) != 0 && c.powered && !c.vps[v].running) {
                    c.vps[v].running = true;
                    c.vps[v].debug_mode = (c.vps[v].vccontrol2 & halt_after_reset) != 0;
                }
            }
            break;
        case cpc_cl_vp_stop:
            for (unsigned v = 0; v < vps_; ++v) {
                if (((value >> v) & 1u) != 0) {
                    c.vps[v].running = false;
                    c.vps[v].debug_mode = false;
                }
            }
            break;
        default:
            break;
        }
        return;
    }
    if (destination == gic) {
        if (offset == gic_sh_dint_part) {
            dint_part = value;
        } else if (offset == gic_sh_ejtag_brk && !deaf_to_break) {
            for (unsigned k = 0; k < cores_.size(); ++k) {
                for (unsigned v = 0; v < vps_; ++v) {
                    if (((value >> (v + 4 * k)) & 1u) != 0 && cores_[k].vps[v].running) {
                        cores_[k].vps[v].debug_mode = true;
                    }
                }
            }
        }
    }
}

// Reading does not consume a fetch: the same one shows until write_control releases it.
std::uint64_t fake_rrb_cluster::read_rbheader() {
    if (empty_reads > 0) {
        --empty_reads;
        return 0;
    }
    return fetches.empty() ? 0 : fetches.front();
}

void fake_rrb_cluster::write_control(std::uint32_t value) {
    // A value of 1 releases the front fetch, while 3 keeps it because the pending-access bit is
    // still set.
    const bool release = (value & global_throttle) != 0 && (value & pending_access) == 0;
    if (release && !fetches.empty() && !(repeat_last_fetch && fetches.size() == 1)) {
        fetches.pop_front();
    }
    bus.push_back("control = " + unpadded_hex(value));
    fake_dbu_regs::write_control(value);
}

std::uint64_t fake_rrb_cluster::write_dxdata(std::uint32_t low, std::uint32_t high,
                                             std::uint32_t command, std::uint32_t& status) {
    // Polls pass through here too and may be what completes the access, so the word is compared
    // around the call and not decoded from low and high. The answer clears ready, so posting the
    // same command again still shows as a change.
    const std::uint32_t before = word(command_word);
    const std::uint64_t result = fake_dbu_regs::write_dxdata(low, high, command, status);
    // A command is posted by a write of the command word.
    if (word(command_word) != before) {
        serve_command();
    }
    return result;
}

void fake_rrb_cluster::serve_command() {
    const std::uint32_t posted = word(command_word);
    if ((posted & ready) == 0) {
        return;
    }
    // For 0x80000008 the code is 8, a freeze: it is logged, the named VP's vccontrol1 goes to 0
    // and the word ends as 0.
    const std::uint32_t code = posted & 0xFFu;
    commands.push_back(code);
    if ((code == command_freeze || code == command_resume) && !never_throttles) {
        vp(command_core, command_vp).vccontrol1 = 0;
    }
    // Done, response 0.
    set_word(command_word, posted & ~(ready | 0xFFu));
}

} // namespace access_testing
