/*
 * Checks the conversion between a saved MIPS thread frame, held in the target's byte order, and a
 * register block held in the host's. A frame test sets up a ThreadxFrameShape, asks ReadAccess how
 * many bytes to fetch, builds a synthetic frame of that length and runs it through ReadFrame or
 * WriteFrame. Word 0 selects the layout, 0 for a solicited frame and 1 for an interrupt frame. The
 * other words hold their index plus a base, so a wrong slot value tells which word it came from.
 */
#include "debug/osaware/threadx_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace threadx_frames;

// Passed to ReadFrame as the frame's address. For an interrupt frame the stack pointer is computed
// from it, 0x80003F40 + 128 = 0x80003FC0 with 4-byte words. Bit 31 is set, which makes sign
// extension into an 8-byte slot visible.
constexpr std::uint64_t kContext = 0x80003F40;

// A frame of the shape's byte order: word i (of the frame's width) holds base + i, and word 0
// the kind.
std::vector<std::uint8_t> Frame(const ThreadxFrameShape& shape, std::size_t bytes,
                                std::uint64_t kind, std::uint32_t base, std::size_t width) {
    // The byte count must be a multiple of width, since the inner loop writes whole words and
    // would otherwise run past the end of the vector.
    std::vector<std::uint8_t> frame(bytes, 0);
    for (std::size_t i = 0; i * width < bytes; ++i) {
        const std::uint64_t value = i == 0 ? kind : base + i;
        for (std::size_t b = 0; b < width; ++b) {
            // For the value 0x1002 in four bytes the shifts run 24, 16, 8, 0 in a big-endian
            // shape, giving 00 00 10 02, and 0, 8, 16, 24 in a little-endian one, giving 02 10 00
            // 00.
            const std::size_t shift = shape.bigEndian ? (width - 1 - b) * 8 : b * 8;
            frame[i * width + b] = static_cast<std::uint8_t>(value >> shift);
        }
    }
    return frame;
}

// Reads a slot in the host's byte order, unlike Frame(), which writes the target's. The index
// counts slots of the given width.
std::uint64_t Slot(const std::vector<std::uint8_t>& block, std::size_t slot, std::size_t width) {
    if (width == 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, block.data() + slot * 4, 4);
        return word;
    }
    std::uint64_t word = 0;
    std::memcpy(&word, block.data() + slot * 8, 8);
    return word;
}

void SetSlot(std::vector<std::uint8_t>& block, std::size_t slot, std::size_t width,
             std::uint64_t value) {
    if (width == 4) {
        const auto word = static_cast<std::uint32_t>(value);
        std::memcpy(block.data() + slot * 4, &word, 4);
    } else {
        std::memcpy(block.data() + slot * 8, &value, 8);
    }
}

// An 8-byte frame gets 8-byte slots whatever wideSlots says; the reverse does not hold, so 4-byte
// words can go into 8-byte slots. The context and microMIPS options keep the defaults of
// ThreadxFrameShape, and tests that need them set them afterwards.
ThreadxFrameShape Shape(bool wide, bool big, bool wideSlots = false) {
    ThreadxFrameShape shape;
    shape.wide = wide;
    shape.wideSlots = wideSlots || wide;
    shape.bigEndian = big;
    return shape;
}

// Which frame word (of the frame's width) each general slot comes from; -1 computed, -2 kept.
struct GeneralCase {
    bool wide;
    bool big;
    bool wideSlots;
    std::uint64_t kind;
};

