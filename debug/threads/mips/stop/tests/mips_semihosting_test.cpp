/*
 * Checks the list of semihosting functions and the recognition of the semihosting break
 * instruction. Where the GNU assemblers can build a break, its bytes come from them, so the
 * expected encodings do not depend on the tested code; other sets give their bytes in the table.
 * Both ways the bytes go to IsSemihostingBreakInstruction together with an ISA mode, a length, the
 * release 6 flag and a byte order, and the answer has to be true just for a fitting combination.
 */
#include "debug/threads/mips/stop/mips_semihosting.h"

#include "debug/threads/mips/stop/tests/support/mips_objdump_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MipsSemihosting, TheSevenMdiIoEntryPoints) {
    // Collects the entries in one string, so a single comparison pins the names, source files,
    // call numbers and their order. The blank after each entry, the last one included, is part of
    // the expected text.
    std::string listed;
    for (const mips_stop::MipsSemihostingSymbol& symbol :
         mips_stop::GetSemihostingBreakpointSymbols()) {
        listed += symbol.function + ":" + symbol.sourceFile + ":" +
                  std::to_string(symbol.callNumber) + " ";
        // Unresolved until the file server looks the function up.
        EXPECT_FALSE(symbol.resolved);
        EXPECT_EQ(symbol.address.kind, TargetAddress::kind_unset);
        EXPECT_EQ(symbol.address.value, 0u);
    }
    EXPECT_EQ(listed, "fstat:mdi-io/fstat.c:17 write:mdi-io/write.c:4 read:mdi-io/read.c:3 "
                      "open:mdi-io/open.c:1 close:mdi-io/close.c:2 lseek:mdi-io/lseek.c:5 "
                      "_exit:mdi-io/_exit.c:26 ");
}

// The break the assembler builds for "sdbbp 1" is the semihosting break of its instruction set
// and byte order; other codes, other breaks and other instruction sets are not.
TEST(MipsSemihosting, BreakInstructionsAsTheAssemblerBuildsThem) {
    const std::string classic = "/usr/bin/mips-linux-gnu-as";
    // Used by the rows built with -march=mips32r6 or mips64r6; the other rows, even those checked
    // as release 6, take the classic assembler.
    const std::string release6 = "/usr/bin/mipsisa32r6-linux-gnu-as";
    struct Case {
        const char* name;
        std::string assembler;
        std::vector<std::string> flags;
        const char* source;
        // Bytes handed to the check: 2 for the 16-bit encodings, 4 for the others. The assembled
        // text may be longer, so the loop asks for a minimum size.
        std::size_t length;
        // The ISA mode claimed for the address, which need not be what the flags build:
        // "micromips32 at a mips32 address" assembles microMIPS code and passes 0x1000000.
        std::uint32_t isa;
        bool release6;
        // The byte order told to the check, not to the assembler. "mips32 as little-endian" builds
        // with -EB and passes false, so the bytes are read the wrong way round and must not match.
        bool bigEndian;
        bool semihosting;
    };
    // A row that expects false takes a break from a matching row and changes its code,
    // instruction, byte order or instruction set, so it shows which property is looked at. The
    // mips32 break is refused on release 6 because that release encodes sdbbp anew; the mips32r6
    // rows hold the newer form.
    const std::vector<Case> cases = {
        {"mips32 be",
         classic,
         {"-march=mips32r2", "-EB"},
         "sdbbp 1",
         4,
         0x1000000,
         false,
         true,
         true},
        {"mips32 le",
         classic,
         {"-march=mips32r2", "-EL"},
         "sdbbp 1",
         4,
         0x1000000,
         false,
         false,
         true},
        {"mips64 be",
         classic,
         {"-march=mips64r2", "-EB"},
         "sdbbp 1",
         4,
         0x2000000,
         false,
         true,
         true},
        {"mips32 code 2",
         classic,
         {"-march=mips32r2", "-EB"},
         "sdbbp 2",
         4,
         0x1000000,
         false,
         true,
         false},
        {"mips32 break 1",
         classic,
         {"-march=mips32r2", "-EB"},
         "break 1",
         4,
         0x1000000,
         false,
         true,
         false},
        {"mips32 as little-endian",
         classic,
         {"-march=mips32r2", "-EB"},
         "sdbbp 1",
         4,
         0x1000000,
         false,
         false,
         false},
        {"mips32 on release 6",
         classic,
         {"-march=mips32r2", "-EB"},
         "sdbbp 1",
         4,
         0x6000000,
         true,
         true,
         false},
        {"mips32r6 be",
         release6,
         {"-march=mips32r6", "-EB"},
         "sdbbp 1",
         4,
         0x6000000,
         true,
         true,
         true},
        {"mips32r6 le",
         release6,
         {"-march=mips32r6", "-EL"},
         "sdbbp 1",
         4,
         0x6000000,
         true,
         false,
         true},
        {"mips64r6 le",
         release6,
         {"-march=mips64r6", "-EL"},
         "sdbbp 1",
         4,
         0x7000000,
         true,
         false,
         true},
        {"mips32r6 code 3",
         release6,
         {"-march=mips32r6", "-EB"},
         "sdbbp 3",
         4,
         0x6000000,
         true,
         true,
         false},
        {"micromips16 be",
         classic,
         {"-march=mips32r2", "-mmicromips", "-EB"},
         "sdbbp16 1",
         2,
         0x3000000,
         false,
         true,
         true},
        {"micromips16 le",
         classic,
         {"-march=mips32r2", "-mmicromips", "-EL"},
         "sdbbp16 1",
         2,
         0x3000000,
         false,
         false,
         true},
        {"micromips32 be",
         classic,
         {"-march=mips32r2", "-mmicromips", "-EB"},
         "sdbbp32 1",
         4,
         0x3000000,
         false,
         true,
         true},
        {"micromips32 le",
         classic,
         {"-march=mips32r2", "-mmicromips", "-EL"},
         "sdbbp32 1",
         4,
         0x3000000,
         false,
         false,
         true},
        {"micromips64 le",
         classic,
         {"-march=mips64r2", "-mmicromips", "-EL"},
         "sdbbp32 1",
         4,
         0x4000000,
         false,
         false,
         true},
        {"micromips32 at a mips32 address",
         classic,
         {"-march=mips32r2", "-mmicromips", "-EL"},
         "sdbbp32 1",
         4,
         0x1000000,
         false,
         false,
         false},
        {"micromips16 code 2",
         classic,
         {"-march=mips32r2", "-mmicromips", "-EB"},
         "sdbbp16 2",
         2,
         0x3000000,
         false,
         true,
         false},
        {"micromips16 on release 6",
         classic,
         {"-march=mips32r2", "-mmicromips", "-EB"},
         "sdbbp16 1",
         2,
         0x8000000,
         true,
         true,
         false},
        {"mips16 be",
         classic,
         {"-march=mips32r2", "-mips16", "-EB"},
         "sdbbp 1",
         2,
         0x5000000,
         false,
         true,
         true},
        {"mips16 le",
         classic,
         {"-march=mips32r2", "-mips16", "-EL"},
         "sdbbp 1",
         2,
         0x5000000,
         false,
         false,
         true},
        {"mips16e2",
         classic,
         {"-march=mips32r2", "-mips16", "-EB"},
         "sdbbp 1",
         2,
         0xA000000,
         false,
         true,
         true},
        {"mips16 code 2",
         classic,
         {"-march=mips32r2", "-mips16", "-EB"},
         "sdbbp 2",
         2,
         0x5000000,
         false,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> text =
            mips_stop_test::AssembleMipsText(c.assembler, c.flags, c.source);
        // The check gets a bare pointer and a length, so a text that is too short has to end the
        // test before bytes past its end are read.
        ASSERT_GE(text.size(), c.length);
        EXPECT_EQ(mips_stop::IsSemihostingBreakInstruction(c.isa, text.data(), c.length, c.release6,
                                                           c.bigEndian),
                  c.semihosting);
        // Any other length of the same bytes is no break of the set.
        for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{3}, c.length * 2}) {
            // Lengths beyond the text are skipped for the same reason. A 2-byte break is tried
            // with 0, 1 and 3 bytes and, if the text is long enough, 4; a 4-byte break with 0, 1,
            // 3 and, if possible, 8.
            if (length <= text.size() && length != c.length) {
                EXPECT_FALSE(mips_stop::IsSemihostingBreakInstruction(c.isa, text.data(), length,
                                                                      c.release6, c.bigEndian));
            }
        }
    }
}

