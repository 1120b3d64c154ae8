/*
 * Copies a trap's context out of target memory, serves the interrupted program's registers from
 * that copy and puts it back on request. The constructor of the chosen layout reads the blocks,
 * then derives saved_status_ from the save mask, which sits in the first block, so that block has
 * to be read before save_mask or slot is used. access answers the status and mask registers itself
 * and asks slot for the rest; a null slot sends the caller on to the live core.
 */
#include "cores/korva/korva_sim/ruv_indirection.h"

#include "cores/framework/memory/accessor.h"
#include "cores/korva/korva_sim/memory_types.h"

#include <cstring>

namespace korva_sim {

namespace {

constexpr std::uint32_t txstatus = 2;
constexpr std::uint32_t txmaski = 35;
// Bits 0 to 4 and 18 to 22 of the status belong to the interrupted program. mask_status_bits is
// the part of them, bits 0 to 4 and 22, that write_back returns to the save mask.
constexpr std::uint32_t saved_status_bits = 0x7C001Fu;
constexpr std::uint32_t mask_status_bits = 0x40001Fu;
constexpr std::uint32_t catch_block_bit = 0x400000u;

std::uint32_t* in_block(std::vector<std::uint32_t>& words, std::size_t at) {
    return at < words.size() ? &words[at] : nullptr;
}

// One block of 128 bytes.
class slow_indirection final : public ruv_indirection {
public:
    slow_indirection(memory::accessor& memory, const ruv_trap_frame& frame)
        : ruv_indirection(memory, frame, false) {
        read_block(frame.context_address, 32);
        const std::uint32_t mask = save_mask();
        // The signal supplies bits 18 to 21, the mask the rest: signal 3 with mask 0x00400005
        // gives 0x4C0005.
        saved_status_ = ((frame.signal << 18) & 0x3C0000u) | (mask & mask_status_bits);
        // Bits 24 to 28 of the mask land in bits 8 to 12, so a mask of 0x01000000 reports
        // extension 0x100.
        extension_ = (mask >> 16) & 0x1F00u;
    }
    const char* disabled_text() const override {
        return "(THR %d): Ruv Unhandled: Indirecting disabled";
    }

private:
    std::uint32_t& save_mask() override { return blocks_[0].words[0]; }
    std::uint32_t* slot(std::uint32_t index) override {
        auto& w = blocks_[0].words;
        if (index == 40) {
            return &w[1];
        }
        // The two runs alternate: 80 is word 2, 112 is word 3, 81 is word 4, up to 119 at word 17.
        // The runs from 48 and 64 alternate the same way from word 22 to word 31, the last of the
        // block.
        if (index >= 80 && index < 88) {
            return &w[2 + 2 * (index - 80)];
        }
        if (index >= 112 && index < 120) {
            return &w[3 + 2 * (index - 112)];
        }
        if (index >= 48 && index < 53) {
            return &w[22 + 2 * (index - 48)];
        }
        if (index >= 64 && index < 69) {
            return &w[23 + 2 * (index - 64)];
        }
        switch (index) {
        case 3:
            return &w[18];
        case 11:
            return &w[19];
        case 1:
            return &w[20];
        default:
            return nullptr;
        }
    }
};

// A block of 48 bytes, 16 bytes of catch registers when the mask says so, a skip, 72 bytes.
class fast_indirection final : public ruv_indirection {
public:
    fast_indirection(memory::accessor& memory, const ruv_trap_frame& frame)
        : ruv_indirection(memory, frame, true) {
        std::uint32_t address = frame.context_address;
        read_block(address, 12);
        address += 48;
        const std::uint32_t mask = save_mask();
        if ((mask & catch_block_bit) != 0) {
            read_block(address, 4);
            address += 16;
        }
        // With the catch bit set and 2 in bits 25 to 27, the last block starts 48 + 16 + 8 * 2 =
        // 80 bytes after the context address; without the catch bit it starts at 64.
        address += 8 * ((mask >> 25) & 7);
        read_block(address, 18);
        // With bit 28 set the mask carries all the saved status bits; otherwise bits 18 to 21 come
        // from the low four bits of the signal.
        saved_status_ = (mask & 0x10000000u) != 0
                            ? mask & saved_status_bits
                            : (mask & mask_status_bits) | ((frame.signal & 0xF) << 18);
    }
    const char* disabled_text() const override {
        return "(THR %d): Fast Ruv Unhandled: Indirecting disabled";
    }

private:
    std::uint32_t& save_mask() override { return blocks_[0].words[10]; }
    std::uint32_t* slot(std::uint32_t index) override {
        auto& first = blocks_[0].words;
        auto& last = blocks_.back().words;
        switch (index) {
        case 48:
            return &first[0];
        case 64:
            return &first[1];
        case 49:
            return &first[2];
        case 65:
            return &first[3];
        case 80:
            return &first[4];
        case 112:
            return &first[5];
        case 84:
            return &first[6];
        case 116:
            return &first[7];
        case 1:
            return &first[8];
        case 3:
            return &first[9];
        case 40:
            return &first[11];
        default:
            break;
        }
        if (index >= 16 && index < 20) {
            // Three blocks mean that the catch block was read and is the middle one. Without it
            // these registers are not served here.
            return blocks_.size() == 3 ? in_block(blocks_[1].words, index - 16) : nullptr;
        }
        // The third block from its third word: D0.1, D1.1 ... D0.3, D1.3, D0.5 ... D1.7, then
        // A0.2, A1.2, A0.3, A1.3.
        static const std::uint32_t third[] = {81, 113, 82, 114, 83, 115, 85, 117,
                                              86, 118, 87, 119, 50, 66,  51, 67};
        // Entry 0 (register 81) is word 2 and entry 15 (register 67) is word 17, the last of the
        // 18 words read.
        for (std::size_t k = 0; k < sizeof third / sizeof third[0]; ++k) {
            if (third[k] == index) {
                return &last[2 + k];
            }
        }
        return nullptr;
    }
};

} // namespace

std::unique_ptr<ruv_indirection> ruv_indirection::create(memory::accessor& memory, bool fast,
                                                         const ruv_trap_frame& frame) {
    if (fast) {
        return std::make_unique<fast_indirection>(memory, frame);
    }
    return std::make_unique<slow_indirection>(memory, frame);
}

void ruv_indirection::read_block(std::uint32_t address, std::size_t words) {
    block b{address, std::vector<std::uint32_t>(words)};
    memory::request r(frame_.thread,
                      zel::make_range32(address, static_cast<std::uint32_t>(4 * words)),
                      reinterpret_cast<std::uint8_t*>(b.words.data()), data_view);
    // The block joins the copy after the read, so a read that throws adds no half-filled block.
    memory_.read(r);
    blocks_.push_back(std::move(b));
}

bool ruv_indirection::access(std::uint32_t index, std::uint32_t& value, bool read) {
    if (index == txstatus) {
        if (read) {
            // The two masks cover the word without overlap: live status 0x00010003 with saved
            // status 0x000C0005 reads as 0x000D0005.
            value = (frame_.live_status & 0xFF83FFE0u) | saved_status_;
            return true;
        }
        saved_status_ = value & saved_status_bits;
        // The word left for the core takes the saved bits from the live status, so the program's
        // new bits stay in the copy and do not replace those of the trap code.
        value = (frame_.live_status & saved_status_bits) | (value & 0xFF83FFE0u);
        return false;
    }
    if (index == txmaski) {
        if (read) {
            value = frame_.mask_value & 0xFFFFu;
        } else {
            frame_.mask_value = (frame_.mask_value & 0xFFFF0000u) | (value & 0xFFFFu);
        }
        return true;
    }
    std::uint32_t* word = slot(index);
    if (word == nullptr) {
        return false;
    }
    if (read) {
        value = *word;
    } else {
        *word = value;
    }
    return true;
}

void ruv_indirection::write_back() {
    std::uint32_t& mask = save_mask();
    // Has to come before the loop, because the mask word is part of the first block written there.
    // Bits other than 0 to 4 and 22 go back as they were read.
    mask = (mask & 0xFFBFFFE0u) | (saved_status_ & mask_status_bits);
    for (block& b : blocks_) {
        memory_.write(memory::request(
            frame_.thread,
            zel::make_range32(b.address, static_cast<std::uint32_t>(4 * b.words.size())),
            reinterpret_cast<std::uint8_t*>(b.words.data()), data_view));
    }
    std::uint8_t bytes[4];
    std::memcpy(bytes, &frame_.mask_value, sizeof bytes);
    memory_.write(memory::request(frame_.thread, zel::make_range32(frame_.mask_address, 4), bytes,
                                  data_view));
}

} // namespace korva_sim