TEST(ThreadxFramesTest, GeneralRegistersFollowTheFrameTables) {
    const GeneralCase cases[] = {
        {false, true, false, 0}, {false, false, false, 1}, {true, true, false, 0},
        {true, false, false, 1}, {false, true, true, 1},   {false, false, true, 0},
    };
    for (const GeneralCase& c : cases) {
        const ThreadxFrameShape shape = Shape(c.wide, c.big, c.wideSlots);
        const std::size_t word = c.wide ? 8 : 4;
        const std::size_t slot = shape.wideSlots ? 8 : 4;
        std::size_t bytes = 0;
        ASSERT_EQ(ReadAccess(shape, kGeneral, bytes), Access::Frame);
        // ReadAccess is not told the kind, which is known only once word 0 has been fetched, so it
        // asks for the 32 words of the longer layout even when a solicited frame follows.
        EXPECT_EQ(bytes, 32 * word);
        const std::vector<std::uint8_t> frame = Frame(shape, bytes, c.kind, 0x1000, word);
        std::vector<std::uint8_t> block(kGeneralSlots * slot, 0xEE);
        const std::uint64_t kept = Slot(block, 0, slot);
        ASSERT_TRUE(ReadFrame(shape, kGeneral, frame.data(), frame.size(), kContext, block.data(),
                              block.size()));
        SCOPED_TRACE(testing::Message() << "wide " << c.wide << " big " << c.big << " slots "
                                        << slot << " kind " << c.kind);
        // These values stay far below bit 31, so they read the same whether or not a word is sign
        // extended into an 8-byte slot.
        auto from = [&](std::size_t w) { return 0x1000u + w; };
        // s7 .. s0, hi, lo from words 2 to 11.
        for (std::size_t i = 0; i < 8; ++i) {
            // The saved registers are stored in descending order: word 2 goes to slot 23 and word
            // 9 to slot 16.
            EXPECT_EQ(Slot(block, 23 - i, slot), from(2 + i));
        }
        EXPECT_EQ(Slot(block, 32, slot), from(10));
        EXPECT_EQ(Slot(block, 33, slot), from(11));
        EXPECT_EQ(Slot(block, 30, slot), from(1));
        EXPECT_EQ(Slot(block, 0, slot), kept);
        EXPECT_EQ(Slot(block, 28, slot), kept);
        if (c.kind == 0) {
            // In a solicited frame word 1 feeds both slot 29 and slot 30. Slot 31 is set to zero
            // rather than kept, while slots with no source, such as 1 and 37, keep the filler.
            EXPECT_EQ(Slot(block, 29, slot), from(1));
            EXPECT_EQ(Slot(block, 31, slot), 0u);
            EXPECT_EQ(Slot(block, 34, slot), from(12));
            EXPECT_EQ(Slot(block, 35, slot), from(13));
            EXPECT_EQ(Slot(block, 1, slot), kept);
            EXPECT_EQ(Slot(block, 37, slot), kept);
        } else {
            // An interrupt frame has no word for the stack pointer; the expected value is the
            // address just past its 32 words. A 4-byte frame read into 8-byte slots gives
            // 0xFFFFFFFF80003FC0, the sign-extended form of a 32-bit MIPS address, whereas an
            // 8-byte frame gives plain 0x80004040.
            const std::uint64_t sp = kContext + 32 * word;
            EXPECT_EQ(Slot(block, 29, slot),
                      slot == 8 && word == 4 ? (sp | 0xFFFFFFFF00000000ull) : sp);
            EXPECT_EQ(Slot(block, 25, slot), from(12));
            EXPECT_EQ(Slot(block, 24, slot), from(13));
            for (std::size_t r = 1; r <= 15; ++r) {
                EXPECT_EQ(Slot(block, r, slot), from(14 + (15 - r))) << r;
            }
            EXPECT_EQ(Slot(block, 31, slot), from(29));
            EXPECT_EQ(Slot(block, 35, slot), from(30));
            // Word 31 supplies both the pc in slot 34 and the exception pc in slot 37, which
            // matters for writes, where the two slots can disagree.
            EXPECT_EQ(Slot(block, 34, slot), from(31));
            EXPECT_EQ(Slot(block, 37, slot), from(31));
        }
    }
}

TEST(ThreadxFramesTest, AFrameOfAnotherKindFailsForEveryCategoryThatReadsIt) {
    ThreadxFrameShape shape = Shape(false, true);
    shape.fpuContext = shape.dspContext = true;
    for (const std::uint32_t category : {kGeneral, kFloatingPoint, kDsp}) {
        std::size_t bytes = 0;
        ASSERT_EQ(ReadAccess(shape, category, bytes), Access::Frame);
        const std::vector<std::uint8_t> frame = Frame(shape, bytes, 2, 0x100, 4);
        // The block is large enough for the category, and exact for floating point, so that the
        // kind is the sole reason for the failure.
        std::vector<std::uint8_t> block(category == kFloatingPoint ? kFpuBlockBytes : 38 * 4, 7);
        const std::vector<std::uint8_t> before = block;
        EXPECT_FALSE(ReadFrame(shape, category, frame.data(), frame.size(), kContext, block.data(),
                               block.size()));
        EXPECT_EQ(block, before);
        std::vector<std::uint8_t> written = frame;
        std::size_t length = 0;
        EXPECT_FALSE(WriteFrame(shape, category, written.data(), written.size(), block.data(),
                                block.size(), length));
        EXPECT_EQ(written, frame);
    }
}

