/*
 * Moves register and context images between caller buffers and a core's debug registers, mostly by
 * writing an index register and then reading or writing the matching data register. read_context
 * and write_context choose an image by type, build it in a local word array and pass it to the
 * private read and write helpers, while read_register and write_register find a single register
 * through the descriptor table. Transfers are usually queued in a batch, and their results may be
 * used only after run() succeeds. Two things outlive a call: the last known breakpoint words,
 * which is_breakpoint_address consults, and the configuration words, which also fill the shared
 * register block description.
 */
#include "cores/quv/tcontext_quv.h"

#include "foundation/log/server_log.h"
#include "targets/register_descriptor_tables.h"

#include <cstring>

namespace quv {

namespace {

namespace r = jov_register;

// Bank A entries 32 to 35 are packed together into context word 32.
constexpr std::uint32_t ds_index = 32;
// Both flags sit in the raw bank B words. output_bit describes the word it is in, or the entry
// paired with it, while partner_bit in an odd word changes how the even word just below it is
// decoded.
constexpr std::uint32_t output_bit = 0x10;
constexpr std::uint32_t partner_bit = 0x20;

// Bank C indexes of context words 97 to 134.
constexpr std::uint32_t bank_c_order[38] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 28, 24,
                                            25, 26, 33, 34, 35, 36, 37, 38, 27, 30, 29, 32};
// Word 97 + k belongs to bank_c_order[k] for reads and writes alike, so both directions must keep
// using the same table. For example, word 121 (k = 24) is index 28, not 24.
constexpr std::size_t bank_c_first = 97;
constexpr std::uint32_t direct_words[5] = {r::control, r::sys_irq_ctrl, r::sys_irq_status,
                                           r::sys_irq_dma_ctrl, r::sys_irq_dma_status};
// Follows directly on the 38 bank C words (97 + 38) and ends the 140-word image at word 139.
constexpr std::size_t direct_first = 135;

// The index and data registers of a register kind's bank; index 0 for a kind without one.
struct bank_window {
    std::uint32_t index = 0;
    std::uint32_t data = 0;
};

// Kinds 16 to 31 map to bank C, 32 to 47 to bank A and 48 to 55 to bank B. The first kind of each
// range uses the bank's plain data register; the others have a data register of their own, four
// bytes apart. Kind 33, for example, gives 300 + 4 * 33 = 432.
bank_window window_of(std::int32_t kind) {
    if (kind < 16 || kind > 55) {
        return {};
    }
    const auto k = static_cast<std::uint32_t>(kind);
    if (k >= 48) {
        return {r::index_b, k == 48 ? r::data_b : 268 + 4 * k};
    }
    if (k >= 32) {
        return {r::index_a, k == 32 ? r::data_a : 300 + 4 * k};
    }
    return {r::index_c, k == 16 ? r::data_c : 332 + 4 * k};
}

} // namespace

// block and execution are kept by reference and must outlive this object. block.block_base must
// already be set, because the body computes an address with at().
tcontext_quv::tcontext_quv(int log_soc, int log_core, treg_base& block, target_comms_korva&,
                           texecution_quv& execution)
    : log_soc_(log_soc), log_core_(log_core), block_(block), bus_(execution.bus()),
      execution_(execution), generation_(static_cast<std::uint8_t>(execution.sys_core_id & 0xFFu)) {
    const std::uint32_t zeros[4] = {};
    bus_.write_block(at(r::break_point), generation_ <= 2 ? 2 : 4, zeros);
}

// The data register shows the entry the index register selects, so the index write has to come
// first; one batch keeps the two together.
bool tcontext_quv::indexed(std::uint32_t index_offset, std::uint32_t data_offset,
                           std::uint32_t index, std::uint32_t& raw) {
    jov_batch batch(bus_);
    batch.write(at(index_offset), index);
    batch.read(at(data_offset), raw);
    return batch.run();
}

