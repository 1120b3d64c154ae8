/*
 * Translates 32-bit register accesses into calls on a shared DBU cluster, which holds all state
 * except four staging words. Reads and writes stage in separate pairs, so a read between the
 * writes of a wide register does not disturb them. The order is opposite in the two directions: a
 * read takes the low word first, a write gives it last.
 */
#include "testing/mips_board/dbu_apb_port.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace xq_testing {

namespace {

constexpr std::uint32_t address_mask = 0xFFFFFFu;
constexpr unsigned command_shift = dbu_dx_address::command_shift;
// The channel's control byte: channel, word sent, received word taken.
constexpr std::uint32_t fdc_control_mask = 0x3Fu;

// Looks at the lowest bit of the command field, which read() uses to decide what bit 0 of the
// exchange data means.
bool exchange_writes(const dbu_cluster& c) {
    return ((c.dx_address() >> command_shift) & 1u) != 0;
}

} // namespace

dbu_apb_port::dbu_apb_port(std::shared_ptr<dbu_cluster> cluster) : cluster_(std::move(cluster)) {
    // The member is tested, not the parameter, which the move has already emptied.
    if (!cluster_) {
        throw std::invalid_argument("a DBU APB port needs a cluster");
    }
}

// Has to list every offset that read() or write() handles. Read-only offsets are claimed as well,
// and write() ignores what is sent to them.
bool dbu_apb_port::claims(std::uint32_t offset) const {
    namespace o = dbu_apb_offset;
    switch (offset) {
    case o::idcode:
    case o::impcode:
    case o::slave_address:
    case o::cluster_address:
    case o::rb_address:
    case o::rb_data:
    case o::boot_control:
    case o::control:
    case o::dx_address:
    case o::dx_data:
    case o::rb_header:
    case o::rb_payload:
    case o::fdc:
    case o::upper:
    case o::top:
        return true;
    default:
        return false;
    }
}

// Reads have side effects: each wide register overwrites the staged pair, so 120 and 124 must be
// read before the next wide one. Narrow registers leave the pair alone.
std::uint32_t dbu_apb_port::read(std::uint32_t offset) {
    namespace o = dbu_apb_offset;
    dbu_cluster& c = *cluster_;
    // The upper words of a wide register, staged for the reads of 120 and 124 that follow.
    const auto stage = [this](std::uint64_t wide_high, std::uint32_t top) {
        read_upper_ = static_cast<std::uint32_t>(wide_high);
        read_top_ = top;
    };
    switch (offset) {
    case o::idcode:
        return c.config().idcode;
    case o::impcode:
        return c.config().impcode;
    case o::slave_address:
        return c.slave_address();
    case o::cluster_address:
        return c.cluster_address();
    case o::rb_address:
        c.poll();
        return c.ring_bus().capture_address() & address_mask;
    case o::rb_data: {
        c.poll();
        const dbu_ring_bus::data_capture d = c.ring_bus().capture_data();
        // The status fills bits 0-1 and the data bits 2-65, so the words hold data bits 0-29,
        // 30-61 and 62-63. Data 0xC000000040000001 with status 3 reads as 7, then 1 at 120 and 3
        // at 124.
        stage(d.data >> 30, static_cast<std::uint32_t>(d.data >> 62));
        return static_cast<std::uint32_t>(d.data << 2) | d.status;
    }
    case o::boot_control:
        return c.boot_control();
    case o::control:
        c.poll();
        return c.control();
    case o::dx_address:
        c.poll();
        // Advancing comes before the address is fetched, so the value returned already reflects an
        // access that completes here.
        c.advance_exchange();
        return c.dx_address();
    case o::dx_data: {
        c.poll();
        std::array<std::uint32_t, 3> words = c.capture_dx_data();
        stage(words[1], words[2]);
        // Pending is asked after the capture, so the bit describes the state the capture leaves. A
        // low word of 0x15 reads as 0x14 while an access is pending.
        if (exchange_writes(c)) {
            words[0] = (words[0] & ~1u) | (c.exchange_pending() ? 0u : 1u);
        }
        return words[0];
    }
    case o::rb_header: {
        c.poll();
        const std::uint64_t header = c.rb_header();
        // The zero clears what an earlier 66-bit read left for 124.
        stage(header >> 32, 0);
        return static_cast<std::uint32_t>(header);
    }
    case o::rb_payload: {
        c.poll();
        const std::uint64_t payload = c.rb_payload();
        stage(payload >> 32, 0);
        return static_cast<std::uint32_t>(payload);
    }
    case o::fdc: {
        c.poll();
        const std::uint64_t captured = c.fdc().capture();
        stage(captured >> 32, 0);
        return static_cast<std::uint32_t>(captured);
    }
    case o::upper:
        // Reading does not consume the staged word; it can be read again until another wide read
        // replaces it.
        return read_upper_;
    case o::top:
        return read_top_;
    default:
        return 0;
    }
}

