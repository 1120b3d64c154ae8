#include "foundation/numbers/lzf_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace zel {

namespace {

const char* const output_too_small = "Compressed data would exceed output buffer size.";
const char* const stream_truncated = "Compressed data ends inside a token.";
const char* const reference_before_start =
    "Compressed data refers back before the start of its output.";
const char* const decoded_too_large = "Decompressed data would exceed output buffer size.";

constexpr std::size_t max_literal_run = 32;
constexpr std::size_t min_match = 3;
constexpr std::size_t max_short_match = 8;
constexpr std::size_t max_match = 264;
// The compressor looks at most this far back (distance field 8190); the format reaches 8192.
constexpr std::size_t max_lookback = 8191;
constexpr std::size_t window_slots = 8192;
static_assert(max_lookback + 1 == window_slots, "an entry's bias must equal its reach + 1");

// Control bytes and output bytes that `count` literals cost, written as runs of at most 32.
std::size_t literal_cost(std::size_t count) {
    return count + (count + max_literal_run - 1) / max_literal_run;
}

// Number of equal bytes at a and b, at most limit.
inline std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t k = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (k + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) {
            return k + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
        }
        k += 8;
    }
#endif
    while (k < limit && a[k] == b[k]) {
        ++k;
    }
    return k;
}

// The compressor. Every input position that becomes a literal is entered under the value of
// its three bytes; a position is looked up against the entries of the same value no more than
// 8191 bytes back, oldest first, and the first of the longest matches wins.
//
// An entry is only made where no earlier entry of the same value within reach gives a match of
// three bytes, and any such entry at least three bytes back would give one. So the entries of
// one value that are still within reach always lie within two bytes of each other: there are at
// most three, and they are the three most recent ones. Hash chains over the last 8192 positions
// find them, checking the bytes themselves, so collisions cost time but never change the result.

// Entries hold a position plus the table's base plus 8192, so that an entry is within reach of
// position i exactly when it is above i plus the base, and 0 stands for no entry. Each input
// gets a base above every entry of the inputs before it, so the table is used again and again
// without clearing.
template <typename Pos>
struct match_table {
    static constexpr unsigned bits = 16;

    std::unique_ptr<Pos[]> heads{new Pos[std::size_t{1} << bits]()};
    // The entry made before each entry, by entry % 8192.
    std::unique_ptr<Pos[]> previous{new Pos[window_slots]};
    Pos next_base = 0;

    // The base for an input of n bytes.
    Pos take_base(std::size_t n) {
        const std::size_t span = n + window_slots;
        if (span > std::numeric_limits<Pos>::max() - next_base) {
            std::fill(heads.get(), heads.get() + (std::size_t{1} << bits), Pos{0});
            next_base = 0;
        }
        const Pos base = next_base;
        next_base = static_cast<Pos>(next_base + span);
        return base;
    }

    Pos& head(std::uint32_t key) { return heads[(key * 2654435761u) >> (32 - bits)]; }
};

// The length of the match chosen at i (capped at 264) and its position. `newest` is the newest
// entry of i's hash, already known to lie within reach.
template <typename Pos>
std::size_t find_match(const std::uint8_t* in, std::size_t n, std::size_t i, Pos base, Pos newest,
                       const Pos* previous, std::size_t& match_at) {
    std::size_t candidates[3];
    std::size_t count = 0;
    // Entries of other values that share the hash are passed over. Once the newest entry of
    // i's value is found, only the two positions before it can hold the others.
    std::size_t floor = base + i;
    const std::uint8_t* const here = in + i;
    for (Pos entry = newest; entry > floor; entry = previous[entry % window_slots]) {
        const std::size_t p = entry - base - window_slots;
        if (in[p] == here[0] && in[p + 1] == here[1] && in[p + 2] == here[2]) {
            candidates[count++] = p;
            if (count == 1) {
                floor = std::max(floor, static_cast<std::size_t>(entry) - 3);
            }
        }
    }
    // A match never overlaps position i and never runs past the input.
    const std::size_t left = n - i;
    if (count == 1) {
        match_at = candidates[0];
        return match_length(in + match_at, in + i, std::min({i - match_at, left, max_match}));
    }
    // Oldest first. Only lengths that can still decide the choice are measured in full: a later
    // candidate can reach no further than its distance, and lengths above 264 are cut anyway.
    std::size_t best = 0;
    for (std::size_t c = count; c-- > 0;) {
        const std::size_t p = candidates[c];
        const std::size_t reach = std::min(i - p, left);
        if (reach <= best) {
            continue;
        }
        const std::size_t later_reach = c > 0 ? std::min(i - candidates[c - 1], left) : 0;
        const std::size_t bound = std::min(reach, std::max({max_match, later_reach, best + 1}));
        const std::size_t length = match_length(in + p, in + i, bound);
        if (length > best) {
            best = length;
            match_at = p;
        }
    }
    return std::min(best, max_match);
}

