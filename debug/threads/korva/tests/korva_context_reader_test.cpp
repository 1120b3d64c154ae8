// Saved Korva contexts in the memory of a model target: images of the run-time interface's
// layout for each core generation (every save-mask block, the extension area, the catch and
// floating-point blocks) and of the extended layout, laid out by offset from the layout tables,
// read into the image and its register groups, changed, written back and compared byte for
// byte with the image the tables give for the changed registers.

#include "debug/threads/korva/korva_context_reader.h"

#include "debug/callstack/korva/tests/korva_test_thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

using Group = KorvaContextReader::Group;
using xq_test::korva_target;

namespace {

constexpr std::uint64_t kContext = 0x10000;
constexpr std::uint64_t kExtension = 0x20000;
constexpr std::uint64_t kFp = 0x30000;

// Words of a memory image by byte address, stored little-endian.
struct image {
    std::map<std::uint64_t, std::uint32_t> words;

    void Put(std::uint64_t address, std::uint32_t word) { words[address] = word; }
    // count words from the address on: first, first + 1, ...
    void PutRun(std::uint64_t address, std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count; ++k) {
            Put(address + 4 * k, first + k);
        }
    }
    void Store(xq_test::model_comms& comms) const {
        for (const auto& [address, word] : words) {
            for (int b = 0; b < 4; ++b) {
                comms.memory[address + b] = static_cast<std::uint8_t>(word >> (8 * b));
            }
        }
    }
    // The bytes memory must hold for the image, every word compared.
    void ExpectIn(const xq_test::model_comms& comms) const {
        for (const auto& [address, word] : words) {
            std::uint32_t held = 0;
            for (int b = 0; b < 4; ++b) {
                const auto found = comms.memory.find(address + b);
                ASSERT_NE(found, comms.memory.end()) << std::hex << address + b;
                held |= std::uint32_t{found->second} << (8 * b);
            }
            EXPECT_EQ(held, word) << "at 0x" << std::hex << address;
        }
    }
};

// The registers a context holds, by their place in the layouts.
std::uint32_t D0(std::uint32_t i) {
    return 0xD0000000u + i;
}
std::uint32_t D1(std::uint32_t i) {
    return 0xD1000000u + i;
}
std::uint32_t A0(std::uint32_t i) {
    return 0xA0000000u + i;
}
std::uint32_t A1(std::uint32_t i) {
    return 0xA1000000u + i;
}

// The run-time interface's header at C: flags and mask, pc, D pairs 0 to 7, the four control
// words and the header's A pairs (five on the first generation, four otherwise). Pair 2's second
// word is the extension address when the mask has extension bits.
void PutHeader(image& memory, std::uint64_t c, std::uint32_t flags, std::uint32_t mask,
               std::uint32_t pc, bool firstGeneration, std::uint64_t extension) {
    memory.Put(c + 0, flags | mask << 16);
    memory.Put(c + 4, pc);
    for (std::uint32_t i = 0; i < 8; ++i) {
        memory.Put(c + 8 + 8 * i, D0(i));
        memory.Put(c + 12 + 8 * i, D1(i));
    }
    memory.Put(c + 72, 0xC0000003); // TXRPT
    memory.Put(c + 76, 0xC000000B); // TXBPOBITS
    memory.Put(c + 80, 0xC0000001); // TXMODE
    memory.Put(c + 84, 0xC000001C); // TXDIVTIME
    const std::uint32_t pairs = firstGeneration ? 5 : 4;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        memory.Put(c + 88 + 8 * i, A0(i));
        memory.Put(c + 92 + 8 * i, A1(i));
    }
    if ((mask & 0x1F00) != 0) {
        memory.Put(c + 108, static_cast<std::uint32_t>(extension));
    }
}

// The first generation's 56-byte DSP block.
void PutSmallDspBlock(image& memory, std::uint64_t at) {
    const std::uint32_t words[] = {0xAC000000, 0xAC000010, 0xAC000001, 0xAC000011, 0x9A000008,
                                   0x9A000010, 0x91000001, 0x91000005, 0x91000002, 0x91000006,
                                   0x91000003, 0x91000007, 0xCC00000C, 0x5A5A5A5A};
    for (std::uint32_t k = 0; k < 14; ++k) {
        memory.Put(at + 4 * k, words[k]);
    }
}

