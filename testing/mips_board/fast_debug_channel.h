#pragma once

// The Fast Debug Channel of an EJTAG 5 core: two FIFOs of (channel, word) pairs between the
// probe (the FDC TAP register) and programs on the core (the FDC device in the CDMM region).
//
// Probe side, one 38-bit scan of the FDC register: shifted in, bits 0..31 a word for the core,
// 32..35 its channel, 36 set when it is sent, 37 set when the probe takes the word it shifts
// out. Shifted out (the capture), bits 0..31 the word at the head of the core's transmit FIFO,
// 32..35 its channel, 36 set when there is one, 37 set when the receive FIFO is full (a word sent
// now is lost). The update takes the head word when the capture showed one and bit 37 came in
// set, and queues the word sent when bit 36 came in set and the capture did not show full.
//
// Core side, the FDC registers at their offsets from the device's CDMM base (64-bit registers;
// the upper words read 0; only whole-word accesses act, narrower ones read 0 and are ignored):
//   0x00 FDACSR  device type 0xFD in bits 31..24, size 2 (three 64-byte blocks) in 23..16; the
//                access bits 3..0 keep what is written
//   0x08 FDCFG   transmit FIFO size in bits 15..8, receive FIFO size in 7..0
//   0x10 FDSTAT  RxChan 7..4 (the head word's channel), RxE 3, RxF 2, TxE 1, TxF 0
//   0x18 FDRX    reading takes the head word the probe sent (0 when empty)
//   0x20 + 8n    FDTXn: writing queues a word on channel n for the probe (lost when full)
//
// Threads: the probe side and the core's program reach it from different threads; every call
// takes its mutex.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace xq_testing {

namespace fdc_bits {
constexpr unsigned length = 38;
constexpr unsigned channel_shift = 32;
constexpr std::uint64_t valid = 1ull << 36;
constexpr std::uint64_t ack = 1ull << 37;
} // namespace fdc_bits

namespace fdc_register {
constexpr std::uint32_t acsr = 0x00;
constexpr std::uint32_t config = 0x08;
constexpr std::uint32_t status = 0x10;
constexpr std::uint32_t receive = 0x18;
constexpr std::uint32_t transmit0 = 0x20;
constexpr std::uint32_t transmit_last = 0x20 + 8 * 15;
// FDSTAT bits.
constexpr std::uint32_t rx_empty = 1u << 3;
constexpr std::uint32_t rx_full = 1u << 2;
constexpr std::uint32_t tx_empty = 1u << 1;
constexpr std::uint32_t tx_full = 1u << 0;
// FDACSR: device type 0xFD, three 64-byte blocks.
constexpr std::uint32_t acsr_identity = 0xFD020000u;
constexpr std::uint32_t acsr_writable = 0xFu;
} // namespace fdc_register

class fast_debug_channel {
public:
    static constexpr std::size_t fifo_words = 8;
    // The CDMM bytes the device spans.
    static constexpr std::uint32_t device_bytes = 3 * 64;

    // Probe side: the capture of a scan, and its update with the bits shifted in (true when the
    // update took a word from the core or gave it one).
    std::uint64_t capture() {
        std::lock_guard<std::mutex> held(mutex_);
        std::uint64_t bits = 0;
        if (!to_probe_.empty()) {
            bits = to_probe_.front().word |
                   (std::uint64_t{to_probe_.front().channel} << fdc_bits::channel_shift) |
                   fdc_bits::valid;
        }
        if (to_core_.size() >= fifo_words)
            bits |= fdc_bits::ack;
        captured_ = bits;
        return bits;
    }
    bool update(std::uint64_t shifted_in) {
        std::lock_guard<std::mutex> held(mutex_);
        bool moved = false;
        if ((captured_ & fdc_bits::valid) != 0 && (shifted_in & fdc_bits::ack) != 0 &&
            !to_probe_.empty()) {
            to_probe_.pop_front();
            moved = true;
        }
        if ((shifted_in & fdc_bits::valid) != 0 && (captured_ & fdc_bits::ack) == 0 &&
            to_core_.size() < fifo_words) {
            to_core_.push_back(
                {static_cast<std::uint32_t>(shifted_in),
                 static_cast<unsigned>((shifted_in >> fdc_bits::channel_shift) & 0xFu)});
            moved = true;
        }
        captured_ = 0;
        return moved;
    }

    // Core side: an access at an offset from the device's base.
    std::uint32_t read(std::uint32_t offset, unsigned size) {
        std::lock_guard<std::mutex> held(mutex_);
        if (size != 4)
            return 0;
        switch (offset) {
        case fdc_register::acsr:
            return fdc_register::acsr_identity | acsr_;
        case fdc_register::config:
            return static_cast<std::uint32_t>(fifo_words << 8 | fifo_words);
        case fdc_register::status: {
            std::uint32_t status = 0;
            if (to_core_.empty())
                status |= fdc_register::rx_empty;
            else
                status |= to_core_.front().channel << 4;
            if (to_core_.size() >= fifo_words)
                status |= fdc_register::rx_full;
            if (to_probe_.empty())
                status |= fdc_register::tx_empty;
            if (to_probe_.size() >= fifo_words)
                status |= fdc_register::tx_full;
            return status;
        }
        case fdc_register::receive: {
            if (to_core_.empty())
                return 0;
            const std::uint32_t word = to_core_.front().word;
            to_core_.pop_front();
            return word;
        }
        default:
            return 0;
        }
    }
    void write(std::uint32_t offset, unsigned size, std::uint32_t value) {
        std::lock_guard<std::mutex> held(mutex_);
        if (size != 4)
            return;
        if (offset == fdc_register::acsr) {
            acsr_ = value & fdc_register::acsr_writable;
        } else if (offset >= fdc_register::transmit0 && offset <= fdc_register::transmit_last &&
                   (offset - fdc_register::transmit0) % 8 == 0 && to_probe_.size() < fifo_words) {
            to_probe_.push_back({value, (offset - fdc_register::transmit0) / 8});
        }
    }

private:
    struct entry {
        std::uint32_t word;
        unsigned channel;
    };

    std::mutex mutex_;
    std::deque<entry> to_probe_;
    std::deque<entry> to_core_;
    std::uint64_t captured_ = 0;
    std::uint32_t acsr_ = 0;
};

} // namespace xq_testing
