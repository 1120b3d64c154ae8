/*
 * Checks the layers that present target memory under another address or word layout. A translator
 * supplies the mapping, and a translated reader or reader-writer applies it and passes the access
 * on to a fake memory that records what reaches it. The tests therefore look at three things: the
 * bytes the caller gets, the results in the caller's own addresses, and the accesses made
 * underneath. The fake keeps its contents and its log until they are cleared, so tests that reuse
 * one clear the log between steps.
 */
#include "debug/memory/memory_translators.h"

#include "debug/tests/support/recording_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A physical memory whose bytes read as 0 until written.
class physical_memory : public xq_test::recording_memory {
public:
    physical_memory() { addressBytes = false; }
};

// What reached the memory, one line an access: its selector, range and access size.
std::vector<std::string> Calls(const physical_memory& memory) {
    std::vector<std::string> calls;
    for (const physical_memory::access& a : memory.accesses) {
        // Four hex numbers of up to 8 digits, three commas, a space and the terminator need 37
        // characters, so the text fits.
        char text[48];
        std::snprintf(text, sizeof text, "%x,%x,%x,%x ", a.selector[0], a.selector[1],
                      a.selector[2], a.selector[3]);
        calls.push_back(std::string(a.write ? "write " : "read ") + text +
                        physical_memory::Range(a.address, a.length) + " size " +
                        std::to_string(a.width));
    }
    return calls;
}

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Turns each result into "address+length:code", with the address in hex and the length in decimal.
// "102+1:4" is one byte at 0x102 with code 4, the code these tests see for a failing byte; 0 is
// success.
std::vector<std::string> Summary(const MemoryAccessResults& results) {
    std::vector<std::string> out;
    for (const MemoryAccessResult& r : results) {
        char text[48];
        std::snprintf(text, sizeof text, "%llx+%llu:%d",
                      static_cast<unsigned long long>(r.address.value),
                      static_cast<unsigned long long>(r.length), r.code);
        out.push_back(text);
    }
    return out;
}

// Copies in the host's byte order, as PutWord does, so a word stored by one reads back unchanged
// through the other. The tests that name single bytes expect the lowest byte first.
std::uint32_t Word(const std::uint8_t* bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    return word;
}

void PutWord(std::map<std::uint64_t, std::uint8_t>& memory, std::uint64_t at, std::uint32_t word) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    for (int i = 0; i < 4; ++i) {
        memory[at + i] = bytes[i];
    }
}

// Printed as "0,1,1,0" in the recorded calls. The Vantle translator acts on this selector but
// leaves an all-zero one alone.
const MemoryAccessDescriptor kCode{0, 1, 1, 0};

TEST(MemoryTranslator, TheBaseTranslatorReadsAndWritesThePlainMemory) {
    physical_memory memory;
    memory.hardFailures.insert(0x102);
    MemoryTranslator base;
    TranslatedMemoryReaderWriter view(base, memory);
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    // One bad byte does not spoil the access: the two bytes before it and the one after it succeed
    // and are reported apart from it.
    EXPECT_EQ(Summary(view.Write(kCode, At(0x100), 4, bytes, 0, 0, 4)),
              (std::vector<std::string>{"100+2:0", "102+1:4", "103+1:0"}));
    std::uint8_t back[4] = {};
    EXPECT_EQ(Summary(view.Read(kCode, At(0x100), 4, back, 0, 0, 4)),
              (std::vector<std::string>{"100+2:0", "102+1:4", "103+1:0"}));
    EXPECT_EQ(back[1], 2);
    // The failure splits the results, not the access: one call of four bytes goes down, with
    // selector and size unchanged.
    EXPECT_EQ(Calls(memory), (std::vector<std::string>{"write 0,1,1,0 100+4 size 4",
                                                       "read 0,1,1,0 100+4 size 4"}));
    EXPECT_EQ(TranslateAddress(base, At(0x08000009), kCode).value, 0x08000009u);
}

