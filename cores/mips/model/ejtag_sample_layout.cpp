/*
 * Works out the bit positions of PC samples from register values the caller has already read; only
 * the GuestID probe touches the core, through the two callbacks it is given. That probe has to run
 * first, because ejtag_sample_layouts takes its width from the state. A layout_builder ORs the
 * sample kind and the field kinds into one word, so an appended field of width 0 shows up neither
 * in the list nor in the word.
 */
#include "cores/mips/model/ejtag_sample_layout.h"

#include <utility>

namespace pc_sampling {

namespace {

constexpr bool bit_set(std::uint64_t value, unsigned n) noexcept {
    return ((value >> n) & 1U) != 0;
}

// Appends fields end to end from offset, adding each field's kind to the layout word.
class layout_builder {
public:
    explicit layout_builder(std::uint32_t kind) { layout_.word = kind; }

    void add(std::uint32_t kind, std::uint16_t width, std::uint16_t offset, std::int8_t shift = 0) {
        layout_.fields.push_back({kind, width, offset, shift});
        layout_.word |= kind;
        next_ = static_cast<std::uint16_t>(offset + width);
    }
    // The next appended field starts here.
    void move_to(std::uint32_t offset) { next_ = static_cast<std::uint16_t>(offset); }
    // Adds a field where the previous one ended; a width of 0 adds nothing.
    void append(std::uint32_t kind, std::uint32_t width) {
        if (width > 0) {
            add(kind, static_cast<std::uint16_t>(width), next_);
        }
    }
    sample_layout take() { return std::move(layout_); }

private:
    sample_layout layout_;
    std::uint16_t next_ = 0;
};

// Behind a debug hub the positions are fixed, whatever the Config registers say: ASID at bits 32
// to 41, guest mode at 42, thread context at 43 to 50 and GuestID at 51 to 58.
sample_layout hub_layout(std::uint32_t dcr) {
    layout_builder b(bit_set(dcr, 23) ? data_address_sample_kind : pc_sample_kind);
    b.add(field_valid, 1, 0);
    b.add(field_pc32, 31, 1, -1);
    b.add(field_asid, 10, 32);
    b.add(field_guest_mode, 1, 42);
    b.add(field_thread_context, 8, 43);
    b.add(field_guest_id, 8, 51);
    return b.take();
}

} // namespace

std::uint32_t asid_width(std::uint32_t dcr, std::uint32_t impcode, std::uint32_t config4) noexcept {
    if (bit_set(dcr, 25)) {
        return 0;
    }
    const bool extended = bit_set(config4, 28);
    // The extended 10-bit ASID outranks this field. Without it an impcode of 0x400000 gives
    // 0x400000 >> 21 = 2, so 8 bits.
    switch ((impcode >> 21) & 3U) {
    case 1:
        return extended ? 10 : 6;
    case 2:
        return extended ? 10 : 8;
    default:
        return extended ? 10 : 0;
    }
}

std::uint32_t guest_id_width(std::uint32_t dcr, std::uint32_t config3, std::uint64_t guestctl0,
                             const guestctl1_access& guestctl1) {
    if (bit_set(dcr, 28) || !bit_set(config3, 23)) {
        return 0;
    }
    if (!bit_set(guestctl0, 22)) {
        return 1;
    }
    // Implemented bits alone keep the ones, so a register that reads back 0x07 has a 3-bit
    // GuestID. The original value has to go back because the field is live guest state.
    const std::uint64_t original = guestctl1.read();
    guestctl1.write(0xFF);
    const std::uint64_t probed = guestctl1.read();
    guestctl1.write(original);
    std::uint32_t ones = 0;
    for (unsigned i = 0; i < 8; ++i) {
        ones += bit_set(probed, i) ? 1 : 0;
    }
    return ones;
}

std::vector<sample_layout> ejtag_sample_layouts(const ejtag_sampling_state& state) {
    const std::uint32_t dcr = state.dcr;
    std::vector<sample_layout> layouts;
    if (state.behind_debug_hub) {
        if (bit_set(dcr, 5) && bit_set(dcr, 9)) {
            layouts.push_back(hub_layout(dcr));
        }
        return layouts;
    }
    if (!bit_set(dcr, 9) && !bit_set(dcr, 22)) {
        return layouts;
    }
    const std::uint32_t pc_bits = ((state.config0 >> 13) & 3U) == 2 ? 64 : 32;
    const std::uint32_t asid_bits = asid_width(dcr, state.impcode, state.config4);
    const bool thread_context = !bit_set(dcr, 27) && bit_set(state.config3, 2);
    const bool guest_mode = bit_set(state.config5, 28);
    // Optional fields close up. In a PC sample with a 32-bit PC, an 8-bit ASID starts at bit 33
    // and guest mode at 41; without an ASID, guest mode moves to 33.
    const auto make = [&](std::uint32_t kind, std::uint32_t rest_offset) {
        layout_builder b(kind);
        b.add(field_valid, 1, 0);
        b.add(pc_bits == 64 ? field_pc64 : field_pc32, static_cast<std::uint16_t>(pc_bits), 1);
        b.move_to(rest_offset);
        b.append(field_asid, asid_bits);
        b.append(field_guest_mode, guest_mode ? 1 : 0);
        b.append(field_thread_context, thread_context ? 8 : 0);
        b.append(field_guest_id, state.guest_id_width);
        return b.take();
    };
    if (bit_set(dcr, 5)) {
        layouts.push_back(make(pc_sample_kind, pc_bits + 1));
    }
    if (bit_set(dcr, 23)) {
        layouts.push_back(make(data_address_sample_kind, pc_bits));
    }
    return layouts;
}

} // namespace pc_sampling
