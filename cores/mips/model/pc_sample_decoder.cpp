/*
 * Cuts samples out of a packed bit buffer and writes each as a small tagged record for the
 * profiler. The layouts drive everything: their widths give the distance between samples, and
 * their field order gives the byte order within a record. Every sample is run through every
 * layout, and each layout yields its own record or none. The functions keep no state; results are
 * appended to the caller's vector.
 */
#include "cores/mips/model/pc_sample_decoder.h"

#include <algorithm>

namespace pc_sampling {

namespace {

// Width bits starting at bit position of the buffer; the caller keeps them inside it.
std::uint64_t take_bits(const std::uint8_t* buffer, std::size_t position, unsigned width) {
    // Bits are gathered one at a time, lowest first, so a field may start anywhere and cross byte
    // borders; bits past the 64th are ignored.
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width && i < 64; ++i) {
        const std::size_t bit = position + i;
        if ((buffer[bit / 8] >> (bit % 8)) & 1U) {
            value |= std::uint64_t{1} << i;
        }
    }
    return value;
}

std::uint64_t apply_shift(std::uint64_t value, std::int8_t shift) {
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such shifts give 0 here. A
    // shift of -1 turns 5 into 10, a shift of 1 turns it into 2.
    if (shift >= 64 || shift <= -64) {
        return 0;
    }
    return shift >= 0 ? value >> shift : value << -shift;
}

} // namespace

std::uint32_t field_record_bytes(std::uint32_t kind) noexcept {
    switch (kind) {
    case field_pc32:
        return 4;
    case field_pc64:
        return 8;
    case field_asid:
        return 2;
    case field_thread_context:
    case field_guest_id:
        return 1;
    default:
        // The valid bit and the guest mode land here: the first only decides whether a record is
        // kept, the second travels in the flags.
        return 0;
    }
}

std::uint32_t record_size_estimate(const std::vector<sample_layout>& layouts) noexcept {
    std::uint32_t bytes = 4;
    for (const auto& layout : layouts) {
        for (const auto& field : layout.fields) {
            bytes += field_record_bytes(field.kind);
        }
    }
    return bytes;
}

std::uint32_t total_width(const std::vector<sample_layout>& layouts) noexcept {
    std::uint32_t bits = 0;
    for (const auto& layout : layouts) {
        for (const auto& field : layout.fields) {
            bits += field.width;
        }
    }
    return bits;
}

bool in_debug_segment(std::uint64_t pc) noexcept {
    // The addition wraps, so one comparison tests both ends: 0xFFFFFFFFFF200000 becomes 0 and is
    // inside, 0xFFFFFFFFFF300000 becomes 0x100000 and is outside. A zero-extended 0xFF200000 does
    // not match, so callers must sign-extend 32-bit addresses first.
    return pc + 0xE00000U < 0x100000U;
}

void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void decode_samples(const std::vector<sample_layout>& layouts, const std::uint8_t* buffer,
                    std::size_t size, std::uint32_t count, std::vector<std::uint8_t>& out,
                    decode_stats* stats) {
    const std::uint32_t width = total_width(layouts);
    if (width == 0 || buffer == nullptr) {
        return;
    }
    // The furthest bit any field reaches decides whether a sample fits the buffer.
    std::size_t reach = 0;
    for (const auto& layout : layouts) {
        for (const auto& field : layout.fields) {
            reach = std::max<std::size_t>(reach, std::size_t{field.offset} + field.width);
        }
    }
    const std::size_t buffer_bits = size * 8;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t base = std::size_t{k} * width;
        // Later samples start further on, so the first that does not fit ends the loop. With
        // 40-bit samples in 8 bytes, the second would reach bit 80 of 64 and only the first is
        // decoded.
        if (base + reach > buffer_bits) {
            break;
        }
        for (const auto& layout : layouts) {
            std::vector<std::uint8_t> record{sample_record_tag, 0};
            std::uint16_t flags = static_cast<std::uint16_t>(layout.word);
            append_le(record, 0, 2);
            bool keep = true;
            for (const auto& field : layout.fields) {
                const std::uint64_t value =
                    apply_shift(take_bits(buffer, base + field.offset, field.width), field.shift);
                switch (field.kind) {
                case field_valid:
                    if (value == 0) {
                        keep = false;
                        if (stats != nullptr) {
                            ++stats->old_data;
                        }
                    }
                    break;
                case field_pc32:
                case field_pc64: {
                    // The sign-extended copy serves only the segment test; the record gets the low
                    // 4 bytes of the value as read.
                    const std::uint64_t extended =
                        field.kind == field_pc32
                            ? static_cast<std::uint64_t>(static_cast<std::int64_t>(
                                  static_cast<std::int32_t>(static_cast<std::uint32_t>(value))))
                            : value;
                    if (in_debug_segment(extended)) {
                        keep = false;
                        if (stats != nullptr) {
                            ++stats->debug_stub;
                        }
                    } else {
                        append_le(record, value, field_record_bytes(field.kind));
                    }
                    break;
                }
                case field_asid:
                case field_thread_context:
                case field_guest_id:
                    append_le(record, value, field_record_bytes(field.kind));
                    break;
                case field_guest_mode:
                    flags |= value == 0 ? root_mode_flag : guest_mode_flag;
                    break;
                default:
                    break;
                }
                // Stopping at the first reason to drop means a record is counted under one
                // statistic only; the sample's other layouts are still decoded.
                if (!keep) {
                    break;
                }
            }
            if (!keep) {
                continue;
            }
            // Length and flags are known only now, so they replace the zeros put in earlier. A
            // 32-bit PC with an ASID gives 4 + 4 + 2 = 10.
            record[1] = static_cast<std::uint8_t>(record.size());
            record[2] = static_cast<std::uint8_t>(flags);
            record[3] = static_cast<std::uint8_t>(flags >> 8);
            out.insert(out.end(), record.begin(), record.end());
        }
    }
}

} // namespace pc_sampling
