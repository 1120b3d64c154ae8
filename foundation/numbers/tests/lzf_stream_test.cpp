/*
 * Checks an LZF compressor and decompressor from several sides. Tables fix the exact bytes for
 * small inputs, a slow reference compressor written here must produce the same stream and consumed
 * count as the library, and liblzf must read the library's streams and the reverse. Further tests
 * limit the output room, feed corrupt streams with known errors and damage a good one at random.
 * compress_all and decompress_all ask for the size first and then work in a buffer of exactly that
 * size. Random inputs come from fixed seeds, so a failure repeats.
 */
#include "foundation/numbers/lzf_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <liblzf/lzf.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes from_text(const std::string& s) {
    return bytes(s.begin(), s.end());
}

bytes compress_all(const bytes& in) {
    bytes out(zel::compressed_size(in.data(), in.size()));
    EXPECT_EQ(zel::compress_to_buffer(in.data(), in.size(), out.data(), out.size()), out.size());
    return out;
}

bytes decompress_all(const bytes& stream) {
    bytes out(zel::decompressed_size(stream.data(), stream.size()));
    EXPECT_EQ(zel::decompress(stream.data(), stream.size(), out.data(), out.size()), out.size());
    return out;
}

// Bytes in which no three consecutive bytes occur twice: low bytes below 0x80 alternate with
// high bytes from 0x80, and each pair is a different counter value.
bytes unrepeated(std::size_t n) {
    bytes b;
    // Counter 0 gives 00 80, 1 gives 01 80 and 128 gives 00 81. Three bytes in a row contain one
    // whole pair, which is what makes them unique. The pairs start over after 16384 of them, so n
    // has to stay at or below 32768.
    for (std::uint32_t k = 0; b.size() < n; ++k) {
        b.push_back(static_cast<std::uint8_t>(k & 0x7F));
        b.push_back(static_cast<std::uint8_t>(0x80 | (k >> 7)));
    }
    b.resize(n);
    return b;
}

bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    bytes b(n);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(gen());
    }
    return b;
}

// Words drawn from a small vocabulary: many repeats at all distances.
bytes text_like(std::size_t n, std::uint32_t seed) {
    static const char* const words[] = {"register ", "memory ", "target ", "probe ", "0x8000 ",
                                        "thread ",   "halt\n",  "step ",   "read ",  "write "};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) {
        s += words[gen() % 10];
    }
    s.resize(n);
    return from_text(s);
}

struct token {
    std::size_t at;       // output position of the token
    std::size_t length;   // bytes produced
    std::size_t distance; // 0 for a literal run, else how far back the copy starts
};

// Splits a well-formed stream into its tokens.
std::vector<token> tokens_of(const bytes& s) {
    std::vector<token> list;
    std::size_t i = 0;
    std::size_t at = 0;
    while (i < s.size()) {
        // The top three bits choose the token: 0 means a run of c + 1 literals, 1 to 6 a reference
        // of length 3 to 8, and 7 a reference whose next byte plus 9 gives the length, up to 264.
        // Bytes c0 0a are thus length 8 at distance 11.
        const unsigned c = s[i++];
        token t{at, 0, 0};
        if (c < 32) {
            t.length = c + 1;
            i += t.length;
        } else {
            t.length = (c >> 5) == 7 ? s[i++] + 9 : (c >> 5) + 2;
            t.distance = ((c & 0x1F) << 8) + s[i++] + 1;
        }
        at += t.length;
        list.push_back(t);
    }
    return list;
}