TEST(ThreadxFramesTest, OptionsAndCategoriesDecideWhatIsRead) {
    // Reading and writing are listed apart because they differ for categories 2, 6, 8 and 9: a
    // read is Unchanged while a write is Refused. Floating point and DSP are Unchanged both ways
    // when their option is off, and microMips refuses floating point but not DSP.
    const struct {
        std::uint32_t category;
        bool fpu;
        bool dsp;
        bool micro;
        Access read;
        Access write;
    } cases[] = {
        {kFloatingPoint, false, false, false, Access::Unchanged, Access::Unchanged},
        {kFloatingPoint, true, false, false, Access::Frame, Access::Frame},
        {kFloatingPoint, true, false, true, Access::Refused, Access::Refused},
        {kDsp, false, false, false, Access::Unchanged, Access::Unchanged},
        {kDsp, false, true, true, Access::Frame, Access::Frame},
        {2, false, false, false, Access::Unchanged, Access::Refused},
        {6, false, false, false, Access::Unchanged, Access::Refused},
        {8, false, false, false, Access::Unchanged, Access::Refused},
        {9, false, false, false, Access::Unchanged, Access::Refused},
        {3, false, false, false, Access::Refused, Access::Refused},
        {4, false, false, false, Access::Refused, Access::Refused},
        {7, false, false, false, Access::Refused, Access::Refused},
        {10, false, false, false, Access::Refused, Access::Refused},
    };
    for (const auto& c : cases) {
        ThreadxFrameShape shape = Shape(false, true);
        shape.fpuContext = c.fpu;
        shape.dspContext = c.dsp;
        shape.microMips = c.micro;
        std::size_t bytes = 0;
        EXPECT_EQ(ReadAccess(shape, c.category, bytes), c.read) << c.category;
        EXPECT_EQ(WriteAccess(shape, c.category, bytes), c.write) << c.category;
    }
}

// A block too small for the slots the frame tables use is refused whole, as is a floating-point
// block of any size but its own: nothing is written past the block.
TEST(ThreadxFramesTest, ABlockIsFilledOnlyWhenItHoldsEverySlotTheTablesUse) {
    // The highest slot in use is 37, so a general block needs 38 slots: 152 bytes at width 4, 304
    // at width 8. The DSP block needs seven 4-byte words. Floating point needs its exact size, so
    // 277 bytes fail just as 275 do.
    const struct {
        std::uint32_t category;
        bool wideSlots;
        std::size_t size;
        bool fits;
    } cases[] = {
        {kGeneral, false, 38 * 4, true},
        {kGeneral, false, 38 * 4 - 1, false},
        {kGeneral, false, 16 * 4, false},
        {kGeneral, true, 38 * 8, true},
        {kGeneral, true, 38 * 8 - 1, false},
        {kDsp, false, 28, true},
        {kDsp, false, 27, false},
        {kFloatingPoint, false, 276, true},
        {kFloatingPoint, false, 275, false},
        {kFloatingPoint, false, 277, false},
    };
    for (const auto& c : cases) {
        // The outcome does not depend on the kind. A solicited frame leaves slot 37 alone, yet a
        // block one byte short of 38 slots is refused for it as well.
        for (const std::uint64_t kind : {0u, 1u}) {
            ThreadxFrameShape shape = Shape(false, true, c.wideSlots);
            shape.fpuContext = shape.dspContext = true;
            std::size_t bytes = 0;
            ASSERT_EQ(ReadAccess(shape, c.category, bytes), Access::Frame);
            const std::vector<std::uint8_t> frame = Frame(shape, bytes, kind, 0x500, 4);
            // The block sits in a larger buffer whose bytes behind it must stay.
            std::vector<std::uint8_t> buffer(c.size + 512, 0x5A);
            EXPECT_EQ(ReadFrame(shape, c.category, frame.data(), frame.size(), kContext,
                                buffer.data(), c.size),
                      c.fits)
                << c.category << " " << c.size << " kind " << kind;
            for (std::size_t i = c.size; i < buffer.size(); ++i) {
                ASSERT_EQ(buffer[i], 0x5A) << c.category << " " << c.size << " byte " << i;
            }
            if (!c.fits) {
                for (std::size_t i = 0; i < c.size; ++i) {
                    ASSERT_EQ(buffer[i], 0x5A) << c.category << " " << c.size << " byte " << i;
                }
            }
            std::vector<std::uint8_t> written = frame;
            std::size_t length = 0;
            EXPECT_EQ(WriteFrame(shape, c.category, written.data(), written.size(), buffer.data(),
                                 c.size, length),
                      c.fits);
        }
    }
}