void PutExtended(image& memory, std::uint64_t b, std::uint32_t status) {
    const std::uint32_t words[] = {A0(0), A1(0), A0(1),      A1(1),      D0(0),  D1(0),
                                   D0(4), D1(4), 0xC0000001, 0xC0000003, status, 0x80005000};
    for (std::uint32_t k = 0; k < 12; ++k) {
        memory.Put(b + 4 * k, words[k]);
    }
}

void PutExtendedBlock(image& memory, std::uint64_t at) {
    memory.Put(at, 0x0BAD0000);
    memory.Put(at + 4, 0x0BAD0001);
    std::uint64_t w = at + 8;
    for (std::uint32_t pair : {1u, 2u, 3u, 5u, 6u, 7u}) {
        memory.Put(w, D0(pair));
        memory.Put(w + 4, D1(pair));
        w += 8;
    }
    for (std::uint32_t pair : {2u, 3u}) {
        memory.Put(w, A0(pair));
        memory.Put(w + 4, A1(pair));
        w += 8;
    }
}

class KorvaContextReaderTest : public ::testing::Test {
protected:
    std::uint32_t Control(const KorvaContextReader& reader, std::uint32_t reg) {
        EXPECT_TRUE(reader.Valid(Group::kControl, reg)) << reg;
        return reader.Value(Group::kControl, reg);
    }
};

// ---- The run-time interface's layout. ----