// The compressor's rules applied literally: every literal position in a multimap, every entry
// of the key measured in full. Slow, but plainly right; the fast compressor must agree with it.
zel::compress_counts reference_compress(const bytes& in, bytes& out, std::size_t capacity) {
    // Positions taken as literals in the main loop are entered here; those covered by a reference
    // are not. equal_range returns equal keys in insertion order, so the oldest comes first and
    // the strict comparison below keeps it on a tie.
    std::multimap<std::uint32_t, std::size_t> entries;
    std::vector<std::uint8_t> pending;
    std::size_t i = 0;
    zel::compress_counts counts;
    // Writes the pending literals in runs of up to 32, each behind a byte holding its length minus
    // 1. If room runs short the last run is cut: five literals with three bytes left become a run
    // of two. Returns false if some were left out; pending is emptied either way, so the caller
    // must stop then.
    auto write_pending = [&]() {
        std::size_t from = 0;
        while (from < pending.size()) {
            std::size_t run = std::min<std::size_t>(pending.size() - from, 32);
            if (counts.written + run + 1 > capacity) {
                if (capacity - counts.written < 2) {
                    break;
                }
                run = capacity - counts.written - 1;
            }
            out.push_back(static_cast<std::uint8_t>(run - 1));
            out.insert(out.end(), pending.begin() + from, pending.begin() + from + run);
            counts.written += run + 1;
            counts.consumed += run;
            from += run;
        }
        const bool all = from == pending.size();
        pending.clear();
        return all;
    };
    while (i + 2 < in.size()) {
        const std::size_t p = pending.size();
        // p literals cost p bytes plus one length byte per started group of 32, so 33 cost 35.
        // Once they would fill the room, nothing is left for this position.
        if (p + counts.written + (p + 31) / 32 >= capacity) {
            break;
        }
        const std::uint32_t key = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        auto range = entries.equal_range(key);
        // erase hands back the next iterator, so the loop steps in its body. The range is looked
        // up again afterwards because its first iterator may have been erased.
        for (auto it = range.first; it != range.second;) {
            it = i - it->second > 8191 ? entries.erase(it) : std::next(it);
        }
        range = entries.equal_range(key);
        std::size_t best = 0;
        std::size_t best_at = 0;
        for (auto it = range.first; it != range.second; ++it) {
            std::size_t length = 0;
            // A match may not be longer than its distance, so it stays within input before i. In a
            // run of equal bytes, the entry three back therefore gives length 3 at most.
            while (length < i - it->second && i + length < in.size() &&
                   in[it->second + length] == in[i + length]) {
                ++length;
            }
            if (length > best) {
                best = length;
                best_at = it->second;
            }
        }
        // Capped after the choice and not during it: an entry matching 390 bytes beats one
        // matching 380 although both are written as 264, and so decides the distance in the
        // stream.
        best = std::min<std::size_t>(best, 264);
        if (best >= 3) {
            if (!write_pending()) {
                return counts;
            }
            const std::size_t d = i - best_at - 1;
            if (counts.written + (best <= 8 ? 2 : 3) > capacity) {
                return counts;
            }
            if (best <= 8) {
                // best - 2 is 1 to 6, so this byte is at least 0x20 and cannot be taken for a
                // literal run. d is at most 8190, so its upper part fits the low five bits.
                out.push_back(static_cast<std::uint8_t>(((best - 2) << 5) | (d >> 8)));
            } else {
                out.push_back(static_cast<std::uint8_t>(0xE0 | (d >> 8)));
                out.push_back(static_cast<std::uint8_t>(best - 9));
            }
            out.push_back(static_cast<std::uint8_t>(d));
            counts.written += best <= 8 ? 2 : 3;
            counts.consumed += best;
            i += best;
        } else if (pending.size() < 32) {
            // When 32 literals are waiting, the branch below writes them and leaves i alone; the
            // next pass looks at the same position with an empty list.
            entries.insert({key, i});
            pending.push_back(in[i]);
            ++i;
        } else if (!write_pending()) {
            return counts;
        }
    }
    // The last two bytes are too short for a key and become literals, as long as the whole pending
    // list with its length bytes still fits. With three bytes of room two literals fit; a third
    // would bring the cost to four.
    while (i < in.size()) {
        const std::size_t t = pending.size() + 1;
        if (counts.written + t + (t + 31) / 32 > capacity) {
            break;
        }
        pending.push_back(in[i++]);
    }
    write_pending();
    return counts;
}

struct exact_case {
    const char* name;
    bytes input;
    bytes stream;
};

