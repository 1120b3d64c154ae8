#pragma once

// Reads what the PC-sampling profilers write into a core's profiler channel, as the host's
// profiler would: restart markers and sample records with the fields their flags announce.
// Malformed input (an unknown tag, a length that disagrees with the flags, a cut record) is
// reported instead of being skipped, so a test sees a profiler that writes broken records.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace profiler_records {

struct sample {
    std::uint16_t flags = 0;
    std::uint64_t pc = 0;
    std::uint32_t asid = 0;
    std::uint32_t thread_context = 0;
    std::uint32_t guest_id = 0;
    std::uint32_t dbu_field_40 = 0;
    std::uint32_t dbu_field_80 = 0;
    std::uint32_t context_id = 0;
};

struct stream {
    std::vector<sample> samples;
    std::size_t restart_markers = 0;
    // Bytes of an incomplete record at the end (a channel drained mid-record), kept for the next
    // read; a profiler never leaves one.
    std::vector<std::uint8_t> rest;
};

inline std::uint64_t little_endian(const std::uint8_t* p, unsigned bytes) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        value |= std::uint64_t{p[i]} << (8 * i);
    }
    return value;
}

// Appends the records of bytes (after any rest of an earlier call) to into.
inline void parse(const std::vector<std::uint8_t>& bytes, stream& into) {
    std::vector<std::uint8_t> data = into.rest;
    data.insert(data.end(), bytes.begin(), bytes.end());
    into.rest.clear();
    constexpr std::size_t marker_size = 26;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::uint8_t* p = data.data() + at;
        const std::size_t left = data.size() - at;
        if (p[0] == 'A') {
            if (left < marker_size) {
                break;
            }
            ++into.restart_markers;
            at += marker_size;
            continue;
        }
        if (p[0] != 'C') {
            throw std::runtime_error("unknown record tag " + std::to_string(p[0]) + " at byte " +
                                     std::to_string(at));
        }
        if (left < 4 || left < p[1]) {
            break;
        }
        sample s;
        s.flags = static_cast<std::uint16_t>(little_endian(p + 2, 2));
        std::size_t field = 4;
        const auto take = [&](std::uint16_t flag, unsigned bytes, auto& target) {
            if ((s.flags & flag) != 0) {
                if (field + bytes > p[1]) {
                    throw std::runtime_error("record shorter than its fields");
                }
                target = static_cast<std::remove_reference_t<decltype(target)>>(
                    little_endian(p + field, bytes));
                field += bytes;
            }
        };
        std::uint64_t pc32 = 0;
        take(0x1, 4, pc32);
        take(0x2, 8, s.pc);
        if ((s.flags & 0x1) != 0) {
            s.pc = pc32;
        }
        take(0x4, 2, s.asid);
        take(0x8, 1, s.thread_context);
        take(0x10, 1, s.guest_id);
        take(0x40, 2, s.dbu_field_40);
        take(0x80, 1, s.dbu_field_80);
        take(0x800, 4, s.context_id);
        if (field != p[1]) {
            throw std::runtime_error("record length " + std::to_string(p[1]) +
                                     " disagrees with its fields (" + std::to_string(field) + ")");
        }
        into.samples.push_back(s);
        at += p[1];
    }
    into.rest.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
}

} // namespace profiler_records
