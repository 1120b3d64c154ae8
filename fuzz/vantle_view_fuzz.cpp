// Bytes become the memory of a Korva core with a Vantle code region, read and written through the
// Vantle code view and the table codec. Every read must keep the view's promises: lead bytes of an
// unaligned read that touches Vantle code are 0, a Vantle word shows as a core word of the codec, a
// marker, the cut instruction or the word as read (and then with an error record naming it), words
// outside the region are never touched, and writing back what a read showed stores the units that
// were read. Writing arbitrary words must leave every Vantle word with a 0xFFFF upper half or the
// marker. The first byte chooses the setting (bits 0-1: how many bytes into the first word the read
// starts; bits 2-4: how many words before the region the memory starts; bit 5: a limit two words
// before the end; bit 6: the region's probes are 8 bytes apart); the rest is memory words.
// The seeds are the memory images of the view's tests.

#include "fuzz/fuzz_input.h"

#include "debug/threads/korva/korva_vantle_view.h"
#include "debug/threads/korva/tests/support/vantle_memory_model.h"
#include "testing/korva_codec_stand_in/korva_codec_stand_in.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace korva_vantle;

constexpr std::uint64_t kVantleFuzzBase = 0x40000;
constexpr std::size_t kVantleFuzzMaxWords = 64;