TEST_F(KorvaContextReaderTest, AFirstGenerationContextWithEveryBlockReadsWhole) {
    korva_target target(0x1000);
    image memory;
    const std::uint32_t mask = 0x1F00 | 0x4000 | 0x10;
    PutHeader(memory, kContext, 0x0013, mask, 0x80004000, true, kExtension);
    // The extension area: A pair 2, D pairs 8 to 15, A pairs 5 to 7, the loop registers, the
    // DSP block; then the catch block.
    memory.Put(kExtension + 0, A0(2));
    memory.Put(kExtension + 4, A1(2));
    for (std::uint32_t i = 0; i < 8; ++i) {
        memory.Put(kExtension + 8 + 8 * i, D0(8 + i));
        memory.Put(kExtension + 12 + 8 * i, D1(8 + i));
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        memory.Put(kExtension + 72 + 8 * i, A0(5 + i));
        memory.Put(kExtension + 76 + 8 * i, A1(5 + i));
    }
    const std::uint32_t loops[] = {0x10000005, 0x10000008, 0x10000006,
                                   0x10000009, 0x10000007, 0x1000000A};
    for (std::uint32_t k = 0; k < 6; ++k) {
        memory.Put(kExtension + 96 + 4 * k, loops[k]);
    }
    PutSmallDspBlock(memory, kExtension + 120);
    memory.PutRun(kExtension + 176, 0xCA000000u, 4);
    // The floating-point context with its upper eight registers; state bits 0 to 5 and 8 to 13.
    memory.Put(kFp + 0, 0x10000);
    memory.Put(kFp + 4, 0x2A15);
    memory.PutRun(kFp + 8, 0xF0000000u, 16);
    memory.Store(*target.comms);

    KorvaContextReader reader(target.thread);
    EXPECT_EQ(reader.layoutKind(), 1u);
    EXPECT_TRUE(reader.UsesFirstGenerationDspLayout());
    EXPECT_EQ(reader.GetHeaderSize(), 128u);
    ASSERT_TRUE(reader.Read(kContext, kFp));
    EXPECT_EQ(reader.savedPc(), 0x80004000u);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_TRUE(reader.DataPairValid(i)) << i;
        EXPECT_EQ(reader.D0(i), D0(i));
        EXPECT_EQ(reader.D1(i), D1(i));
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(reader.AddressPairValid(i)) << i;
        EXPECT_EQ(reader.A0(i), A0(i));
        EXPECT_EQ(reader.A1(i), A1(i));
    }
    EXPECT_FALSE(reader.DataPairValid(16));
    EXPECT_FALSE(reader.AddressPairValid(8));
    // TXSTATUS: flag bits 0 to 4, mask bits 2 to 6 at 18 to 22.
    EXPECT_EQ(Control(reader, 2), 0x00100013u);
    EXPECT_EQ(Control(reader, 3), 0xC0000003u);
    EXPECT_EQ(Control(reader, 11), 0xC000000Bu);
    EXPECT_EQ(Control(reader, 1), 0xC0000001u);
    EXPECT_EQ(Control(reader, 28), 0xC000001Cu);
    EXPECT_EQ(Control(reader, 5), 0x10000005u);
    EXPECT_EQ(Control(reader, 8), 0x10000008u);
    EXPECT_EQ(Control(reader, 6), 0x10000006u);
    EXPECT_EQ(Control(reader, 9), 0x10000009u);
    EXPECT_EQ(Control(reader, 7), 0x10000007u);
    EXPECT_EQ(Control(reader, 10), 0x1000000Au);
    EXPECT_EQ(Control(reader, 12), 0xCC00000Cu);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(Control(reader, 16 + k), 0xCA000000u + k);
    }
    EXPECT_EQ(Control(reader, 20), 0x002A0015u);
    EXPECT_FALSE(reader.Valid(Group::kControl, 15));
    // The DSP block: halves 0 and 1 of both units, PR0.0, PR1.0, PI0.1 to PI1.3.
    const std::map<std::uint32_t, std::uint32_t> halves{
        {0, 0xAC000000}, {16, 0xAC000010}, {1, 0xAC000001}, {17, 0xAC000011}};
    for (const auto& [word, value] : halves) {
        EXPECT_TRUE(reader.Valid(Group::kAccumulatorHalves, word)) << word;
        EXPECT_EQ(reader.Value(Group::kAccumulatorHalves, word), value) << word;
    }
    const std::map<std::uint32_t, std::uint32_t> pointers{
        {8, 0x9A000008}, {16, 0x9A000010}, {1, 0x91000001}, {5, 0x91000005},
        {2, 0x91000002}, {6, 0x91000006},  {3, 0x91000003}, {7, 0x91000007}};
    for (const auto& [word, value] : pointers) {
        EXPECT_TRUE(reader.Valid(Group::kPointer, word)) << word;
        EXPECT_EQ(reader.Value(Group::kPointer, word), value) << word;
    }
    EXPECT_FALSE(reader.Valid(Group::kPointer, 0));
    EXPECT_FALSE(reader.Valid(Group::kPointer, 9));
    for (std::uint32_t k = 0; k < 16; ++k) {
        EXPECT_TRUE(reader.Valid(Group::kFx, k)) << k;
        EXPECT_EQ(reader.Value(Group::kFx, k), 0xF0000000u + k);
    }

    // Export: only valid entries, the pc and a zero PCX always.
    std::vector<std::uint32_t> core(KorvaContextReader::kCoreWords, 0xEEEEEEEE);
    reader.ExportGroup(Group::kCore, core.data());
    EXPECT_EQ(core[0], D0(0));
    EXPECT_EQ(core[32 + 15], D1(15));
    EXPECT_EQ(core[16], 0xEEEEEEEEu);
    EXPECT_EQ(core[64 + 7], A0(7));
    EXPECT_EQ(core[80 + 7], A1(7));
    EXPECT_EQ(core[64 + 8], 0xEEEEEEEEu);
    EXPECT_EQ(core[96], 0x80004000u);
    EXPECT_EQ(core[97], 0u);
    std::vector<std::uint32_t> pointerWords(KorvaContextReader::kPointerWords, 0xEEEEEEEE);
    reader.ExportGroup(Group::kPointer, pointerWords.data());
    EXPECT_EQ(pointerWords[1], 0x91000001u);
    EXPECT_EQ(pointerWords[5], 0x91000005u);
    EXPECT_EQ(pointerWords[8], 0x9A000008u);
    EXPECT_EQ(pointerWords[16], 0x9A000010u);
    EXPECT_EQ(pointerWords[0], 0xEEEEEEEEu);
    EXPECT_EQ(pointerWords[9], 0xEEEEEEEEu);
}

TEST_F(KorvaContextReaderTest, ASecondGenerationHeaderHoldsFourAddressPairsAndTheExtensionFour) {
    korva_target target(0x1100);
    image memory;
    PutHeader(memory, kContext, 0, 0x0200, 0x80000100, false, kExtension);
    for (std::uint32_t i = 0; i < 4; ++i) {
        memory.Put(kExtension + 8 * i, A0(4 + i));
        memory.Put(kExtension + 4 + 8 * i, A1(4 + i));
    }
    // What a first-generation header would hold as A pair 4 is beyond this one.
    memory.Put(kContext + 120, 0xBADBAD00);
    memory.Store(*target.comms);
    KorvaContextReader reader(target.thread);
    EXPECT_EQ(reader.layoutKind(), 2u);
    EXPECT_EQ(reader.GetHeaderSize(), 120u);
    ASSERT_TRUE(reader.Read(kContext, 0));
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(reader.AddressPairValid(i)) << i;
        EXPECT_EQ(reader.A0(i), i == 2 ? A0(2) : A0(i)) << i;
    }
    // Without bit 12, pair 2's second word is the extension address itself.
    EXPECT_EQ(reader.A1(2), kExtension);
    EXPECT_EQ(reader.A1(4), A1(4));
    EXPECT_FALSE(reader.DataPairValid(8));
    EXPECT_FALSE(reader.Valid(Group::kControl, 5));
}