bytes concat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(LzfStreamTest, CompressorChoosesTheSameTokensEveryTime) {
    const bytes forty = unrepeated(40);
    // The run of thirty becomes three literals, then length 3 at distance 3, 6 at 6, 12 at 12 and
    // 6 at 24: 3 + 3 + 6 + 12 + 6 = 30. A match cannot exceed its distance, so the lengths double
    // until six bytes are left.
    const std::vector<exact_case> cases = {
        {"empty input", {}, {}},
        {"one byte", {0x61}, {0x00, 0x61}},
        {"two bytes", {0x61, 0x62}, {0x01, 0x61, 0x62}},
        {"run of eight", bytes(8, 0x61), {0x02, 0x61, 0x61, 0x61, 0x20, 0x02, 0x01, 0x61, 0x61}},
        {"forty distinct bytes", forty,
         concat({{0x1F},
                 bytes(forty.begin(), forty.begin() + 32),
                 {0x07},
                 bytes(forty.begin() + 32, forty.end())})},
        {"match of eight uses the short form", from_text("abcdefgh123abcdefghxyz"),
         concat({{0x0A}, from_text("abcdefgh123"), {0xC0, 0x0A}, {0x02}, from_text("xyz")})},
        {"match of nine uses the long form", from_text("abcdefghi123abcdefghixyz"),
         concat({{0x0B}, from_text("abcdefghi123"), {0xE0, 0x00, 0x0B}, {0x02}, from_text("xyz")})},
        // Three entries of "aaa" compete: the oldest reaches furthest, and when all reach equally
        // far (the last six bytes) the oldest still wins.
        {"run of thirty",
         bytes(30, 0x61),
         {0x02, 0x61, 0x61, 0x61, 0x20, 0x02, 0x80, 0x05, 0xE0, 0x03, 0x0B, 0x80, 0x17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compress_all(c.input), c.stream);
        EXPECT_EQ(zel::compressed_size(c.input.data(), c.input.size()), c.stream.size());
        EXPECT_EQ(decompress_all(c.stream), c.input);
    }
}

bool same_as_reference(const bytes& input, std::size_t capacity) {
    bytes expected;
    const auto expected_counts = reference_compress(input, expected, capacity);
    bytes out(expected.size() + 16);
    const auto counts = zel::compress(input.data(), input.size(), out.data(), capacity);
    out.resize(counts.written);
    return out == expected && counts.consumed == expected_counts.consumed;
}

TEST(LzfStreamTest, AgreesWithTheRulesAppliedLiterally) {
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    // Two long runs of 'a' closed by the same byte: the three entries of "aaa" at the start of
    // the first run all match the second run beyond the longest reference, and the first,
    // second or third of them matches furthest.
    for (std::size_t second_run : {400u, 399u, 398u}) {
        SCOPED_TRACE(second_run);
        const bytes runs = concat({from_text("b"), bytes(400, 'a'), from_text("cd"),
                                   bytes(second_run, 'a'), from_text("ce")});
        EXPECT_TRUE(same_as_reference(runs, unlimited));
    }

    std::mt19937 gen(13);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Small alphabets and runs give many competing entries, long runs competing matches
        // above the longest reference; some inputs are long enough for entries to fall out of
        // reach.
        const std::size_t n = round % 10 == 0 ? 20000 + gen() % 5000 : gen() % 3000;
        const unsigned alphabet = 1 + gen() % 4;
        bytes input(n);
        for (std::size_t k = 0; k < n;) {
            static const unsigned longest_run[] = {40, 3, 700};
            const std::size_t run = 1 + gen() % longest_run[round % 3];
            const auto value = static_cast<std::uint8_t>('a' + gen() % alphabet);
            for (std::size_t r = 0; r < run && k < n; ++r) {
                input[k++] = value;
            }
        }
        // Odd rounds draw a limit from 0 to n + 7, so streams can be cut short or complete. The
        // added 8 also keeps the divisor above zero when n is 0.
        ASSERT_TRUE(same_as_reference(input, round % 2 == 0 ? unlimited : gen() % (n + 8)));
    }
}

TEST(LzfStreamTest, LooksBackAtMost8191Bytes) {
    const bytes marker = from_text("PQRSTUVW");
    for (std::size_t distance : {8190u, 8191u, 8192u, 8200u}) {
        SCOPED_TRACE(distance);
        // The filler places the second marker exactly distance bytes after the first. A distance
        // of 8192 would still fit the token's 13 bits, as they hold distance minus 1, but the
        // compressor stops at 8191.
        const bytes input = concat({marker, unrepeated(distance - marker.size()), marker});
        const auto list = tokens_of(compress_all(input));
        std::size_t references = 0;
        for (const auto& t : list) {
            if (t.distance != 0) {
                ++references;
                EXPECT_EQ(t.at, distance);
                EXPECT_EQ(t.distance, distance);
                EXPECT_EQ(t.length, marker.size());
            }
        }
        EXPECT_EQ(references, distance <= 8191 ? 1u : 0u);
    }
}