TEST(JovMemoryTranslator, ViewsMapToTheirMemoryAndRepackEachWord) {
    // The view spreads two fields of a word over its halves. With 12-bit fields, 0xABCDEF00 holds
    // ABC and DEF and reads as 0xABC0DEF0; with 8-bit fields AB and CD read as 0xAB00CD00. Writing
    // packs them together again, so in the 8-bit case EF is lost. The inner selector is printed in
    // hex: type 18 goes to space 0x11, which is 17, and its other three fields become 0.
    struct {
        std::uint32_t type;
        bool eightBit;
        const char* inner;
        std::uint32_t target;
        std::uint32_t view;
        // What writing the view word back leaves in the target word.
        std::uint32_t written;
    } cases[] = {
        {14, false, "8,0,0,0", 0xABCDEF00, 0xABC0DEF0, 0xABCDEF00},
        {15, true, "9,0,0,0", 0xABCDEF00, 0xAB00CD00, 0xABCD0000},
        {15, false, "9,0,0,0", 0xABCDEF00, 0xABC0DEF0, 0xABCDEF00},
        {18, false, "11,0,0,0", 0x12345600, 0x12304560, 0x12345600},
        {21, false, "14,0,0,0", 0xFFFFFF00, 0xFFF0FFF0, 0xFFFFFF00},
        {23, false, "16,0,0,0", 0x00000100, 0x00000010, 0x00000100},
        // Views of the same memory and other types pass as they are, selector and all.
        {16, false, "10,1,1,1", 0xABCDEF12, 0xABCDEF12, 0xABCDEF12},
        {0, true, "0,1,1,1", 0xABCDEF12, 0xABCDEF12, 0xABCDEF12},
    };
    for (const auto& c : cases) {
        physical_memory memory;
        JovMemoryTranslator jov(c.eightBit);
        TranslatedMemoryReaderWriter view(jov, memory);
        const MemoryAccessDescriptor selector{c.type, 1, 1, 1};
        PutWord(memory.written, 0x40, c.target);
        std::uint8_t bytes[4] = {};
        EXPECT_EQ(Summary(view.Read(selector, At(0x40), 4, bytes, 0, 0, 4)),
                  std::vector<std::string>{"40+4:0"});
        EXPECT_EQ(Word(bytes), c.view) << c.type;
        // Then the view word is written back.
        memory.written.clear();
        EXPECT_EQ(Summary(view.Write(selector, At(0x40), 4, bytes, 0, 0, 4)),
                  std::vector<std::string>{"40+4:0"});
        std::uint8_t written[4] = {memory.written[0x40], memory.written[0x41], memory.written[0x42],
                                   memory.written[0x43]};
        EXPECT_EQ(Word(written), c.written) << c.type;
        const std::string inner = std::string(c.inner) + " 40+4 size 4";
        EXPECT_EQ(Calls(memory), (std::vector<std::string>{"read " + inner, "write " + inner}))
            << c.type;
    }
}

TEST(JovMemoryTranslator, AWriteLosesTheBitsTheViewDoesNotHoldAndOnlyWholeWordsConvert) {
    physical_memory memory;
    JovMemoryTranslator jov(false);
    TranslatedMemoryReaderWriter view(jov, memory);
    const MemoryAccessDescriptor selector{14, 0, 0, 0};
    std::uint8_t data[4];
    // The fourth and the last hex digit, both F, have no place in the target word. The fields ABC
    // and DEF survive and give 0xABCDEF00.
    const std::uint32_t word = 0xABCFDEFF;
    std::memcpy(data, &word, 4);
    view.Write(selector, At(0), 4, data, 0, 0, 4);
    std::uint8_t written[4] = {memory.written[0], memory.written[1], memory.written[2],
                               memory.written[3]};
    EXPECT_EQ(Word(written), 0xABCDEF00u);
    // The caller's data is left as it was.
    EXPECT_EQ(Word(data), word);

    PutWord(memory.written, 0x10, 0xABCDEF00);
    PutWord(memory.written, 0x14, 0x11223344);
    std::uint8_t bytes[6] = {};
    // Six bytes are one whole word and a half. The first four are converted, while the last two
    // arrive as stored, 0x44 and 0x33 from 0x11223344.
    view.Read(selector, At(0x10), 6, bytes, 0, 0, 4);
    EXPECT_EQ(Word(bytes), 0xABC0DEF0u);
    EXPECT_EQ(bytes[4], 0x44);
    EXPECT_EQ(bytes[5], 0x33);
}