TEST_F(KorvaContextReaderTest, ALaterCoresDspBlockFillsTheDspRamRegisters) {
    for (const std::uint32_t type : {0x1200u, 0x1210u, 0x1211u, 0x1220u, 0x1221u, 0x1222u, 0x1298u,
                                     0x1299u, 0x1300u, 0x4000u}) {
        korva_target target(type);
        image memory;
        PutHeader(memory, kContext, 0, 0x0800 | 0x4000, 0x80000200, false, kExtension);
        memory.PutRun(kExtension, 0xD5000000u, 54);
        memory.PutRun(kExtension + 216, 0xCA7C0000u, 4);
        memory.Store(*target.comms);
        KorvaContextReader reader(target.thread);
        EXPECT_EQ(reader.layoutKind(), type < 0x1300 ? 4u : 0u) << std::hex << type;
        EXPECT_FALSE(reader.UsesFirstGenerationDspLayout());
        ASSERT_TRUE(reader.Read(kContext, 0)) << std::hex << type;
        // Words 0 to 3: half 1 of units 0 and 1, then half 0 of both.
        EXPECT_EQ(reader.Value(Group::kAccumulatorHalves, 1), 0xD5000000u);
        EXPECT_EQ(reader.Value(Group::kAccumulatorHalves, 17), 0xD5000001u);
        EXPECT_EQ(reader.Value(Group::kAccumulatorHalves, 0), 0xD5000002u);
        EXPECT_EQ(reader.Value(Group::kAccumulatorHalves, 16), 0xD5000003u);
        // Each 16-byte group: unit 0 index 0, unit 1 index 0, unit 0 index 1, unit 1 index 1;
        // groups (A, R), (A, W), (B, R), (B, W). The place of (u, b, d, i) is 8b + 2d + i + 4u.
        const std::uint32_t places[16] = {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15};
        for (std::uint32_t set = 0; set < 2; ++set) {
            for (std::uint32_t k = 0; k < 16; ++k) {
                const std::uint32_t word = 16 * set + places[k];
                EXPECT_TRUE(reader.Valid(Group::kDspRam, word));
                EXPECT_EQ(reader.Value(Group::kDspRam, word), 0xD5000004u + 16 * set + k)
                    << set << "/" << k;
            }
        }
        // D0AR.0, D0AR.1, D1AR.0 and D0BW.0 by name.
        EXPECT_EQ(reader.Value(Group::kDspRam, 0), 0xD5000004u);
        EXPECT_EQ(reader.Value(Group::kDspRam, 1), 0xD5000006u);
        EXPECT_EQ(reader.Value(Group::kDspRam, 4), 0xD5000005u);
        EXPECT_EQ(reader.Value(Group::kDspRam, 10), 0xD5000010u);
        for (std::uint32_t k = 0; k < 16; ++k) {
            EXPECT_EQ(reader.Value(Group::kDspRam, 32 + k), 0xD5000024u + k);
        }
        EXPECT_EQ(Control(reader, 12), 0xD5000034u);
        EXPECT_EQ(Control(reader, 15), 0xD5000035u);
        // The catch block follows the 216 bytes.
        EXPECT_EQ(Control(reader, 16), 0xCA7C0000u);
    }
}