bool tcontext_quv::read_general(std::uint32_t* w) {
    // Every word of the image is read once, all of them in one batch, and decoded afterwards:
    // the packed output registers of bank B need their partners' words.
    std::uint32_t a[ds_index + 4] = {};
    std::uint32_t b[64] = {};
    jov_batch batch(bus_);
    // Queues one select-and-read pair. The target is filled when the batch runs, so a and b must
    // not be decoded before run() has succeeded.
    auto queue = [&](std::uint32_t index_offset, std::uint32_t data_offset, std::uint32_t index,
                     std::uint32_t& raw) {
        batch.write(at(index_offset), index);
        batch.read(at(data_offset), raw);
    };
    for (std::uint32_t i = 0; i < ds_index + 4; ++i) {
        queue(r::index_a, r::data_a, i, a[i]);
    }
    auto queue_b = [&](std::uint32_t index) { queue(r::index_b, r::data_b, index, b[index]); };
    for (std::uint32_t i = 0; i < 8; ++i) {
        queue_b(i);
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        queue_b(9 + 2 * i);
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        queue_b(8 + 2 * i);
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        queue_b(25 + 2 * i);
        queue_b(24 + 2 * i);
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        queue_b(41 + 2 * i);
        queue_b(40 + 2 * i);
        queue_b(48 + i);
    }
    for (const std::uint32_t first : {56u, 52u, 60u}) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            queue_b(first + i);
        }
    }
    // Bank C and the direct registers need no decoding and go straight into the image. A failed
    // batch may leave w partly filled, which is harmless because read_context copies nothing out
    // on failure.
    for (std::size_t k = 0; k < sizeof bank_c_order / sizeof bank_c_order[0]; ++k) {
        queue(r::index_c, r::data_c, bank_c_order[k], w[bank_c_first + k]);
    }
    for (std::size_t k = 0; k < 5; ++k) {
        batch.read(at(direct_words[k]), w[direct_first + k]);
    }
    if (!batch.run()) {
        return false;
    }

    // Plain entries carry their value from bit 4 upwards, so a raw 0x1230 becomes 0x123.
    for (std::uint32_t i = 0; i < 32; ++i) {
        w[i] = a[i] >> 4;
    }
    w[32] = 0;
    // Index 32 supplies the most significant byte of word 32 and index 35 the least significant
    // one.
    for (std::uint32_t i = 0; i < 4; ++i) {
        w[32] |= (a[ds_index + i] >> 26 & 0xFFu) << (24 - 8 * i);
    }
    // Only this core id has the packed forms in entries 8 to 23; on other cores these are plain
    // values shifted by 4.
    const bool quv_220 = execution_.sys_core_id == quv_220_id;
    for (std::uint32_t i = 0; i < 8; ++i) {
        w[33 + i] = b[i] >> 4;
    }
    // Odd entries 9 to 23 give words 41 to 48. On the packed core a set output_bit replaces the
    // value with the fixed number 20; otherwise the 24 bits from bit 7 are the value.
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t raw_odd = b[9 + 2 * i];
        w[41 + i] = !quv_220                      ? raw_odd >> 4
                    : (raw_odd & output_bit) != 0 ? 20u
                                                  : (raw_odd >> 7) & 0xFFFFFFu;
    }
    // Even entries 8 to 22 give words 49 to 56. The odd neighbour's partner_bit is tested first
    // and wins over the entry's own output_bit: the value is then the top 12 bits, so 0x12300000
    // reads as 0x123.
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t even = 8 + 2 * i;
        const std::uint32_t raw_even = b[even];
        if (!quv_220) {
            w[49 + i] = raw_even >> 4;
        } else if ((b[even + 1] & partner_bit) != 0) {
            w[49 + i] = raw_even >> 20;
        } else {
            w[49 + i] = (raw_even & output_bit) != 0 ? 16u : (raw_even >> 11) & 0xFFFFFu;
        }
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        w[57 + i] = b[25 + 2 * i] >> 4;
        w[65 + i] = b[24 + 2 * i] >> 4;
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        w[73 + i] = b[41 + 2 * i] >> 4;
        w[77 + i] = b[40 + 2 * i] >> 4;
        w[81 + i] = b[48 + i] >> 4;
    }
    // Words 89 to 92 keep the top six bits in place, or are 0 when output_bit is set, since those
    // bits then belong to words 85 to 88.
    for (std::uint32_t i = 0; i < 4; ++i) {
        w[89 + i] = (b[56 + i] & output_bit) != 0 ? 0u : b[56 + i] & 0xFC000000u;
    }
    // With output_bit set in entry 56 + i, the value is split: its top six bits come from that
    // entry and the next eight from bits 22 to 29 of entry 52 + i. For example, 0x04000010 and
    // 0x00400000 join to 0x04040000, and the final shift gives 0x00404000.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t kept = b[56 + i];
        w[85 + i] = (kept & output_bit) != 0
                        ? ((kept & 0xFC000000u) | ((b[52 + i] & 0x3FC00000u) >> 4)) >> 4
                        : b[52 + i] >> 4;
    }
    // The top five bits move down by one and are negated unless output_bit is set. A raw
    // 0x08000000 gives 0 - 0x04000000 = 0xFC000000; with the bit set it gives 0x04000000.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t v = (b[60 + i] & 0xF8000000u) >> 1;
        w[93 + i] = (b[60 + i] & output_bit) != 0 ? v : 0u - v;
    }
    return true;
}