// Encodings the Debian tools do not build: nanoMIPS and microMIPS release 6.
TEST(MipsSemihosting, BreakInstructionsOfOtherSets) {
    struct Case {
        // The bytes as they lie in memory, so one break appears in two rows with its bytes swapped
        // for the other byte order.
        std::vector<std::uint8_t> bytes;
        std::uint32_t isa;
        bool release6;
        bool bigEndian;
        bool semihosting;
    };
    // A 4-byte break is two halfwords, and byte order swaps the bytes inside each halfword but not
    // the halfwords: 00 18 00 01 big-endian becomes 18 00 01 00 little-endian. The 6-byte row
    // starts with a matching 4-byte break and is still refused, as the length has to fit exactly.
    const Case cases[] = {
        {{0x10, 0x19}, 0xD000000, true, true, true},
        {{0x19, 0x10}, 0xD000000, true, false, true},
        {{0x19, 0x10}, 0xE000000, true, false, true},
        {{0x1A, 0x10}, 0xD000000, true, false, false},
        {{0x00, 0x18, 0x00, 0x01}, 0xD000000, true, true, true},
        {{0x18, 0x00, 0x01, 0x00}, 0xD000000, true, false, true},
        {{0x18, 0x00, 0x01, 0x00}, 0xD000000, true, true, false},
        {{0x00, 0x18, 0x00, 0x01, 0x00, 0x00}, 0xD000000, true, true, false},
        {{0x44, 0x7B}, 0x8000000, true, true, true},
        {{0x7B, 0x44}, 0x9000000, true, false, true},
        {{0x7B, 0x44}, 0x3000000, false, false, false},
        // ASE bits do not change the instruction set.
        {{0x7B, 0x44}, 0x8000008, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.isa << " be " << c.bigEndian);
        EXPECT_EQ(mips_stop::IsSemihostingBreakInstruction(c.isa, c.bytes.data(), c.bytes.size(),
                                                           c.release6, c.bigEndian),
                  c.semihosting);
    }
    // Length, ISA mode and byte order would suit a mips32 break here, so the null pointer alone
    // has to give false.
    EXPECT_FALSE(mips_stop::IsSemihostingBreakInstruction(0x1000000, nullptr, 4, false, true));
}

} // namespace
