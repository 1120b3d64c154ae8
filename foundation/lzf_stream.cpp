#include "foundation/lzf_stream.h"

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

// Control bytes and output bytes that `count` literals cost, written as runs of at most 32.
std::size_t literal_cost(std::size_t count) {
    return count + (count + max_literal_run - 1) / max_literal_run;
}

// Number of equal bytes at a and b, at most limit.
std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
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
template <typename Pos>
class encoder {
public:
    encoder(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t capacity)
        : in_(in), n_(n), out_(out), capacity_(capacity) {
        unsigned bits = 8;
        while (bits < 16 && (std::size_t{1} << bits) < n) {
            ++bits;
        }
        hash_shift_ = 32 - bits;
        head_.reset(new Pos[std::size_t{1} << bits]());
        previous_.reset(new Pos[window_slots]);
    }

    compress_counts run() {
        std::size_t i = 0;
        std::size_t pending_from = 0; // the pending literals are the input bytes [pending_from, i)
        while (i + 2 < n_) {
            const std::size_t pending = i - pending_from;
            if (written_ + literal_cost(pending) >= capacity_) {
                break;
            }
            std::size_t match_at = 0;
            const std::size_t length = find_match(i, match_at);
            if (length >= min_match) {
                if (!write_literals(pending_from, pending) ||
                    !write_reference(length, i - match_at - 1)) {
                    return counts();
                }
                consumed_ += length;
                i += length;
                pending_from = i;
            } else {
                if (pending == max_literal_run) {
                    // Same position again with no literals pending: the lookup gives the same
                    // answer, so only the capacity check is repeated.
                    if (!write_literals(pending_from, pending)) {
                        return counts();
                    }
                    pending_from = i;
                    if (written_ >= capacity_) {
                        break;
                    }
                }
                enter(i);
                ++i;
            }
        }
        // The rest of the input joins the pending literals as far as the room allows.
        const std::size_t pending = i - pending_from;
        const std::size_t room = capacity_ - written_;
        const std::size_t fits = room - (room / 33 + (room % 33 != 0 ? 1 : 0));
        const std::size_t take = std::min(pending + (n_ - i), std::max(fits, pending));
        write_literals(pending_from, take);
        return counts();
    }

private:
    const std::uint8_t* in_;
    std::size_t n_;
    std::uint8_t* out_;
    std::size_t capacity_;
    std::size_t written_ = 0;
    std::size_t consumed_ = 0;
    unsigned hash_shift_;
    // Newest position + 1 per hash (0: none), and the position + 1 entered before each position.
    std::unique_ptr<Pos[]> head_;
    std::unique_ptr<Pos[]> previous_;

    compress_counts counts() const { return {consumed_, written_}; }

    std::uint32_t key_at(std::size_t i) const {
        return (std::uint32_t{in_[i]} << 16) | (std::uint32_t{in_[i + 1]} << 8) | in_[i + 2];
    }
    std::size_t hash(std::uint32_t key) const { return (key * 2654435761u) >> hash_shift_; }

    void enter(std::size_t i) {
        Pos& head = head_[hash(key_at(i))];
        previous_[i % window_slots] = head;
        head = static_cast<Pos>(i + 1);
    }

    // The length of the match chosen at i (capped at 264) and its position.
    std::size_t find_match(std::size_t i, std::size_t& match_at) const {
        const std::uint32_t key = key_at(i);
        std::size_t candidates[3];
        std::size_t count = 0;
        for (Pos entry = head_[hash(key)]; entry != 0 && count < 3;) {
            const std::size_t p = entry - 1;
            if (i - p > max_lookback) {
                break;
            }
            if (in_[p] == in_[i] && in_[p + 1] == in_[i + 1] && in_[p + 2] == in_[i + 2]) {
                candidates[count++] = p;
            }
            entry = previous_[p % window_slots];
        }
        // Oldest first. A match never overlaps position i and never runs past the input. Only
        // lengths that can still decide the choice are measured in full: a later candidate can
        // reach no further than its distance, and lengths above 264 are cut anyway.
        const std::size_t left = n_ - i;
        std::size_t best = 0;
        for (std::size_t c = count; c-- > 0;) {
            const std::size_t p = candidates[c];
            const std::size_t reach = std::min(i - p, left);
            if (reach <= best) {
                continue;
            }
            const std::size_t later_reach = c > 0 ? std::min(i - candidates[c - 1], left) : 0;
            const std::size_t bound = std::min(reach, std::max({max_match, later_reach, best + 1}));
            const std::size_t length = match_length(in_ + p, in_ + i, bound);
            if (length > best) {
                best = length;
                match_at = p;
            }
        }
        return std::min(best, max_match);
    }

    // Writes `count` literals from input position `from`; false when they did not all fit.
    bool write_literals(std::size_t from, std::size_t count) {
        while (count > 0) {
            std::size_t run = std::min(count, max_literal_run);
            const std::size_t room = capacity_ - written_;
            if (room < run + 1) {
                if (room < 2) {
                    return false;
                }
                run = room - 1;
            }
            if (out_ != nullptr) {
                out_[written_] = static_cast<std::uint8_t>(run - 1);
                std::memcpy(out_ + written_ + 1, in_ + from, run);
            }
            written_ += run + 1;
            consumed_ += run;
            from += run;
            count -= run;
        }
        return true;
    }

    bool write_reference(std::size_t length, std::size_t distance_field) {
        const std::size_t size = length <= max_short_match ? 2 : 3;
        if (capacity_ - written_ < size) {
            return false;
        }
        if (out_ != nullptr) {
            std::uint8_t* o = out_ + written_;
            const auto high = static_cast<std::uint8_t>(distance_field >> 8);
            if (size == 2) {
                *o++ = static_cast<std::uint8_t>(((length - 2) << 5) | high);
            } else {
                *o++ = static_cast<std::uint8_t>(0xE0 | high);
                *o++ = static_cast<std::uint8_t>(length - 9);
            }
            *o = static_cast<std::uint8_t>(distance_field);
        }
        written_ += size;
        return true;
    }
};

} // namespace

compress_counts compress(const void* in, std::size_t in_length, void* out, std::size_t capacity) {
    const auto* source = static_cast<const std::uint8_t*>(in);
    auto* target = static_cast<std::uint8_t*>(out);
    if (in_length < std::numeric_limits<std::uint32_t>::max()) {
        return encoder<std::uint32_t>(source, in_length, target, capacity).run();
    }
    return encoder<std::size_t>(source, in_length, target, capacity).run();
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