TEST(VantleRegions, KindsTranslationsAndBoundaries) {
    // Kind 2 is an 8 MiB window, kind 1 a 1 MiB window and kind 0 neither. For kind 2 the low 23
    // bits are halved: 0x087FFFFC becomes 0x08000000 + 0x3FFFFE. For the others the low 21 bits
    // are halved: 0x08F00040 is 0x08E00000 + 0x100040, which gives 0x08E80020. The function
    // computes this for kind 0 too; it is the translator that leaves such addresses alone.
    const struct {
        std::uint32_t address;
        int kind;
        std::uint32_t translated;
    } addresses[] = {
        {0x07FFFFFC, 0, 0x07EFFFFE},
        {0x08000100, 2, 0x08000080},
        {0x087FFFFC, 2, 0x083FFFFE},
        {0x08800000, 0, 0x08800000},
        {0x08F00040, 1, 0x08E80020},
        {0x08FFFFF8, 1, 0x08EFFFFC},
        {0x82000010, 0, 0x82000008},
        // No window, though bit 23 is clear: the 1 MiB rule.
        {0x82600010, 0, 0x82600008},
        {0x88000010, 2, 0x88000008},
    };
    for (const auto& a : addresses) {
        EXPECT_EQ(VantleRegionKind(a.address), a.kind) << std::hex << a.address;
        EXPECT_EQ(TranslateVantleAddress(a.address), a.translated) << std::hex << a.address;
    }
    // The boundary is the first address of the next class inside the range, and 0 means that there
    // is none. From 0x08FFFFC0, 0x100 bytes cross 0x09000000, but 0x40 bytes end just before it.
    // An empty range has no boundary.
    const struct {
        std::uint32_t address;
        std::uint64_t length;
        std::uint32_t boundary;
    } ranges[] = {
        {0x08FFFFC0, 0x100, 0x09000000}, {0x087FFF80, 0x100, 0x08800000},
        {0x07FFFFC0, 0x100, 0x08000000}, {0x08000000, 0x100, 0},
        {0x08FFFFC0, 0x40, 0},           {0x08FFFFC0, 0, 0},
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(FindVantleBoundary(r.address, r.length), r.boundary) << std::hex << r.address;
    }
}

TEST(VantleMemoryTranslator, ViewAddressesMapToTheirHalfwords) {
    VantleMemoryTranslator vantle;
    // Four view bytes stand for two bytes of memory, so 0x08000008 is view word 2 and its halfword
    // lies at 0x08000004. Offsets 2 and 3 of a view word are filler and map on to the next
    // halfword.
    struct {
        std::uint64_t view;
        MemoryAccessDescriptor selector;
        std::uint64_t physical;
    } cases[] = {
        {0x08000008, kCode, 0x08000004},
        {0x08900008, kCode, 0x08880004},
        {0x08000000, {2, 1, 1, 0}, 0x08000000},
        // Inside a view word: the high byte of its halfword, or the next view word.
        {0x08000005, kCode, 0x08000003},
        {0x08000006, kCode, 0x08000004},
        {0x08000007, kCode, 0x08000004},
        // Not translated: another space, a data access, below the windows, or the hole.
        {0x08000008, {1, 1, 1, 0}, 0x08000008},
        {0x08000008, {0, 0, 0, 0}, 0x08000008},
        {0x07FFFFF0, kCode, 0x07FFFFF0},
        {0x82000010, kCode, 0x82000010},
        {0x83FFFFF0, kCode, 0x83FFFFF0},
        // Bit 23 set without bit 20 is no window either.
        {0x08800010, kCode, 0x08800010},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranslateAddress(vantle, At(c.view), c.selector).value, c.physical)
            << std::hex << c.view;
    }
}