TEST_F(KorvaContextReaderTest, TheEdgesOfTheRunTimeLayout) {
    // Mask 0: the header alone.
    {
        korva_target target(0x1200);
        image memory;
        PutHeader(memory, kContext, 0x8001, 0, 0x80000300, false, 0);
        memory.Store(*target.comms);
        KorvaContextReader reader(target.thread);
        ASSERT_TRUE(reader.Read(kContext, kFp));
        EXPECT_EQ(Control(reader, 2), 0x7C0001u);
        for (std::uint32_t i = 0; i < 8; ++i) {
            EXPECT_TRUE(reader.DataPairValid(i));
            EXPECT_EQ(reader.AddressPairValid(i), i < 4) << i;
        }
        EXPECT_FALSE(reader.DataPairValid(8));
        for (std::uint32_t reg = 0; reg < KorvaContextReader::kControlWords; ++reg) {
            const bool expected = reg == 1 || reg == 2 || reg == 3 || reg == 11 || reg == 28;
            EXPECT_EQ(reader.Valid(Group::kControl, reg), expected) << reg;
        }
        EXPECT_FALSE(reader.Valid(Group::kFx, 0));
    }
    // Mask 0x1000 with the extension area unreadable: false, A pair 2 not valid.
    {
        korva_target target(0x1200);
        image memory;
        PutHeader(memory, kContext, 0, 0x1000, 0x80000300, false, kExtension);
        memory.Store(*target.comms);
        KorvaContextReader reader(target.thread);
        EXPECT_FALSE(reader.Read(kContext, 0));
        EXPECT_FALSE(reader.AddressPairValid(2));
        EXPECT_TRUE(reader.AddressPairValid(1));
    }
    // Mask 0x4000 alone: the catch block right after the header.
    {
        korva_target target(0x1000);
        image memory;
        PutHeader(memory, kContext, 0, 0x4000, 0x80000300, true, 0);
        memory.PutRun(kContext + 128, 0xCA000010u, 4);
        memory.Store(*target.comms);
        KorvaContextReader reader(target.thread);
        ASSERT_TRUE(reader.Read(kContext, 0));
        for (std::uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(Control(reader, 16 + k), 0xCA000010u + k);
        }
    }
    // A floating-point context without its upper half, and none at address 0.
    {
        korva_target target(0x1200);
        image memory;
        PutHeader(memory, kContext, 0, 0x10, 0x80000300, false, 0);
        memory.Put(kFp, 0);
        memory.Put(kFp + 4, 0x3F3F);
        memory.PutRun(kFp + 8, 0xF0000000u, 8);
        memory.Store(*target.comms);
        KorvaContextReader reader(target.thread);
        ASSERT_TRUE(reader.Read(kContext, kFp));
        for (std::uint32_t k = 0; k < 16; ++k) {
            EXPECT_EQ(reader.Valid(Group::kFx, k), k < 8) << k;
        }
        EXPECT_EQ(Control(reader, 20), 0x3F003Fu);
        KorvaContextReader none(target.thread);
        ASSERT_TRUE(none.Read(kContext, 0));
        for (std::uint32_t k = 0; k < 16; ++k) {
            EXPECT_FALSE(none.Valid(Group::kFx, k)) << k;
        }
        EXPECT_FALSE(none.Valid(Group::kControl, 20));
    }
    // A header that cannot be read: false, nothing valid, and the core export is the pc alone.
    {
        korva_target target(0x1200);
        KorvaContextReader reader(target.thread);
        EXPECT_FALSE(reader.Read(kContext, 0));
        EXPECT_FALSE(reader.DataPairValid(0));
        std::vector<std::uint32_t> core(KorvaContextReader::kCoreWords, 0x77777777);
        reader.ExportGroup(Group::kCore, core.data());
        EXPECT_EQ(core[0], 0x77777777u);
        EXPECT_EQ(core[96], 0u);
        EXPECT_EQ(core[97], 0u);
    }
}