// Writes bank A, bank C and the direct registers back in one batch. Words 33 to 96, which come
// from bank B, are not written.
bool tcontext_quv::write_general(const std::uint32_t* w) {
    jov_batch batch(bus_);
    auto pair = [&](std::uint32_t index_offset, std::uint32_t data_offset, std::uint32_t index,
                    std::uint32_t value) {
        batch.write(at(index_offset), index);
        batch.write(at(data_offset), value);
    };
    for (std::uint32_t i = 0; i < 32; ++i) {
        pair(r::index_a, r::data_a, i, w[i] << 4);
    }
    // Mirrors the byte order of the read: the top byte of word 32 goes to index 32. With w[32] =
    // 0x01020304, index 32 receives 1 << 26 = 0x04000000.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t byte = w[32] >> (24 - 8 * i) & 0xFFu;
        pair(r::index_a, r::data_a, ds_index + i, byte << 26);
    }
    for (std::size_t k = 0; k < sizeof bank_c_order / sizeof bank_c_order[0]; ++k) {
        pair(r::index_c, r::data_c, bank_c_order[k], w[bank_c_first + k]);
    }
    for (std::size_t k = 0; k < 5; ++k) {
        batch.write(at(direct_words[k]), w[direct_first + k]);
    }
    return batch.run();
}

// The result is limited by both the generation and the buffer size in bytes. Generation 3 with 16
// bytes gives 4 but with 8 bytes gives 2, and generation 1 gives 1 whatever the size.
std::uint32_t tcontext_quv::breakpoint_count(std::uint16_t size) const {
    if (generation_ > 2 && size >= 16) {
        return 4;
    }
    if (generation_ > 1 && size >= 8) {
        return 2;
    }
    return 1;
}

bool tcontext_quv::read_breakpoints(std::uint32_t* words, std::uint16_t size) {
    const std::uint32_t n = breakpoint_count(size);
    jov_batch batch(bus_);
    for (std::uint32_t i = 0; i < n; ++i) {
        batch.read(at(r::break_point + 4 * i), words[i]);
    }
    if (!batch.run()) {
        return false;
    }
    // The local copy changes only after the whole batch has succeeded; entries from n upwards keep
    // their earlier values.
    std::memcpy(breakpoints_, words, 4 * n);
    return true;
}

bool tcontext_quv::write_breakpoints(const std::uint32_t* words, std::uint16_t size) {
    const std::uint32_t n = breakpoint_count(size);
    // Each word is written by itself and recorded once accepted, so after a failure breakpoints_
    // still matches the words that did reach the core.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!bus_.write(at(r::break_point + 4 * i), words[i])) {
            return false;
        }
        breakpoints_[i] = words[i];
    }
    return true;
}