std::uint32_t VantleFuzzWord(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

bool IsCodecWord(korva_codec_stand_in::TableCodec& codec, std::uint32_t word) {
    std::uint16_t units[2] = {0, 0};
    return codec.Encode(word, units, KorvaCoDec::kSpaceNormal) == KorvaCoDec::kOneUnit ||
           codec.Encode(word, units, KorvaCoDec::kSpaceTwoUnits) == KorvaCoDec::kTwoUnits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t setting = input.byte();
    const std::uint32_t lead = setting & 3;
    const std::uint64_t before = (setting >> 2) & 7;
    const bool limited = (setting & 0x20) != 0;
    std::vector<std::uint32_t> memoryWords;
    while (!input.empty() && memoryWords.size() < kVantleFuzzMaxWords) {
        memoryWords.push_back(input.word());
    }
    if (memoryWords.empty()) {
        return 0;
    }
    const std::uint64_t region = kVantleFuzzBase + 4 * before;
    korva_vantle_test::VantleMemoryModel memory;
    memory.regions = {{region, kVantleFuzzBase + 4 * memoryWords.size() + 4 * before}};
    memory.granularity = (setting & 0x40) != 0 ? 8 : kRegionGranularity;
    memory.WriteWords(kVantleFuzzBase, memoryWords);
    auto codec = std::make_shared<korva_codec_stand_in::TableCodec>();
    memory.codec = codec;
    KorvaVantleView view(memory);

    // A read of everything from lead bytes into the first word.
    const std::uint32_t length = std::uint32_t(4 * memoryWords.size()) - lead;
    const TargetAddress start(kVantleFuzzBase + lead, TargetAddress::kind_32);
    std::vector<std::uint8_t> raw(length);
    fuzz::check(memory.ReadCode(start, length, raw.data()), "the memory cannot be read");
    std::vector<std::uint8_t> shown = raw;
    const TargetAddress limit =
        limited
            ? TargetAddress(kVantleFuzzBase + 4 * memoryWords.size() - 8, TargetAddress::kind_32)
            : TargetAddress();
    bool incomplete = false;
    CodeTranslationErrors errors;
    view.TranslateCodeAccess(true, start, length, shown.data(), incomplete, limit, &errors);
    const std::uint32_t skip = lead == 0 ? 0 : 4 - lead;
    // An access that touches no Vantle code is left as it is, lead bytes and all.
    const bool vantleRange = view.IsVantleRange(start, length);
    for (std::uint32_t i = 0; i < skip && i < length; ++i) {
        fuzz::check(shown[i] == (vantleRange ? 0 : raw[i]), "a lead byte of an unaligned read");
    }
    fuzz::check(errors.size() <= memoryWords.size(), "more errors than words");
    std::vector<bool> undecoded(memoryWords.size(), false);
    for (const CodeTranslationError& error : errors) {
        fuzz::check(error.message == Messages[msg::kVantleDecodeUnknown],
                    "a read reports something other than an undecodable unit");
        const std::uint64_t at = error.address.value - kVantleFuzzBase;
        fuzz::check(at % 4 == 0 && at / 4 < memoryWords.size(), "an error outside the read");
        fuzz::check(error.address.value >= region, "an error outside the region");
        fuzz::check(error.word >> 16 == (memory.WordsAt(error.address.value, 1)[0] & 0xFFFF),
                    "an error does not name the unit read");
        undecoded[at / 4] = true;
    }
    bool wasMarker = false;
    for (std::uint32_t offset = skip; offset + 4 <= length; offset += 4) {
        const std::size_t i = (lead + offset) / 4;
        const std::uint64_t address = kVantleFuzzBase + 4 * i;
        const std::uint32_t word = VantleFuzzWord(shown.data() + offset);
        const std::uint32_t read = VantleFuzzWord(raw.data() + offset);
        const bool vantle = memory.InRegion(address);
        if (!vantle) {
            fuzz::check(word == read, "a word outside Vantle code was changed");
        } else if (undecoded[i]) {
            fuzz::check(word == read, "an undecodable word was changed");
        } else if (word == kCutInstruction && !wasMarker) {
            // The cut instruction is also the no-op's own word.
            fuzz::check(limited || IsCodecWord(*codec, word), "a cut instruction without a limit");
        } else if (word != kExtendedMarker || wasMarker) {
            fuzz::check(IsCodecWord(*codec, word), "a Vantle word shows no codec word");
        }
        wasMarker = vantle && !undecoded[i] && !wasMarker && word == kExtendedMarker;
    }
    fuzz::check(!incomplete || wasMarker, "incomplete without a marker last");

    // Writing back what was shown stores the units that were read, where the read decoded them.
    if (!limited && lead == 0) {
        korva_vantle_test::VantleMemoryModel written;
        written.regions = memory.regions;
        written.codec = codec;
        KorvaVantleView writer(written);
        std::vector<std::uint8_t> back = shown;
        bool writeIncomplete = true;
        writer.TranslateCodeAccess(false, start, length, back.data(), writeIncomplete,
                                   TargetAddress(), nullptr);
        fuzz::check(!writeIncomplete, "a write is incomplete");
        written.Write(kVantleFuzzBase, back);
        const std::vector<std::uint32_t> stored =
            written.WordsAt(kVantleFuzzBase, memoryWords.size());
        const std::vector<std::uint32_t> original =
            memory.WordsAt(kVantleFuzzBase, memoryWords.size());
        for (std::size_t i = 0; i < memoryWords.size(); ++i) {
            const bool lastIncomplete = incomplete && i + 1 == memoryWords.size();
            if (memory.InRegion(kVantleFuzzBase + 4 * i) && !undecoded[i] && !lastIncomplete) {
                fuzz::check(stored[i] == original[i], "writing the view back changed a unit");
            }
        }
    }

    // Arbitrary words written: every Vantle word gets the masked half or stays the marker.
    const std::vector<std::uint8_t> given = korva_vantle_test::Bytes(memoryWords);
    std::vector<std::uint8_t> words(given.begin() + lead, given.end());
    CodeTranslationErrors writeErrors;
    view.TranslateCodeAccess(false, start, length, words.data(), incomplete, TargetAddress(),
                             &writeErrors);
    fuzz::check(writeErrors.size() <= memoryWords.size(), "more write errors than words");
    for (std::uint32_t offset = skip; offset + 4 <= length; offset += 4) {
        const std::uint64_t address = kVantleFuzzBase + lead + offset;
        const std::uint32_t word = VantleFuzzWord(words.data() + offset);
        if (memory.InRegion(address)) {
            fuzz::check((word & kMaskedHalf) == kMaskedHalf || word == kExtendedMarker,
                        "an encoded Vantle word without its masked half");
        } else {
            fuzz::check(word == VantleFuzzWord(given.data() + lead + offset),
                        "a word outside Vantle code was encoded");
        }
    }
    return 0;
}