TEST(VantleMemoryTranslator, ReadsAndWritesHalfwordsAsViewWords) {
    physical_memory memory;
    memory.written = {{0x08000000, 0x34}, {0x08000001, 0x12}, {0x08000002, 0x78},
                      {0x08000003, 0x56}, {0x08000004, 0xBC}, {0x08000005, 0x9A}};
    VantleMemoryTranslator vantle;
    TranslatedMemoryReaderWriter view(vantle, memory);
    // A view word is its halfword followed by two 0xFF bytes, so eight view bytes need four bytes
    // of memory. The inner access uses size 2 and a selector whose second field is cleared. The
    // read of a single filler byte still makes an inner call, of length 0, and gives no result.
    struct {
        std::uint64_t address;
        std::size_t length;
        const char* inner;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> results;
    } cases[] = {
        {0x08000000,
         8,
         "read 0,0,1,0 8000000+4 size 2",
         {0x34, 0x12, 0xFF, 0xFF, 0x78, 0x56, 0xFF, 0xFF},
         {"8000000+8:0"}},
        // A head of three: the halfword's high byte and the fillers, then a whole word.
        {0x08000001,
         7,
         "read 0,0,1,0 8000001+3 size 2",
         {0x12, 0xFF, 0xFF, 0x78, 0x56, 0xFF, 0xFF},
         {"8000001+6:0"}},
        // A tail of three ends in a filler.
        {0x08000004,
         7,
         "read 0,0,1,0 8000002+4 size 2",
         {0x78, 0x56, 0xFF, 0xFF, 0xBC, 0x9A, 0xFF},
         {"8000004+7:0"}},
        // A head longer than the access stops at its end.
        {0x08000002, 1, "read 0,0,1,0 8000002+0 size 2", {0xFF}, {}},
        {0x08000001, 2, "read 0,0,1,0 8000001+1 size 2", {0x12, 0xFF}, {"8000001+2:0"}},
    };
    for (const auto& c : cases) {
        memory.accesses.clear();
        // The 0xEE fill tells a filler byte that was written as 0xFF from one that was never
        // touched.
        std::vector<std::uint8_t> bytes(c.length, 0xEE);
        EXPECT_EQ(Summary(view.Read(kCode, At(c.address), c.length, bytes.data(), 0, 0, 4)),
                  c.results)
            << std::hex << c.address;
        EXPECT_EQ(bytes, c.bytes) << std::hex << c.address;
        EXPECT_EQ(Calls(memory), std::vector<std::string>{c.inner}) << std::hex << c.address;
    }

    // A write keeps each view word's halfword and drops the fillers; the data stays the
    // caller's.
    memory.accesses.clear();
    // Two view words, the second one short of its last filler byte. Both halfwords are complete,
    // so four bytes go down to 0x08000008, half of the offset 0x10.
    const std::vector<std::uint8_t> data{0x11, 0x22, 0xFF, 0xFF, 0x33, 0x44, 0xFF};
    std::vector<std::uint8_t> copy = data;
    EXPECT_EQ(Summary(view.Write(kCode, At(0x08000010), copy.size(), copy.data(), 0, 0, 4)),
              std::vector<std::string>{"8000010+7:0"});
    // The packing must not happen in the caller's buffer, which has to come back unchanged.
    EXPECT_EQ(copy, data);
    EXPECT_EQ(Calls(memory), std::vector<std::string>{"write 0,0,1,0 8000008+4 size 2"});
    EXPECT_EQ(memory.written[0x08000008], 0x11);
    EXPECT_EQ(memory.written[0x08000009], 0x22);
    EXPECT_EQ(memory.written[0x0800000A], 0x33);
    EXPECT_EQ(memory.written[0x0800000B], 0x44);
}

TEST(VantleMemoryTranslator, ARangeOverTwoClassesIsSplitAndEachPartAnswers) {
    // A part outside the windows goes down as it came, with size 4 and the full selector. A part
    // inside one is halved and read with size 2, so in the first case eight view bytes become four
    // bytes at 0x08000000.
    struct {
        std::uint64_t address;
        std::size_t length;
        std::vector<std::string> calls;
    } cases[] = {
        // Below the windows into an 8 MiB window: cut where the window starts.
        {0x07FFFFF8, 16, {"read 0,1,1,0 7fffff8+8 size 4", "read 0,0,1,0 8000000+4 size 2"}},
        // Out of a 1 MiB window (bits 23 and 20) into an 8 MiB one.
        {0x08FFFFF8, 16, {"read 0,0,1,0 8effffc+4 size 2", "read 0,0,1,0 9000000+4 size 2"}},
        // Into a 1 MiB window from memory that is none.
        {0x088FFFF8, 16, {"read 0,1,1,0 88ffff8+8 size 4", "read 0,0,1,0 8880000+4 size 2"}},
    };
    for (const auto& c : cases) {
        physical_memory memory;
        VantleMemoryTranslator vantle;
        TranslatedMemoryReader view(vantle, memory);
        std::vector<std::uint8_t> bytes(c.length);
        view.Read(kCode, At(c.address), c.length, bytes.data(), 0, 0, 4);
        EXPECT_EQ(Calls(memory), c.calls) << std::hex << c.address;
    }
    // A failure in the first part does not stop the second; both results come in order.
    physical_memory memory;
    // The failing byte is the fifth of the eight in the untranslated first part.
    memory.hardFailures.insert(0x07FFFFFC);
    VantleMemoryTranslator vantle;
    TranslatedMemoryReaderWriter view(vantle, memory);
    std::vector<std::uint8_t> bytes(16);
    // Results use the caller's addresses, so the parts can join up again: the last 3 bytes of the
    // first part and the 8 view bytes of the second make one successful run of 11.
    EXPECT_EQ(Summary(view.Read(kCode, At(0x07FFFFF8), 16, bytes.data(), 0, 0, 4)),
              (std::vector<std::string>{"7fffff8+4:0", "7fffffc+1:4", "7fffffd+11:0"}));
    EXPECT_EQ(Summary(view.Write(kCode, At(0x07FFFFF8), 16, bytes.data(), 0, 0, 4)),
              (std::vector<std::string>{"7fffff8+4:0", "7fffffc+1:4", "7fffffd+11:0"}));
}

} // namespace