TEST_F(KorvaContextReaderTest, AChangedFirstGenerationContextIsWrittenBackInItsLayout) {
    korva_target target(0x1000);
    image memory;
    const std::uint32_t mask = 0x0F00 | 0x4000 | 0x10;
    PutHeader(memory, kContext, 0x0005, mask, 0x80004000, true, kExtension);
    for (std::uint32_t i = 0; i < 8; ++i) {
        memory.Put(kExtension + 8 * i, D0(8 + i));
        memory.Put(kExtension + 4 + 8 * i, D1(8 + i));
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        memory.Put(kExtension + 64 + 8 * i, A0(5 + i));
        memory.Put(kExtension + 68 + 8 * i, A1(5 + i));
    }
    memory.PutRun(kExtension + 88, 0x10000000u, 6);
    PutSmallDspBlock(memory, kExtension + 112);
    memory.PutRun(kExtension + 168, 0xCA000000u, 4);
    memory.Put(kFp, 0x10000);
    memory.Put(kFp + 4, 0x0101);
    memory.PutRun(kFp + 8, 0xF0000000u, 16);
    memory.Store(*target.comms);

    KorvaContextReader reader(target.thread);
    ASSERT_TRUE(reader.Read(kContext, kFp));
    // Every register of every group changed.
    const auto changed = [&](Group group, std::uint32_t words) {
        std::vector<std::uint32_t> values(words);
        for (std::uint32_t k = 0; k < words; ++k) {
            values[k] = 0x60000000u + (static_cast<std::uint32_t>(group) << 16) + k;
        }
        reader.ImportGroup(group, values.data());
    };
    changed(Group::kCore, KorvaContextReader::kCoreWords);
    changed(Group::kControl, KorvaContextReader::kControlWords);
    changed(Group::kAccumulatorHalves, KorvaContextReader::kAccumulatorWords);
    changed(Group::kPointer, KorvaContextReader::kPointerWords);
    changed(Group::kFx, KorvaContextReader::kFxWords);
    ASSERT_TRUE(reader.Write(kContext, kFp));

    // What the tables place where, with the changed values.
    const auto core = [](std::uint32_t k) { return 0x60000000u + k; };
    const auto control = [](std::uint32_t k) { return 0x60010000u + k; };
    const auto half = [](std::uint32_t k) { return 0x60020000u + k; };
    const auto pointer = [](std::uint32_t k) { return 0x60030000u + k; };
    const auto fx = [](std::uint32_t k) { return 0x60050000u + k; };
    image expected;
    // The header: flags and mask as memory held them, the pc, D pairs 0 to 7, the control words,
    // A pairs 0, 1, 3 and 4, and pair 2's slot as it was (its second word the extension address).
    expected.Put(kContext, 0x0005 | mask << 16);
    expected.Put(kContext + 4, core(96));
    for (std::uint32_t i = 0; i < 8; ++i) {
        expected.Put(kContext + 8 + 8 * i, core(i));
        expected.Put(kContext + 12 + 8 * i, core(32 + i));
    }
    expected.Put(kContext + 72, control(3));
    expected.Put(kContext + 76, control(11));
    expected.Put(kContext + 80, control(1));
    expected.Put(kContext + 84, control(28));
    for (std::uint32_t i : {0u, 1u, 3u, 4u}) {
        expected.Put(kContext + 88 + 8 * i, core(64 + i));
        expected.Put(kContext + 92 + 8 * i, core(80 + i));
    }
    expected.Put(kContext + 104, A0(2));
    expected.Put(kContext + 108, static_cast<std::uint32_t>(kExtension));
    for (std::uint32_t i = 0; i < 8; ++i) {
        expected.Put(kExtension + 8 * i, core(8 + i));
        expected.Put(kExtension + 4 + 8 * i, core(40 + i));
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        expected.Put(kExtension + 64 + 8 * i, core(64 + 5 + i));
        expected.Put(kExtension + 68 + 8 * i, core(80 + 5 + i));
    }
    const std::uint32_t loops[] = {5, 8, 6, 9, 7, 10};
    for (std::uint32_t k = 0; k < 6; ++k) {
        expected.Put(kExtension + 88 + 4 * k, control(loops[k]));
    }
    const std::uint32_t dsp[] = {half(0),     half(16),   half(1),     half(17),   pointer(8),
                                 pointer(16), pointer(1), pointer(5),  pointer(2), pointer(6),
                                 pointer(3),  pointer(7), control(12), 0x5A5A5A5A};
    for (std::uint32_t k = 0; k < 14; ++k) {
        expected.Put(kExtension + 112 + 4 * k, dsp[k]);
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
        expected.Put(kExtension + 168 + 4 * k, control(16 + k));
    }
    expected.Put(kFp, 0x10000);
    expected.Put(kFp + 4, 0x0101);
    for (std::uint32_t k = 0; k < 16; ++k) {
        expected.Put(kFp + 8 + 4 * k, fx(k));
    }
    expected.ExpectIn(*target.comms);

    // Read again, the context gives the changed registers back.
    KorvaContextReader again(target.thread);
    ASSERT_TRUE(again.Read(kContext, kFp));
    EXPECT_EQ(again.savedPc(), core(96));
    EXPECT_EQ(again.D1(15), core(47));
    EXPECT_EQ(again.Value(Group::kFx, 15), fx(15));
    EXPECT_EQ(again.Value(Group::kControl, 10), control(10));
}