bool tcontext_quv::read_configuration(std::uint32_t* w) {
    // The words describe the core, which does not change while it stays configured: read once.
    if (configuration_read_) {
        std::memcpy(w, configuration_, sizeof configuration_);
        return true;
    }
    std::uint32_t layout[10] = {};
    jov_batch batch(bus_);
    batch.read(at(r::core_id), w[0]);
    batch.read(at(r::core_rev), w[1]);
    for (std::uint32_t k = 0; k < 10; ++k) {
        batch.read(at(r::layout + 4 * k), layout[k]);
    }
    if (!batch.run()) {
        return false;
    }
    // Reorders the layout registers into the order of the image: w[2] comes from layout[8], w[4]
    // from layout[0] and w[10] from layout[4]. The block_ assignments and the log below rely on
    // this order.
    constexpr std::size_t placed[10] = {8, 9, 0, 1, 2, 3, 6, 7, 4, 5};
    for (std::size_t k = 0; k < 10; ++k) {
        w[2 + k] = layout[placed[k]];
    }
    // These ten words are constants, not read from the core; they fill words 12 to 21 of the 22.
    constexpr std::uint32_t sizes[10] = {96, 24, 16, 24, 24, 12, 4, 4, 4, 4};
    for (std::size_t k = 0; k < 10; ++k) {
        w[12 + k] = sizes[k];
    }
    // Done only on the first successful read; later calls return the stored words and leave block_
    // as it is.
    block_.code_start = w[2];
    block_.code_len = w[3];
    block_.perip_start = w[8];
    block_.perip_len = w[9];
    block_.mmr_start = w[10];
    block_.mmr_len = w[11];
    log_message(log_soc_, log_core_, server_log_level::debug, "fill_config_structure",
                "CFG DATA:-\n"
                "        Code Memory Start.......:%08x\n"
                "        Code Memory Length......:%08x\n"
                "        Wide Memory Start.......:%08x\n"
                "        Wide Memory Length......:%08x\n"
                "        Narrow Memory Start.....:%08x\n"
                "        Narrow Memory Length....:%08x\n"
                "        Peripheral Memory Start.:%08x\n"
                "        Peripheral Memory Length:%08x\n"
                "        MM Registers Start......:%08x\n"
                "        MM Registers Length.....:%08x\n",
                w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
    std::memcpy(configuration_, w, sizeof configuration_);
    configuration_read_ = true;
    return true;
}

bool tcontext_quv::read_call_stack(std::uint32_t* w, std::uint16_t size) {
    // The size must match exactly: 68 bytes are one status word and eight pairs (17 words), and
    // 100 bytes add eight more words from generation 3 on.
    const std::uint16_t wanted = generation_ < 3 ? 68 : 100;
    if (size != wanted) {
        return false;
    }
    std::uint32_t status = 0;
    jov_batch batch(bus_);
    batch.read(at(r::stack_status), status);
    for (std::uint32_t e = 0; e < 8; ++e) {
        batch.write(at(r::stack_addr), e);
        batch.read(at(r::stack_pc_data), w[1 + 2 * e]);
        batch.read(at(r::stack_arg_data), w[2 + 2 * e]);
    }
    if (generation_ >= 3) {
        // The entry has to be selected again for each word, since the loop above leaves stack_addr
        // at 7.
        for (std::uint32_t e = 0; e < 8; ++e) {
            batch.write(at(r::stack_addr), e);
            batch.read(at(r::stack_intstat), w[17 + e]);
        }
    }
    if (!batch.run()) {
        return false;
    }
    // The status fields swap places: bits 16 to 19 become the first half-word in memory and bits 0
    // to 2 the second. A status of 0x00030005 yields 3, then 5.
    const std::uint16_t halves[2] = {static_cast<std::uint16_t>(status >> 16 & 0xFu),
                                     static_cast<std::uint16_t>(status & 0x7u)};
    std::memcpy(&w[0], halves, 4);
    log_message(log_soc_, log_core_, server_log_level::debug, "HW_Call_Stack_Read",
                "tcontext_quv::HW_Call_Stack_Read - m_TopIndex:%08x m_StackUsed:%08x\n",
                unsigned{halves[1]}, unsigned{halves[0]});
    return true;
}

bool tcontext_quv::read_context(std::uint32_t type, std::uint8_t* buffer, std::uint16_t& size) {
    log_message(log_soc_, log_core_, server_log_level::debug, "read_context",
                "QUV::read_context - no:%02X size:%04X\n", type, unsigned{size});
    execution_.set_debug_access(true);
    // The images are built in words and copied, so a short buffer is never written past.
    std::uint32_t words[general_context_words] = {};
    bool ok = false;
    std::size_t bytes = 0;
    switch (type) {
    case context_type::general:
        ok = read_general(words);
        bytes = general_context_words * 4;
        break;
    case context_type::breakpoints:
        ok = read_breakpoints(words, size);
        bytes = 4 * breakpoint_count(size);
        break;
    case context_type::configuration:
        ok = read_configuration(words);
        bytes = configuration_words * 4;
        size = static_cast<std::uint16_t>(bytes);
        break;
    case context_type::call_stack:
        ok = read_call_stack(words, size);
        bytes = size;
        break;
    default:
        return false;
    }
    // On failure the buffer stays untouched. A general image larger than the buffer is cut to size
    // and still counts as success.
    if (ok) {
        std::memcpy(buffer, words, bytes < size ? bytes : size);
    }
    return ok;
}

bool tcontext_quv::write_context(std::uint32_t type, const std::uint8_t* buffer,
                                 std::uint16_t size) {
    log_message(log_soc_, log_core_, server_log_level::debug, "write_context",
                "QUV::write_context - no:%02X size:%04X \n", type, unsigned{size});
    execution_.set_debug_access(true);
    std::uint32_t words[general_context_words] = {};
    std::memcpy(words, buffer, size < sizeof words ? size : sizeof words);
    // Only the general and breakpoint images can be written. The general image must be complete,
    // and the size test comes first so that a short one causes no register writes.
    switch (type) {
    case context_type::general:
        return size >= general_context_words * 4 && write_general(words);
    case context_type::breakpoints:
        return write_breakpoints(words, size);
    default:
        return false;
    }
}

// The descriptor's unit selects the path: -1 is a direct address, -4 the indirect window, and the
// rest an indexed bank. value is assigned only on success.
bool tcontext_quv::read_register(std::uint32_t number, std::uint32_t& value) {
    if (!reaches_register(number)) {
        return false;
    }
    const registers::descriptor& d = jov_register_descriptors[number];
    const auto kind = static_cast<std::int32_t>(d.unit);
    const auto offset = static_cast<std::uint32_t>(d.address.value);
    const auto shift = static_cast<std::uint32_t>(d.shift) & 31u;
    std::uint32_t raw = 0;
    if (kind == -1) {
        // The transfer decides the answer: a failed read is never a register of value 0.
        if (!bus_.read(quv_bus::first_block + offset, raw)) {
            return false;
        }
    } else if (kind == -4) {
        jov_batch batch(bus_);
        // Bits 16 to 19 of the offset pick one of 16 data registers and are cleared in the select
        // word. Offset 0x00030012 writes 0x12 to the select register and reads at indirect_data +
        // 12.
        batch.write(quv_bus::indirect_select, offset & 0xFFF0FFFFu);
        batch.read(quv_bus::indirect_data + 4 * (offset >> 16 & 0xFu), raw);
        if (!batch.run()) {
            return false;
        }
    } else {
        const bank_window w = window_of(kind);
        if (!indexed(w.index, w.data, offset, raw)) {
            return false;
        }
    }
    value = raw >> shift;
    return true;
}

// The bounds test must precede the table access. An index of 0 means no bank, which works only
// while no bank's index register has offset 0.
bool tcontext_quv::reaches_register(std::uint32_t number) {
    if (number >= jov_register_descriptor_count) {
        return false;
    }
    const auto kind = static_cast<std::int32_t>(jov_register_descriptors[number].unit);
    return kind == -1 || kind == -4 || window_of(kind).index != 0;
}

bool tcontext_quv::write_register(std::uint32_t number, std::uint32_t value) {
    if (!reaches_register(number)) {
        return false;
    }
    const registers::descriptor& d = jov_register_descriptors[number];
    const auto kind = static_cast<std::int32_t>(d.unit);
    const auto offset = static_cast<std::uint32_t>(d.address.value);
    const auto shift = static_cast<std::uint32_t>(d.shift) & 31u;
    // The whole register is written with no prior read, so bits below the shift become 0: value
    // 0x12 with shift 4 is sent as 0x120.
    const std::uint32_t raw = value << shift;
    if (kind == -1) {
        return bus_.write(quv_bus::first_block + offset, raw);
    }
    if (kind == -4) {
        return bus_.write_list({{quv_bus::indirect_select, offset & 0xFFF0FFFFu},
                                {quv_bus::indirect_data + 4 * (offset >> 16 & 0xFu), raw}});
    }
    const bank_window w = window_of(kind);
    return bus_.write_list({{at(w.index), offset}, {at(w.data), raw}});
}

// Compares the low 11 bits of each stored word with the full pc, so 0x12345 matches pc 0x345 and a
// pc above 0x7FF matches nothing. It uses the local copy and causes no transfer.
bool tcontext_quv::is_breakpoint_address(std::uint32_t pc) const {
    for (std::uint32_t b : breakpoints_) {
        if ((b & 0x7FFu) == pc) {
            return true;
        }
    }
    return false;
}

} // namespace quv