TEST(ThreadxFramesTest, WritesKeepComputedAndDoubledSlotsAndTheRestOfTheFrame) {
    const ThreadxFrameShape shape = Shape(false, true);
    // An interrupt frame: a changed pc alone is not written; the exception pc is.
    std::size_t bytes = 0;
    ASSERT_EQ(ReadAccess(shape, kGeneral, bytes), Access::Frame);
    std::vector<std::uint8_t> frame = Frame(shape, bytes, 1, 0x9000, 4);
    std::vector<std::uint8_t> block(38 * 4, 0);
    ASSERT_TRUE(ReadFrame(shape, kGeneral, frame.data(), frame.size(), kContext, block.data(),
                          block.size()));
    // Neither slot has a word of its own here: the pc shares word 31 with the exception pc, which
    // takes precedence, and the stack pointer is computed. Writing both back therefore leaves the
    // frame identical.
    SetSlot(block, 34, 4, 0x12345678);
    SetSlot(block, 29, 4, 0x11111111);
    std::vector<std::uint8_t> written = frame;
    std::size_t length = 0;
    ASSERT_TRUE(WriteFrame(shape, kGeneral, written.data(), written.size(), block.data(),
                           block.size(), length));
    EXPECT_EQ(length, 128u);
    EXPECT_EQ(written, frame);
    SetSlot(block, 37, 4, 0x80001234);
    ASSERT_TRUE(WriteFrame(shape, kGeneral, written.data(), written.size(), block.data(),
                           block.size(), length));
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 124, written.begin() + 128),
              (std::vector<std::uint8_t>{0x80, 0x00, 0x12, 0x34}));

    // A solicited frame: no byte from 56 on changes, and only 56 bytes go back.
    frame = Frame(shape, bytes, 0, 0x7000, 4);
    ASSERT_TRUE(ReadFrame(shape, kGeneral, frame.data(), frame.size(), kContext, block.data(),
                          block.size()));
    for (std::size_t s = 0; s < 38; ++s) {
        SetSlot(block, s, 4, 0xAB000000u + s);
    }
    written = frame;
    ASSERT_TRUE(WriteFrame(shape, kGeneral, written.data(), written.size(), block.data(),
                           block.size(), length));
    // Words 0 to 13 make up the solicited layout, 14 * 4 = 56 bytes, even though 128 bytes were
    // fetched.
    EXPECT_EQ(length, 56u);
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 56, written.end()),
              std::vector<std::uint8_t>(frame.begin() + 56, frame.end()));
    // Word 1 is written from the frame pointer, never from the stack pointer.
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 4, written.begin() + 8),
              (std::vector<std::uint8_t>{0xAB, 0x00, 0x00, 30}));
}