// Output written so far, within a fixed capacity; nothing is stored without an output buffer.
struct sink {
    std::uint8_t* out;
    std::size_t capacity;
    std::size_t written;
    std::size_t consumed;

    // Writes `count` literals from `from`; false when they did not all fit.
    bool literals(const std::uint8_t* from, std::size_t count) {
        while (count > 0) {
            std::size_t run = std::min(count, max_literal_run);
            const std::size_t room = capacity - written;
            if (room < run + 1) {
                if (room < 2) {
                    return false;
                }
                run = room - 1;
            }
            if (out != nullptr) {
                out[written] = static_cast<std::uint8_t>(run - 1);
                std::memcpy(out + written + 1, from, run);
            }
            written += run + 1;
            consumed += run;
            from += run;
            count -= run;
        }
        return true;
    }

    bool reference(std::size_t length, std::size_t distance_field) {
        const std::size_t size = length <= max_short_match ? 2 : 3;
        if (capacity - written < size) {
            return false;
        }
        if (out != nullptr) {
            std::uint8_t* o = out + written;
            const auto high = static_cast<std::uint8_t>(distance_field >> 8);
            if (size == 2) {
                *o++ = static_cast<std::uint8_t>(((length - 2) << 5) | high);
            } else {
                *o++ = static_cast<std::uint8_t>(0xE0 | high);
                *o++ = static_cast<std::uint8_t>(length - 9);
            }
            *o = static_cast<std::uint8_t>(distance_field);
        }
        written += size;
        consumed += length;
        return true;
    }

    // The fewest pending literals at which the room check stops compression, but at most 32, the
    // count at which the pending literals are written anyway.
    std::size_t pending_limit() const {
        const std::size_t room = capacity - written;
        return room == 0 ? 0 : std::min(max_literal_run, std::max<std::size_t>(1, room - 1));
    }
};

template <typename Pos>
compress_counts encode(match_table<Pos>& table, const std::uint8_t* const in, const std::size_t n,
                       std::uint8_t* const out, const std::size_t capacity) {
    const Pos base = table.take_base(n);
    Pos* const previous = table.previous.get();
    sink output{out, capacity, 0, 0};

    // Positions below `last` have the three bytes of a key.
    const std::size_t last = n >= 2 ? n - 2 : 0;
    std::size_t i = 0;
    std::size_t pending_from = 0; // the pending literals are the input bytes [pending_from, i)
    std::size_t pending_limit = output.pending_limit();
    // The key of position i - 1, or at least the bytes i and i + 1 in its low 16 bits.
    std::uint32_t key = n >= 2 ? (std::uint32_t{in[0]} << 8) | in[1] : 0;
    for (;;) {
        // Literals whose position has no entry within reach: the bulk of the work, kept tight.
        const std::size_t stop = std::min(last, pending_from + pending_limit);
        Pos* head = nullptr;
        while (i < stop) {
            key = ((key << 8) | in[i + 2]) & 0xFFFFFF;
            Pos& h = table.head(key);
            if (h > base + i) {
                head = &h;
                break;
            }
            const auto entry = static_cast<Pos>(base + i + window_slots);
            previous[entry % window_slots] = h;
            h = entry;
            ++i;
        }
        if (head == nullptr) {
            if (i >= last) {
                break;
            }
            const std::size_t pending = i - pending_from;
            if (output.written + literal_cost(pending) >= capacity) {
                break;
            }
            // 32 literals pending: they are written before position i is looked at. Were i to
            // start a match they would be written first as well, and a reference that no longer
            // fits ends compression as the room check does.
            if (!output.literals(in + pending_from, pending)) {
                return {output.consumed, output.written};
            }
            pending_from = i;
            pending_limit = output.pending_limit();
            if (output.written >= capacity) {
                break;
            }
            continue;
        }
        std::size_t match_at = 0;
        const std::size_t length = find_match(in, n, i, base, *head, previous, match_at);
        if (length >= min_match) {
            if (!output.literals(in + pending_from, i - pending_from) ||
                !output.reference(length, i - match_at - 1)) {
                return {output.consumed, output.written};
            }
            i += length;
            pending_from = i;
            pending_limit = output.pending_limit();
            key = i < last ? (std::uint32_t{in[i]} << 8) | in[i + 1] : 0;
        } else {
            const auto entry = static_cast<Pos>(base + i + window_slots);
            previous[entry % window_slots] = *head;
            *head = entry;
            ++i;
        }
    }
    // The rest of the input joins the pending literals as far as the room allows.
    const std::size_t pending = i - pending_from;
    const std::size_t room = capacity - output.written;
    const std::size_t fits = room - (room / 33 + (room % 33 != 0 ? 1 : 0));
    output.literals(in + pending_from, std::min(pending + (n - i), std::max(fits, pending)));
    return {output.consumed, output.written};
}

} // namespace