TEST(LzfStreamTest, DecodesOverlappingReferences) {
    // One literal, then a short reference of length 8 at distance 1.
    const bytes stream = {0x00, 0x78, 0xC0, 0x00};
    // The source of the copy overlaps its target, so bytes must be copied forward one by one: each
    // new one is read again for the next.
    EXPECT_EQ(decompress_all(stream), bytes(9, 0x78));
    // A long reference of length 264 at distance 3 repeats a three-byte pattern.
    const bytes pattern_stream = {0x02, 'a', 'b', 'c', 0xE0, 0xFF, 0x02};
    const bytes out = decompress_all(pattern_stream);
    ASSERT_EQ(out.size(), 267u);
    for (std::size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k], "abc"[k % 3]) << k;
    }
}

std::vector<std::pair<std::string, bytes>> sample_inputs() {
    std::vector<std::pair<std::string, bytes>> inputs = {
        {"random 1", random_bytes(1, 1)},
        {"random 100", random_bytes(100, 2)},
        {"random 70000", random_bytes(70000, 3)},
        {"zeros 100000", bytes(100000, 0)},
        {"text 50000", text_like(50000, 4)},
        {"long runs", concat({bytes(3000, 0), from_text(std::string(5000, 'x') + "xy")})},
    };
    // Repeats just inside and just outside the reach of a reference.
    const bytes block = random_bytes(600, 5);
    // The second block starts 600 + gap bytes after the first, that is 8191, 8192 and 8193, so the
    // first gap alone leaves it in reach. The third block has the second 600 bytes back in each
    // case.
    for (std::size_t gap : {8192u - 600u - 1u, 8192u - 600u, 8192u - 600u + 1u}) {
        inputs.push_back({"window edge " + std::to_string(gap),
                          concat({block, random_bytes(gap, 6), block, block})});
    }
    return inputs;
}

TEST(LzfStreamTest, StreamsAreInterchangeableWithLiblzf) {
    for (const auto& [name, input] : sample_inputs()) {
        SCOPED_TRACE(name);
        const auto size = static_cast<unsigned>(input.size());

        const bytes ours = compress_all(input);
        bytes expanded(input.size() + 1);
        EXPECT_EQ(lzf_decompress(ours.data(), static_cast<unsigned>(ours.size()), expanded.data(),
                                 static_cast<unsigned>(expanded.size())),
                  size);
        expanded.resize(input.size());
        EXPECT_EQ(expanded, input);
        EXPECT_EQ(decompress_all(ours), input);

        // lzf_compress returns 0 if its output does not fit. Random data grows by about one byte
        // in 32, so a sixteenth plus 64 is enough room.
        bytes theirs(input.size() + input.size() / 16 + 64);
        const unsigned theirs_size =
            lzf_compress(input.data(), size, theirs.data(), static_cast<unsigned>(theirs.size()));
        ASSERT_GT(theirs_size, 0u);
        theirs.resize(theirs_size);
        EXPECT_EQ(decompress_all(theirs), input);
    }
}

TEST(LzfStreamTest, LimitedRoomGivesAValidStreamOfAPrefix) {
    const bytes input = concat({text_like(300, 7), random_bytes(100, 8), bytes(80, 0x55)});
    const std::size_t full = zel::compressed_size(input.data(), input.size());
    for (std::size_t capacity = 0; capacity <= full; ++capacity) {
        SCOPED_TRACE(capacity);
        bytes out(capacity + 8, 0xEE);
        const auto counts = zel::compress(input.data(), input.size(), out.data(), capacity);
        EXPECT_LE(counts.written, capacity);
        EXPECT_EQ(out[capacity], 0xEE); // nothing written past the room given
        // With a null output the compressor just counts, and the count must be the same as when it
        // writes.
        EXPECT_EQ(zel::compress(input.data(), input.size(), nullptr, capacity).written,
                  counts.written);
        out.resize(counts.written);
        const bytes prefix(input.begin(), input.begin() + counts.consumed);
        EXPECT_EQ(decompress_all(out), prefix);
        EXPECT_EQ(counts.consumed == input.size(), capacity == full);
        // The room left is never enough for the next literal or reference.
        if (counts.consumed < input.size()) {
            // A long reference takes three bytes and a new literal run at least two, so up to two
            // bytes can stay unused.
            EXPECT_GE(counts.written + 2, capacity);
        }
    }
}