TEST_F(KorvaContextReaderTest, ALaterCoresDspRamRegistersAreWrittenToTheirGroups) {
    korva_target target(0x1299);
    image memory;
    PutHeader(memory, kContext, 0, 0x0800, 0x80000200, false, kExtension);
    memory.PutRun(kExtension, 0xD5000000u, 54);
    memory.Store(*target.comms);
    KorvaContextReader reader(target.thread);
    ASSERT_TRUE(reader.Read(kContext, 0));
    std::vector<std::uint32_t> ram(KorvaContextReader::kDspRamWords);
    for (std::uint32_t k = 0; k < ram.size(); ++k) {
        ram[k] = 0x70000000u + k;
    }
    reader.ImportGroup(Group::kDspRam, ram.data());
    ASSERT_TRUE(reader.Write(kContext, 0));
    image expected;
    const std::uint32_t places[16] = {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15};
    for (std::uint32_t set = 0; set < 2; ++set) {
        for (std::uint32_t k = 0; k < 16; ++k) {
            expected.Put(kExtension + 16 + 64 * set + 4 * k, 0x70000000u + 16 * set + places[k]);
        }
    }
    expected.PutRun(kExtension + 144, 0x70000020u, 16);
    // The accumulator halves and the two control words unchanged.
    for (std::uint32_t k : {0u, 1u, 2u, 3u, 52u, 53u}) {
        expected.Put(kExtension + 4 * k, 0xD5000000u + k);
    }
    expected.ExpectIn(*target.comms);
}

TEST_F(KorvaContextReaderTest, AWriteStoresNoBlockThatTheReadDidNotRead) {
    korva_target target(0x1000);
    image memory;
    PutHeader(memory, kContext, 0, 0x0100 | 0x4000 | 0x10, 0x80000300, true, kExtension);
    memory.Store(*target.comms);
    // D pairs 8 to 15, the catch block and the floating-point context cannot be read yet.
    KorvaContextReader reader(target.thread);
    ASSERT_TRUE(reader.Read(kContext, kFp));
    EXPECT_FALSE(reader.DataPairValid(8));
    EXPECT_FALSE(reader.Valid(Group::kControl, 16));
    EXPECT_FALSE(reader.Valid(Group::kFx, 0));
    // Now they are there: what memory holds must stay.
    image later;
    later.PutRun(kExtension, 0x11110000u, 16);
    later.PutRun(kExtension + 64, 0x22220000u, 4);
    later.Put(kFp, 0x10000);
    later.Put(kFp + 4, 0);
    later.PutRun(kFp + 8, 0x33330000u, 16);
    later.Store(*target.comms);
    ASSERT_TRUE(reader.Write(kContext, kFp));
    later.ExpectIn(*target.comms);
    memory.ExpectIn(*target.comms);

    // So too in the extended layout: a catch block and a register block stored only after the
    // read stay as they are.
    korva_target extended(0x1300);
    extended.thread.extendedLayout = true;
    image extendedHeader;
    PutExtended(extendedHeader, kContext, 0x00400000);
    extendedHeader.Store(*extended.comms);
    KorvaContextReader partial(extended.thread);
    ASSERT_TRUE(partial.Read(kContext, 0));
    image extendedLater;
    extendedLater.PutRun(kContext + 48, 0x44440000u, 4);
    PutExtendedBlock(extendedLater, kContext + 64);
    extendedLater.Store(*extended.comms);
    ASSERT_TRUE(partial.Write(kContext, 0));
    extendedLater.ExpectIn(*extended.comms);
    extendedHeader.ExpectIn(*extended.comms);

    // A header that could not be read is not written when it can be later.
    korva_target second(0x1200);
    KorvaContextReader unread(second.thread);
    ASSERT_FALSE(unread.Read(kContext, 0));
    image header;
    PutHeader(header, kContext, 0, 0, 0x80000300, false, 0);
    header.Store(*second.comms);
    unread.Write(kContext, 0);
    header.ExpectIn(*second.comms);
}

// ---- The extended layout. ----