compress_counts compress(const void* in, std::size_t in_length, void* out, std::size_t capacity) {
    const auto* source = static_cast<const std::uint8_t*>(in);
    auto* target = static_cast<std::uint8_t*>(out);
    if (in_length < std::numeric_limits<std::uint32_t>::max() - window_slots) {
        // Each thread keeps its table for the calls to come.
        thread_local match_table<std::uint32_t> table;
        return encode(table, source, in_length, target, capacity);
    }
    match_table<std::size_t> table;
    return encode(table, source, in_length, target, capacity);
}

std::size_t compress_to_buffer(const void* in, std::size_t in_length, void* out,
                               std::size_t capacity) {
    const compress_counts counts = compress(in, in_length, out, capacity);
    if (counts.consumed < in_length) {
        throw std::runtime_error(output_too_small);
    }
    return counts.written;
}

std::size_t compressed_size(const void* in, std::size_t in_length) {
    return compress(in, in_length, nullptr, std::numeric_limits<std::size_t>::max()).written;
}

std::size_t decompress(const void* in, std::size_t in_length, void* out, std::size_t capacity) {
    const auto* ip = static_cast<const std::uint8_t*>(in);
    const std::uint8_t* const in_end = ip + in_length;
    auto* target = static_cast<std::uint8_t*>(out);
    std::size_t written = 0;
    while (ip != in_end) {
        const std::size_t control = *ip++;
        if (control < 32) {
            const std::size_t length = control + 1;
            if (static_cast<std::size_t>(in_end - ip) < length) {
                throw std::runtime_error(stream_truncated);
            }
            if (target != nullptr) {
                if (capacity - written < length) {
                    throw std::runtime_error(decoded_too_large);
                }
                std::memcpy(target + written, ip, length);
            }
            ip += length;
            written += length;
            continue;
        }
        std::size_t length = control >> 5;
        if (length == 7) {
            if (ip == in_end) {
                throw std::runtime_error(stream_truncated);
            }
            length += *ip++;
        }
        length += 2;
        if (ip == in_end) {
            throw std::runtime_error(stream_truncated);
        }
        const std::size_t distance = ((control & 0x1F) << 8) + *ip++ + 1;
        if (distance > written) {
            throw std::runtime_error(reference_before_start);
        }
        if (target != nullptr) {
            if (capacity - written < length) {
                throw std::runtime_error(decoded_too_large);
            }
            std::uint8_t* o = target + written;
            const std::uint8_t* from = o - distance;
            if (distance >= length) {
                std::memcpy(o, from, length);
            } else {
                // The copy overlaps its own output: it repeats the last `distance` bytes.
                for (std::size_t k = 0; k < length; ++k) {
                    o[k] = from[k];
                }
            }
        }
        written += length;
    }
    return written;
}

std::size_t decompressed_size(const void* in, std::size_t in_length) {
    return decompress(in, in_length, nullptr, 0);
}

} // namespace zel