// Staged words survive the write that uses them, so a later low word alone goes out with the same
// upper bits unless 120 and 124 are written again.
void dbu_apb_port::write(std::uint32_t offset, std::uint32_t value) {
    namespace o = dbu_apb_offset;
    dbu_cluster& c = *cluster_;
    // The 64-bit data of a 66-bit register from its first word and the staged upper words.
    const auto data_of = [this](std::uint32_t first) {
        // Inverse of the split in read(): 7 with 1 and 3 staged gives 0xC000000040000001. Widening
        // before the shift keeps the upper bits, which a 32-bit shift would lose.
        return (std::uint64_t{first} >> 2) | (std::uint64_t{write_upper_} << 30) |
               (std::uint64_t{write_top_ & 3u} << 62);
    };
    switch (offset) {
    case o::slave_address:
        c.write_slave_address(value);
        break;
    case o::cluster_address:
        c.write_cluster_address(value);
        break;
    case o::rb_address:
        // The slave and cluster addresses are taken as they stand now, so the host has to write
        // them before this register.
        c.ring_bus().update_address(value & address_mask, c.slave_address(), c.cluster_address());
        break;
    case o::rb_data:
        c.ring_bus().update_data(data_of(value), value & 3u);
        break;
    case o::boot_control:
        c.write_boot_control(value);
        break;
    case o::control:
        c.write_control(value);
        break;
    case o::dx_address:
        c.write_dx_address(value & address_mask);
        break;
    case o::dx_data:
        if (!c.exchange_streaming()) {
            c.update_dx_data(data_of(value), value & 3u);
        }
        break;
    case o::fdc:
        // The staging word also serves the 66-bit registers and may hold 32 bits, hence the mask
        // to six. Staged 0x13 (channel 3, word sent) and value 0xAB make 0x13000000AB.
        c.fdc().update(value | (std::uint64_t{write_upper_ & fdc_control_mask} << 32));
        break;
    case o::upper:
        write_upper_ = value;
        break;
    case o::top:
        write_top_ = value;
        break;
    default:
        // IDCODE, IMPCODE and the read buffer ignore writes.
        break;
    }
}

void dbu_apb_port::line_changed(chain_line line, bool level) {
    if (line == chain_line::hard_reset) {
        // The reset line is active low, so a low level asserts the reset; the debug interrupt
        // passes with its level unchanged. Other lines are ignored.
        cluster_->set_hard_reset(!level);
    } else if (line == chain_line::debug_interrupt) {
        cluster_->set_debug_interrupt(level);
    }
}

void add_dbu_apb_port_kind() {
    add_apb_port_kind(
        "dbu", apb_device_kind::dbu, [](const std::vector<std::string>& items) -> apb_port_maker {
            // Rebuilds the comma form the TAP parser expects: items "endian=little" and "cores=2"
            // become "dbu,endian=little,cores=2".
            std::string text = "dbu";
            for (const std::string& item : items) {
                text += "," + item;
            }
            const dbu_cluster_config config = parse_dbu_description(text);
            // The parsed configuration is copied into the maker, and the cluster is created inside
            // it so that no two ports share one.
            return [config] {
                return std::make_shared<dbu_apb_port>(std::make_shared<dbu_cluster>(config));
            };
        });
}

} // namespace xq_testing