TEST_F(KorvaContextReaderTest, AnExtendedContextSkipsWhatItsStatusAnnounces) {
    const struct {
        std::uint32_t status;
        std::uint64_t block;
        bool catches;
    } cases[] = {
        {0x00000000, kContext + 48, false},
        {0x00400000, kContext + 64, true},
        {0x06000000, kContext + 48 + 24, false},
        {0x0E400000, kContext + 64 + 56, true},
    };
    for (const auto& c : cases) {
        korva_target target(0x1300);
        target.thread.extendedLayout = true;
        image memory;
        PutExtended(memory, kContext, c.status);
        if (c.catches) {
            memory.PutRun(kContext + 48, 0xCA000000u, 4);
        }
        PutExtendedBlock(memory, c.block);
        memory.Store(*target.comms);
        KorvaContextReader reader(target.thread);
        EXPECT_TRUE(reader.extended());
        ASSERT_TRUE(reader.Read(kContext, kFp)) << std::hex << c.status;
        EXPECT_EQ(reader.savedPc(), 0x80005000u);
        for (std::uint32_t pair = 0; pair < 8; ++pair) {
            EXPECT_TRUE(reader.DataPairValid(pair)) << pair;
            EXPECT_EQ(reader.D0(pair), D0(pair)) << pair;
            EXPECT_EQ(reader.D1(pair), D1(pair)) << pair;
            EXPECT_EQ(reader.AddressPairValid(pair), pair < 4) << pair;
        }
        EXPECT_EQ(reader.A1(3), A1(3));
        EXPECT_EQ(Control(reader, 1), 0xC0000001u);
        EXPECT_EQ(Control(reader, 3), 0xC0000003u);
        EXPECT_EQ(Control(reader, 2), c.status);
        EXPECT_EQ(reader.Valid(Group::kControl, 16), c.catches);
        if (c.catches) {
            EXPECT_EQ(reader.Value(Group::kControl, 19), 0xCA000003u);
        }
    }
    // Only the header decides: without the block, true with the header's registers.
    korva_target target(0x1300);
    target.thread.extendedLayout = true;
    image memory;
    PutExtended(memory, kContext, 0);
    memory.Store(*target.comms);
    KorvaContextReader reader(target.thread);
    ASSERT_TRUE(reader.Read(kContext, 0));
    EXPECT_TRUE(reader.DataPairValid(4));
    EXPECT_FALSE(reader.DataPairValid(1));
    EXPECT_FALSE(KorvaContextReader(target.thread).Read(kContext + 0x100000, 0));
}

TEST_F(KorvaContextReaderTest, AnExtendedWriteKeepsTheStatusBitsThatShapeTheLayout) {
    korva_target target(0x1300);
    target.thread.extendedLayout = true;
    image memory;
    const std::uint32_t status = 0x02400000 | 0x123;
    PutExtended(memory, kContext, status);
    memory.PutRun(kContext + 48, 0xCA000000u, 4);
    PutExtendedBlock(memory, kContext + 64 + 8);
    memory.Store(*target.comms);
    KorvaContextReader reader(target.thread);
    ASSERT_TRUE(reader.Read(kContext, 0));
    std::vector<std::uint32_t> core(KorvaContextReader::kCoreWords);
    std::vector<std::uint32_t> control(KorvaContextReader::kControlWords);
    for (std::uint32_t k = 0; k < core.size(); ++k) {
        core[k] = 0x60000000u + k;
    }
    for (std::uint32_t k = 0; k < control.size(); ++k) {
        control[k] = 0x61000000u + k;
    }
    // An image whose status clears bit 22 and sets bits 25 to 27.
    control[2] = 0x0C000456;
    reader.ImportGroup(Group::kCore, core.data());
    reader.ImportGroup(Group::kControl, control.data());
    ASSERT_TRUE(reader.Write(kContext, 0));
    image expected;
    const std::uint32_t header[] = {core[64], core[80], core[65], core[81], core[0], core[32],
                                    core[4], core[36], control[1], control[3],
                                    // Bits 22 and 25 to 27 from memory, the rest from the image.
                                    0x02400456, core[96]};
    for (std::uint32_t k = 0; k < 12; ++k) {
        expected.Put(kContext + 4 * k, header[k]);
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
        expected.Put(kContext + 48 + 4 * k, control[16 + k]);
    }
    const std::uint64_t block = kContext + 64 + 8;
    expected.Put(block, 0x0BAD0000);
    expected.Put(block + 4, 0x0BAD0001);
    std::uint64_t w = block + 8;
    for (std::uint32_t pair : {1u, 2u, 3u, 5u, 6u, 7u}) {
        expected.Put(w, core[pair]);
        expected.Put(w + 4, core[32 + pair]);
        w += 8;
    }
    for (std::uint32_t pair : {2u, 3u}) {
        expected.Put(w, core[64 + pair]);
        expected.Put(w + 4, core[80 + pair]);
        w += 8;
    }
    expected.ExpectIn(*target.comms);
    // Nothing is stored in the skipped words.
    EXPECT_EQ(target.comms->memory.count(kContext + 64), 0u);
}

} // namespace