TEST(LzfStreamTest, CompressToBufferFailsWhenTheInputDoesNotFit) {
    const bytes input = text_like(1000, 9);
    const std::size_t full = zel::compressed_size(input.data(), input.size());
    bytes out(full);
    try {
        // One byte short of the full size is an error here, where compress would return the counts
        // of a shorter stream.
        zel::compress_to_buffer(input.data(), input.size(), out.data(), full - 1);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Compressed data would exceed output buffer size.");
    }
    EXPECT_EQ(zel::compress_to_buffer(input.data(), input.size(), out.data(), full), full);
}

struct corrupt_case {
    const char* name;
    bytes stream;
    std::size_t capacity;
    const char* error;
};

TEST(LzfStreamTest, RejectsCorruptStreamsWithoutLeavingTheBuffers) {
    const char* const truncated = "Compressed data ends inside a token.";
    const char* const before_start = "Compressed data refers back before the start of its output.";
    const char* const too_large = "Decompressed data would exceed output buffer size.";
    // In "reference too far back", two literals are out when a reference asks for distance 3. In
    // the last case one literal plus a reference of length 3 needs four bytes, one more than the
    // room.
    const std::vector<corrupt_case> cases = {
        {"literal run cut short", {0x03, 0x61, 0x62}, 16, truncated},
        {"reference without its low byte", {0x00, 0x61, 0x20}, 16, truncated},
        {"long reference without its length", {0x00, 0x61, 0xE0}, 16, truncated},
        {"long reference without its low byte", {0x00, 0x61, 0xE0, 0x01}, 16, truncated},
        {"reference at the start", {0x20, 0x00}, 16, before_start},
        {"reference too far back", {0x01, 0x61, 0x62, 0x20, 0x02}, 16, before_start},
        {"literals past the room", {0x03, 1, 2, 3, 4}, 3, too_large},
        {"reference past the room", {0x00, 0x61, 0x20, 0x00}, 3, too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly sized heap blocks, so that the sanitizer sees any access outside them.
        const std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[c.stream.size()]);
        std::copy(c.stream.begin(), c.stream.end(), in.get());
        const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[c.capacity]);
        try {
            zel::decompress(in.get(), c.stream.size(), out.get(), c.capacity);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // Too little room is a matter of the capacity given and not of the stream, which
        // decompressed_size can still measure; the other streams must fail there as well.
        if (std::string(c.error) != too_large) {
            EXPECT_THROW(zel::decompressed_size(in.get(), c.stream.size()), std::runtime_error);
        }
    }
}

TEST(LzfStreamTest, DamagedStreamsDecodeOrFailCleanly) {
    const bytes input = concat({text_like(2000, 10), random_bytes(300, 11)});
    const bytes good = compress_all(input);
    std::mt19937 gen(12);
    for (int round = 0; round < 2000; ++round) {
        bytes damaged = good;
        for (int k = 0; k < 3; ++k) {
            damaged[gen() % damaged.size()] = static_cast<std::uint8_t>(gen());
        }
        damaged.resize(gen() % (damaged.size() + 1));
        const std::size_t capacity = input.size();
        const std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[damaged.size() + 1]);
        std::copy(damaged.begin(), damaged.end(), in.get());
        const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
        // Damage can leave a decodable stream, so both a result and a std::runtime_error are
        // accepted. A result must stay within the room and agree with decompressed_size; an
        // exception of another type would fail the test.
        try {
            const std::size_t n = zel::decompress(in.get(), damaged.size(), out.get(), capacity);
            EXPECT_LE(n, capacity);
            EXPECT_EQ(zel::decompressed_size(in.get(), damaged.size()), n);
        } catch (const std::runtime_error&) {
        }
    }
}

} // namespace
