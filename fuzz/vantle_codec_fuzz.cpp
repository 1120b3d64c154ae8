// Bytes become Vantle halfword pairs to decode and core words to encode with the Vantle codec
// over our own form tables (testing/vantle_forms), in both stored layouts. Every call keeps the
// codec's promises: a decode takes 2 bytes, or 4 when its first halfword is a prefix, and reads
// no halfword that the length given does not hold whole; an encode writes exactly the bytes it
// returns (2 or 4, none beyond the limit) and what it wrote decodes to the same length. A word
// decoded from memory encodes to a form that decodes to that word again; without register rules
// (the korva1 rows) every word that encodes decodes back, and with them a second encoding of the
// decoded word gives the same form. The input is records of 10 bytes: a setting byte (bit 0 the
// korva2 layout, bits 1-3 the length given to the decode, bits 4-7 the limit of the encode), four
// bytes of memory and four of a word, then a byte that is ignored. The seeds are the forms of the
// codec's tests.

#include "fuzz/fuzz_input.h"

#include "korvasim/vantle_codec.h"
#include "testing/vantle_forms/vantle_forms.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kVantleUnresolved = 0xFFFFFFFF;
constexpr int kVantleLimits[] = {kPyrnExtendedOnly, 4, 12, 2, 3, 1, 0, -1};

struct VantleCodecs {
    PyrnEncState states[2] = {};
    VantleCodecs() {
        PyrnEncInitWith(&states[0], vantle_forms::kKorva1, vantle_forms::kKorva1,
                        vantle_forms::FormSets());
        PyrnEncInitWith(&states[1], vantle_forms::kKorva2, vantle_forms::kKorva2,
                        vantle_forms::FormSets());
    }
};

// Encodes into a guarded buffer and checks what was written.
int VantleEncodeChecked(PyrnEncState* state, std::uint32_t word, int limit, std::uint8_t* out) {
    std::uint8_t buffer[8];
    std::memset(buffer, 0xA5, sizeof buffer);
    const int length = PyrnEnc(state, word, buffer + 2, limit);
    fuzz::check(length == 0 || length == 2 || length == 4, "encode length");
    const int room = limit == kPyrnExtendedOnly ? 4 : limit < 0 ? 0 : limit;
    fuzz::check(length <= room, "encode past its limit");
    fuzz::check(limit != kPyrnExtendedOnly || length != 2, "16-bit form when extended only");
    fuzz::check(buffer[0] == 0xA5 && buffer[1] == 0xA5, "encode before its output");
    // A refused prefix may leave its halfword behind; nothing beyond that.
    for (int i = 2 + (length != 0 ? length : 2); i < 8; ++i) {
        fuzz::check(buffer[i] == 0xA5, "encode past its length");
    }
    std::memcpy(out, buffer + 2, 4);
    return length;
}

int VantleDecodeChecked(PyrnEncState* state, const std::uint8_t* in, int length,
                        std::uint32_t& word) {
    const int needed = PyrnDec(state, in, length, &word);
    const std::uint16_t first = length >= 2 ? std::uint16_t(in[0] | in[1] << 8) : 0;
    const bool prefix = (first & 0xF000) == 0xB000 || (first & 0xC000) == 0xC000;
    fuzz::check(needed == (prefix ? 4 : 2), "decode length");
    return needed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static VantleCodecs codecs;
    fuzz::byte_reader input(data, size);
    for (int record = 0; record < 64 && !input.empty(); ++record) {
        const std::uint8_t setting = input.byte();
        const bool korva2 = setting & 1;
        const int length = (setting >> 1) & 7;
        const int limit = kVantleLimits[(setting >> 4) & 7];
        PyrnEncState* state = &codecs.states[korva2 ? 1 : 0];
        std::uint8_t memory[4];
        const std::uint32_t raw = input.word();
        std::memcpy(memory, &raw, 4);
        const std::uint32_t word = input.word();
        input.byte();

        // The bytes beyond the length given hold what the decode must not read.
        std::uint8_t given[4];
        for (int i = 0; i < 4; ++i) {
            given[i] = i < length ? memory[i] : std::uint8_t(~memory[i]);
        }
        std::uint32_t decoded = 0;
        const int needed = VantleDecodeChecked(state, given, length, decoded);
        // Only whole halfwords within the length count.
        std::uint8_t zeroed[4] = {};
        std::memcpy(zeroed, given, std::size_t(length < 4 ? length & ~1 : 4));
        std::uint32_t again = 0;
        PyrnDec(state, zeroed, 4, &again);
        fuzz::check(again == decoded, "decode read beyond its length");

        if (decoded != kVantleUnresolved) {
            std::uint8_t out[4];
            const int encoded =
                VantleEncodeChecked(state, decoded, needed == 4 ? kPyrnExtendedOnly : 4, out);
            if (encoded != 0) {
                std::uint32_t back = 0;
                fuzz::check(VantleDecodeChecked(state, out, 4, back) == encoded,
                            "re-encoded length");
                fuzz::check(back == decoded, "decoded word does not round-trip");
            }
        }

        std::uint8_t out[4];
        const int encoded = VantleEncodeChecked(state, word, limit, out);
        if (encoded == 0) {
            continue;
        }
        std::uint32_t back = 0;
        fuzz::check(VantleDecodeChecked(state, out, 4, back) == encoded, "encoded length");
        if (!korva2) {
            fuzz::check(back == word, "word does not round-trip");
            continue;
        }
        std::uint8_t second[4];
        fuzz::check(VantleEncodeChecked(state, back, limit, second) == encoded &&
                        std::memcmp(second, out, std::size_t(encoded)) == 0,
                    "second encoding differs");
    }
    return 0;
}