TEST(ThreadxFramesTest, FloatingPointDoublewordsGoBackWholeAndTheGeneralBytesStay) {
    for (const bool wide : {false, true}) {
        ThreadxFrameShape shape = Shape(wide, false);
        shape.fpuContext = true;
        for (const std::uint64_t kind : {0u, 1u}) {
            std::size_t bytes = 0;
            ASSERT_EQ(ReadAccess(shape, kFloatingPoint, bytes), Access::Frame);
            // The narrow figure is 128 general bytes, 32 doublewords of 8 and a 4-byte control
            // word: 128 + 256 + 4 = 388. The wide frame takes twice that.
            EXPECT_EQ(bytes, wide ? 776u : 388u);
            // Filled in 4-byte words even for a wide shape. The second half of the first
            // doubleword then holds 0x41, so the calls below succeed only if the kind is taken
            // from the low 4 bytes.
            std::vector<std::uint8_t> frame = Frame(shape, bytes, kind, 0x40, 4);
            std::vector<std::uint8_t> block(kFpuBlockBytes, 0);
            const std::size_t lowest = kind == 0 ? 20 : 0;
            for (std::size_t r = 0; r < 32; ++r) {
                SetSlot(block, r, 8, 0x0102030405060708ull * (r + 1));
            }
            const std::uint32_t control = 0x00C0FFEE;
            std::memcpy(block.data() + kFpuControlOffset, &control, 4);
            std::vector<std::uint8_t> written = frame;
            std::size_t length = 0;
            ASSERT_TRUE(WriteFrame(shape, kFloatingPoint, written.data(), written.size(),
                                   block.data(), block.size(), length));
            const std::size_t general = (kind == 0 ? 56 : 128) * (wide ? 2 : 1);
            // A solicited frame carries registers 20 to 31 alone, so 56 + 12 * 8 + 4 = 156 bytes
            // go back, or 312 when wide.
            EXPECT_EQ(length, (kind == 0 ? 156u : 388u) * (wide ? 2 : 1));
            EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 4, written.begin() + general),
                      std::vector<std::uint8_t>(frame.begin() + 4, frame.begin() + general));
            std::vector<std::uint8_t> back(kFpuBlockBytes, 0);
            ASSERT_TRUE(ReadFrame(shape, kFloatingPoint, written.data(), written.size(), kContext,
                                  back.data(), back.size()));
            for (std::size_t r = lowest; r < 32; ++r) {
                EXPECT_EQ(Slot(back, r, 8), Slot(block, r, 8)) << r;
            }
            for (std::size_t r = 0; r < lowest; ++r) {
                EXPECT_EQ(Slot(back, r, 8), 0u) << r;
            }
            std::uint32_t controlBack = 0;
            std::memcpy(&controlBack, back.data() + kFpuControlOffset, 4);
            EXPECT_EQ(controlBack, control);
        }
    }
}

TEST(ThreadxFramesTest, DspWordsAreReadInTheKernelsOrder) {
    for (const bool wide : {false, true}) {
        ThreadxFrameShape shape = Shape(wide, true);
        shape.dspContext = true;
        std::size_t bytes = 0;
        ASSERT_EQ(ReadAccess(shape, kDsp, bytes), Access::Frame);
        std::vector<std::uint8_t> frame = Frame(shape, bytes, 1, 0, wide ? 8 : 4);
        // The DSP words start 4 bytes (8 when wide) past the end of the floating-point part: 388 +
        // 4 = 392 and 776 + 8 = 784.
        const std::size_t base = wide ? 784 : 392;
        const std::size_t step = wide ? 8 : 4;
        // Slot n's word at base + position * step; the word at position 5 is not read.
        const std::size_t position[] = {1, 0, 3, 2, 6, 4, 7};
        // Slot 4, for example, has position 6 and sits at 392 + 6 * 4 = 416 in a narrow frame. In
        // a wide frame the positions are 8 bytes apart, but a value still fills the first 4 of
        // them.
        for (std::size_t n = 0; n < 7; ++n) {
            const std::uint32_t value = 0xD5000000u + static_cast<std::uint32_t>(n);
            for (std::size_t b = 0; b < 4; ++b) {
                frame[base + position[n] * step + b] =
                    static_cast<std::uint8_t>(value >> (24 - 8 * b));
            }
        }
        std::vector<std::uint8_t> block(kDspBytes, 0);
        ASSERT_TRUE(ReadFrame(shape, kDsp, frame.data(), frame.size(), kContext, block.data(),
                              block.size()));
        for (std::size_t n = 0; n < 7; ++n) {
            EXPECT_EQ(Slot(block, n, 4), 0xD5000000u + n) << "wide " << wide << " slot " << n;
        }
        std::vector<std::uint8_t> written = frame;
        std::size_t length = 0;
        ASSERT_TRUE(WriteFrame(shape, kDsp, written.data(), written.size(), block.data(),
                               block.size(), length));
        // Eight positions go back although the block has seven slots: 392 + 8 * 4 = 424, and 784 +
        // 8 * 8 = 848.
        EXPECT_EQ(length, wide ? 848u : 424u);
        // The word the read skips is written with slot 4.
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + base + 5 * step,
                                            written.begin() + base + 5 * step + 4),
                  (std::vector<std::uint8_t>{0xD5, 0, 0, 4}));
    }
}

} // namespace
