#pragma once

// The DBU registers of a simulated cluster as an APB device behind the debug hub model: the
// same cluster the DBU TAP drives, reached through 32-bit registers at these offsets:
//
//    4 IDCODE, 12 IMPCODE                     read only
//   16 slave address, 20 cluster address      read/write
//   24 request buffer address                 the ring bus's address register
//   28 request buffer data, 48 exchange data  bits 0-31 of the 66-bit register
//   36 boot control, 40 control, 44 exchange address
//   52 read-buffer header, 56 payload         the low word
//   92 Fast Debug Channel data                the word received (read), the word sent (write)
//  120, 124                                   the upper words (below)
//
// The wide registers do not fit one APB word, so 120 (bits 32-63) and 124 (bits 64 and 65, of
// the 66-bit registers) are a staging pair: a read of 28, 48, 52, 56 or 92 captures the whole
// register once and leaves its upper words there for the reads that follow; writes of 124 and
// 120 are held until the write of 28, 48 or 92 that completes the register, which then updates
// it all at once, as a data scan would.
//
// The Fast Debug Channel is the TAP's 38-bit register split the same way: a read of 92
// captures it (the word received) and stages its upper six bits at 120 (bits 0-3 channel, 4 a
// word received, 5 the transmitter blocked); a write of 120 stages the control byte (channel,
// 4 a word sent, 5 the received word taken) and the write of 92 that follows completes the
// register with the word sent. The hub forwards the chain's hard reset and debug interrupt
// lines to the cluster, as the DBU TAP does.
//
// The exchange's handshake differs from the TAP's where the host's APB sequences need it:
// - while the exchange address holds a write command, bit 0 of a read of 48 reports that no
//   access is under way (the exchange takes the next word), since the host polls it before
//   each word of a block write;
// - while a block read streams, a write of 48 starts nothing: the stream already moves on when
//   its double-word is read, and the host's acknowledging write must not skip one;
// - a read of 44 lets an access under way complete, as a data capture would, since that is
//   where the host polls a single write's completion.

#include "testing/jtag_chain/debug_hub_model.h"
#include "testing/mips_board/dbu_tap.h"

#include <cstdint>
#include <memory>

namespace xq_testing {

namespace dbu_apb_offset {
constexpr std::uint32_t idcode = 4;
constexpr std::uint32_t impcode = 12;
constexpr std::uint32_t slave_address = 16;
constexpr std::uint32_t cluster_address = 20;
constexpr std::uint32_t rb_address = 24;
constexpr std::uint32_t rb_data = 28;
constexpr std::uint32_t boot_control = 36;
constexpr std::uint32_t control = 40;
constexpr std::uint32_t dx_address = 44;
constexpr std::uint32_t dx_data = 48;
constexpr std::uint32_t rb_header = 52;
constexpr std::uint32_t rb_payload = 56;
constexpr std::uint32_t fdc = 92;
constexpr std::uint32_t upper = 120;
constexpr std::uint32_t top = 124;
} // namespace dbu_apb_offset

class dbu_apb_port : public apb_register_port {
public:
    // Throws std::invalid_argument without a cluster.
    explicit dbu_apb_port(std::shared_ptr<dbu_cluster> cluster);

    bool claims(std::uint32_t offset) const override;
    std::uint32_t read(std::uint32_t offset) override;
    void write(std::uint32_t offset, std::uint32_t value) override;
    void line_changed(chain_line line, bool level) override;

    const std::shared_ptr<dbu_cluster>& cluster() const noexcept { return cluster_; }

private:
    std::shared_ptr<dbu_cluster> cluster_;
    // The upper words of the last wide register read, and those written for the next write.
    std::uint32_t read_upper_ = 0;
    std::uint32_t read_top_ = 0;
    std::uint32_t write_upper_ = 0;
    std::uint32_t write_top_ = 0;
};

// Makes "apb=dbu[:ITEM]..." in a debug hub's description a whole DBU cluster behind the hub
// (kind 2, so that the probe's APB scan finds a DBU there), ITEM being the key=value items of
// a "dbu" TAP description (dbu_tap.h) with ':' between them, for example
// "mdh,apb=dbu:endian=little:cores=2:vps=2". Every hub built from the description has a cluster
// of its own.
void add_dbu_apb_port_kind();

} // namespace xq_testing
