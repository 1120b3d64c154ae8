/*
 * Turns debug unit register reads into PC sample records and puts them in the profiler channel.
 * The sample method reads the control register once, then for each round the extensions, the
 * context id if one is announced, and last the PC. append_dbu_record drops rounds without a usable
 * PC and appends the others to one buffer. What the channel has room for is then written in a
 * single call, and the data-lost flag tells whether anything was left behind.
 */
#include "cores/mips/model/mips_dbu_tprofiler.h"

#include "cores/mips/model/pc_sample_decoder.h"

#include <utility>

namespace pc_sampling {

namespace {

constexpr std::uint64_t guest_sample = std::uint64_t{1} << 20;
constexpr std::uint16_t dbu_field_40 = 0x40;
constexpr std::uint16_t dbu_field_80 = 0x80;
constexpr std::uint16_t dbu_context_id = 0x800;

} // namespace

std::uint64_t dbu_sample_pc(std::uint64_t pc_register) noexcept {
    const auto high = static_cast<std::uint32_t>(pc_register >> 32);
    const auto low = static_cast<std::uint32_t>(pc_register);
    // The upper half keeps its low 25 bits in place, while its bits 25 to 29 move up to 27 to 31
    // to make room for the two copies of bit 24. An upper half of 0xBFFFFFFF becomes 0xFFFFFFFF;
    // bits 30 and 31 of it play no part.
    std::uint32_t pc_high = high & 0x1FFFFFFU;
    if ((high >> 24) & 1U) {
        pc_high |= 3U << 25; // bit 24 repeated into bits 25 and 26
    }
    pc_high |= ((high >> 25) & 0x1FU) << 27;
    return (std::uint64_t{pc_high} << 32) | low;
}

bool append_dbu_record(std::uint64_t pc_register, std::uint64_t extensions,
                       std::uint64_t context_id, std::vector<std::uint8_t>& out) {
    if (((pc_register >> 63) & 1U) == 0) {
        return false;
    }
    const std::uint64_t pc = dbu_sample_pc(pc_register);
    if (in_debug_segment(pc)) {
        return false;
    }
    const bool with_context = (extensions & dbu_context_id_present) != 0;
    std::uint16_t flags = pc_sample_kind | field_pc64 | field_asid | dbu_field_40 | dbu_field_80;
    flags |= (extensions & guest_sample) != 0 ? guest_mode_flag : root_mode_flag;
    if (with_context) {
        flags |= dbu_context_id;
    }
    // The buffer may already hold earlier records, so the length is counted from here. It is
    // filled in at the end, when the size is known: 17 bytes without a context id, 21 with one.
    const std::size_t start = out.size();
    out.push_back(sample_record_tag);
    out.push_back(0);
    append_le(out, flags, 2);
    append_le(out, pc, 8);
    append_le(out, (extensions >> 10) & 0x3FFU, 2);
    append_le(out, extensions & 0x3FFU, 2);
    append_le(out, (extensions >> 25) & 7U, 1);
    if (with_context) {
        append_le(out, context_id, 4);
    }
    out[start + 1] = static_cast<std::uint8_t>(out.size() - start);
    return true;
}

} // namespace pc_sampling

mips_dbu_tprofiler::mips_dbu_tprofiler(const probe_settings* settings,
                                       channels::channel_manager& channels,
                                       dbu_register_reader read, clock now)
    : tprofiler(settings, &channels, channels::thread_count, std::move(now)),
      read_(std::move(read)) {}

bool mips_dbu_tprofiler::sample(std::uint32_t thread, std::uint32_t count) {
    pcs_control_ = read_(thread, dbu_pcs_register::control);
    std::vector<std::uint8_t> records;
    // Where each record ends, so that a channel short of room takes whole records only.
    std::vector<std::size_t> ends;
    // Bit 0 of the control value read above gates the loop; when it is clear no sample register is
    // read.
    for (std::uint32_t i = 0; i < count && (pcs_control_ & 1U) != 0; ++i) {
        const std::uint64_t extensions = read_(thread, dbu_pcs_register::extensions);
        const std::uint64_t context = (extensions & pc_sampling::dbu_context_id_present) != 0
                                          ? read_(thread, dbu_pcs_register::context_id)
                                          : 0;
        const std::uint64_t pc = read_(thread, dbu_pcs_register::pc);
        if (pc_sampling::append_dbu_record(pc, extensions, context, records)) {
            ends.push_back(records.size());
        }
    }
    // With nothing to write the flag keeps its earlier state, so a loss from a previous call is
    // still reported.
    if (records.empty()) {
        return !data_lost();
    }
    const std::uint32_t space = channel_space();
    std::size_t fitting = 0;
    // Records ending at 17, 38 and 55 with 40 bytes of room give 38: two records are written, the
    // third is dropped and the loss is flagged.
    for (const std::size_t end : ends) {
        if (end > space) {
            break;
        }
        fitting = end;
    }
    const bool written =
        fitting > 0 && write_records(records.data(), static_cast<std::uint32_t>(fitting));
    set_data_lost(!written || fitting < records.size());
    return !data_lost();
}
