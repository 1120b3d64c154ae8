/*
 * Runs the disassembler against a target held in memory and checks lines, flags, sizes and bytes,
 * and also which reads it asked for. A test fills a jov_code_model with registers and code,
 * disassembles from it and compares the result and the recorded reads with what it expects. Code
 * is built field by field with four_words where the decoded operands matter, or as counting bytes
 * where only their origin matters. The last test drives jov_dis_model directly, with no
 * disassembler in between.
 */
#include "disasm/jov/jov_disasm.h"

#include "disasm/disassembler_options.h"
#include "disasm/jov/jov_dis_model.h"
#include "targets/jov_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A Jov target for the engine: code bytes at byte addresses, the identity and RAMN_START
// registers, a core description, and a record of every read. A read delivers the bytes present
// from its address on, without a gap, at most `limit` of them.
class jov_code_model : public disasm::model {
public:
    // The core ID goes both into the register and into the config, so the two agree, while the
    // version word is given to the config alone.
    explicit jov_code_model(std::uint32_t coreId, std::uint32_t versionWord = 0)
        : config(coreId, versionWord, 0) {
        registers[disasm::jov_register::core_id] = coreId;
        registers[disasm::jov_register::core_rev] = 0x00010001u;
        registers[disasm::jov_register::ramn_start] = 0x10000u;
    }

    variant read_register(std::uint32_t index) override {
        registerReads.push_back(index);
        const auto found = registers.find(index);
        if (found == registers.end()) {
            throw std::runtime_error("no register " + std::to_string(index));
        }
        return variant(found->second);
    }
    int big_endian() override { return 0; }
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length,
                              std::uint32_t unit, std::uint8_t* buffer,
                              std::uint32_t attribute) override {
        // The request is recorded as it came in, before the bytes are looked up, so a test sees
        // the wanted length even when fewer bytes are delivered.
        reads.push_back({address.value, address.kind, length, unit, attribute});
        std::uint64_t n = 0;
        // Stops at the first missing byte or at limit, which counts from the address of each read.
        // A return value below length is how a test plays memory that can be read only in part.
        while (n < length && n < limit) {
            const auto found = bytes.find(address.value + n);
            if (found == bytes.end()) {
                break;
            }
            buffer[n++] = found->second;
        }
        return n;
    }
    targets::abi::type abi() override { return targets::abi::jov; }
    std::uint32_t isa_mode(const TargetAddress&) override { return 0x100000; }
    std::uint32_t address_size() override { return TargetAddress::kind_32; }
    std::string symbol_text(const std::string& text, std::uint32_t hint,
                            std::uint32_t count) override {
        // Puts all three arguments into the text, so an expected operand such as <0x19000,9,2>
        // checks address, hint and count at once.
        return "<" + text + "," + std::to_string(hint) + "," + std::to_string(count) + ">";
    }
    const targets::cpu_info* cpu_info() override { return &config; }

    // Later calls overwrite earlier bytes, which lets a test lay down a background and then put an
    // instruction on top of it.
    void place(std::uint64_t at, const std::vector<std::uint8_t>& code) {
        for (std::size_t i = 0; i < code.size(); ++i) {
            bytes[at + i] = code[i];
        }
    }

    struct read {
        std::uint64_t address;
        std::uint32_t kind;
        std::uint64_t length;
        std::uint32_t unit;
        std::uint32_t attribute;
        bool operator==(const read& o) const {
            return address == o.address && kind == o.kind && length == o.length && unit == o.unit &&
                   attribute == o.attribute;
        }
    };
    std::map<std::uint32_t, std::uint32_t> registers;
    std::map<std::uint64_t, std::uint8_t> bytes;
    std::uint64_t limit = ~std::uint64_t{0};
    std::vector<read> reads;
    std::vector<std::uint32_t> registerReads;
    targets::jov::config config;
};

std::ostream& operator<<(std::ostream& out, const jov_code_model::read& r) {
    return out << "{0x" << std::hex << r.address << std::dec << " kind " << r.kind << ", "
               << r.length << ", unit " << r.unit << ", attribute " << r.attribute << "}";
}

// n bytes counting up from first, so that the bytes an instruction takes show where they came
// from.
std::vector<std::uint8_t> Counting(std::uint8_t first, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

// A 24-bit Jov word as its three bytes, least significant first.
std::vector<std::uint8_t> Word24(std::uint32_t w) {
    return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
            static_cast<std::uint8_t>(w >> 16)};
}

// A four-word instruction built field by field: position 0 is the most significant bit of the
// 96-bit value, whose words go to memory least significant first, three bytes each.
class four_words {
public:
    // Starts with all 96 bits set. The idle rows of the opcode tables are all ones as well, so a
    // slot that no set call touches decodes as idle and adds no line.
    four_words() : value(~static_cast<unsigned __int128>(0) >> 32) {}
    four_words& set(unsigned position, unsigned width, std::uint64_t field) {
        // Turns a position counted from the top into a shift from the bottom: position 0 with
        // width 6 gives 90, position 91 with width 5 gives 0. Position plus width must not exceed
        // 96, or the unsigned result wraps.
        const unsigned shift = 96 - position - width;
        const unsigned __int128 mask = ((static_cast<unsigned __int128>(1) << width) - 1) << shift;
        // Clears the field before filling it, because it starts as ones, and masks off bits of the
        // argument that do not fit.
        value = (value & ~mask) | ((static_cast<unsigned __int128>(field) << shift) & mask);
        return *this;
    }
    // The lowest byte comes first, so the field at position 91, which holds CONTROL, ends up in
    // byte 0.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out(12);
        for (unsigned i = 0; i < 12; ++i) {
            out[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return out;
    }

private:
    unsigned __int128 value;
};

// LOADMULTIPLEI (PRILDST 58/6) of DBL, address field r, DP3 and AP0, then CONTROL 0 (JUMP).
std::vector<std::uint8_t> LoadMultipleIThenJump(std::uint32_t r) {
    // The seven fields are 6 + 1 + 16 + 4 + 32 + 32 + 5 = 96 bits, so they leave no idle slot. The
    // two masks are the data registers, bit 3 for DP3, and then the address registers, bit 0 for
    // AP0.
    return four_words()
        .set(0, 6, 58)
        .set(6, 1, 1)
        .set(7, 16, r)
        .set(23, 4, 0)
        .set(27, 32, 1u << 3)
        .set(59, 32, 1u << 0)
        .set(91, 5, 0)
        .bytes();
}

struct shown_line {
    std::string mnemonic;
    std::vector<std::string> operands;
    bool operator==(const shown_line& o) const {
        return mnemonic == o.mnemonic && operands == o.operands;
    }
};

std::ostream& operator<<(std::ostream& out, const shown_line& l) {
    out << '"' << l.mnemonic << '"';
    for (const std::string& operand : l.operands) {
        out << " \"" << operand << '"';
    }
    return out;
}

std::vector<shown_line> LinesOf(const disasm::instruction& shown) {
    std::vector<shown_line> out;
    for (const disasm::line& l : shown.lines) {
        // The separator is checked here because shown_line does not carry it.
        EXPECT_EQ(l.separator, " ");
        out.push_back({l.mnemonic, l.operands});
    }
    return out;
}

// Every case decodes the same twelve bytes, so a difference in the lines comes from the options,
// the core or the window word. Flags, size and bytes have to be the same in all cases, also in
// those that show no lines.
TEST(JovDisasm, TheOptionWordReachesTheDecoderAndTheOperandValues) {
    using namespace disasm;
    const std::uint32_t text = OptionOpStrings;
    const struct {
        std::uint32_t coreId;
        std::uint32_t options;
        // The word at byte 12 of the profile block that the window rule reads.
        std::uint32_t windowWord;
        std::vector<shown_line> lines;
    } cases[] = {
        {0x0F010005u, text, 0, {{"loadmultiplei", {"dbl", "#36864", "ap0|dp3"}}, {"jump", {}}}},
        {0x0F010005u,
         text | OptionHexVals,
         0,
         {{"loadmultiplei", {"dbl", "#0x9000", "ap0|dp3"}}, {"jump", {}}}},
        {0x0F010005u,
         text | OptionUpperCase,
         0,
         {{"LOADMULTIPLEI", {"DBL", "#36864", "AP0|DP3"}}, {"JUMP", {}}}},
        // Address field 0x9000 is data address 0x19000, above RAMN_START: hint 9; two
        // registers move. On a core after variant 3 a zero window word moves it to 0x7F9000.
        {0x0F010005u,
         text | OptionSymbolics,
         0,
         {{"loadmultiplei", {"dbl", "<0x7f9000,9,2>", "ap0|dp3"}}, {"jump", {}}}},
        {0x0F010005u,
         text | OptionSymbolics | OptionUpperCase,
         0,
         {{"LOADMULTIPLEI", {"DBL", "<0x7f9000,9,2>", "AP0|DP3"}}, {"JUMP", {}}}},
        {0x0F010005u,
         text | OptionSymbolics,
         1,
         {{"loadmultiplei", {"dbl", "<0x19000,9,2>", "ap0|dp3"}}, {"jump", {}}}},
        {0x0F010002u,
         text | OptionSymbolics,
         0,
         {{"loadmultiplei", {"dbl", "<0x19000,9,2>", "ap0|dp3"}}, {"jump", {}}}},
        // Without opstrings the lines keep their shape but no text, and no value is attached.
        {0x0F010005u, OptionEffAddrs | OptionSymbolics, 0, {{"", {"", "", ""}}, {"", {}}}},
        {0x0F010005u, OptionTracing, 0, {{"", {"", "", ""}}, {"", {}}}},
        // No bit of the low four: no lines at all.
        {0x0F010005u, OptionHexVals | OptionSymbolics | OptionUpperCase, 0, {}},
        {0x0F010005u, 0, 0, {}},
    };
    for (const auto& c : cases) {
        jov_code_model memory(c.coreId);
        // Unit 1 of these cores is byte 12, as a unit holds twelve bytes.
        memory.place(12, LoadMultipleIThenJump(0x9000));
        // The window read covers 16 bytes from 0x484E820: twelve zeros here and, at 0x484E82C, the
        // word that the case varies.
        memory.place(0x484E820u, std::vector<std::uint8_t>(12, 0));
        memory.place(0x484E82Cu, {static_cast<std::uint8_t>(c.windowWord), 0, 0, 0});
        const disasm::instruction shown = CreateJovDisassembler()->disassemble(
            memory, TargetAddress(1, TargetAddress::kind_32), c.options);
        EXPECT_EQ(LinesOf(shown), c.lines) << std::hex << c.coreId << " " << c.options;
        EXPECT_EQ(shown.flags, 0x28001u);
        EXPECT_EQ(shown.size, 1u);
        EXPECT_EQ(shown.bytes, LoadMultipleIThenJump(0x9000));
        // The window word is read only where the rule applies, as 16 bytes in 4-byte units of
        // the attribute 16.
        const bool windowed =
            (c.options & OptionSymbolics) && (c.options & text) && (c.coreId & 0xFFFF) > 3;
        std::vector<jov_code_model::read> expected{{12, TargetAddress::kind_32, 24, 12, 0}};
        if (windowed) {
            expected.push_back({0x484E820u, TargetAddress::kind_32, 16, 4, 16});
        }
        EXPECT_EQ(memory.reads, expected) << std::hex << c.coreId << " " << c.options;
    }
}

// The bytes and the core ID are the same in each case, so only the version word can change the
// outcome. The lowest bit of the field, set here, belongs to the code where CONTROL has five bits;
// where it has four, the code is 0000 and that bit is left over.
TEST(JovDisasm, TheCoresVersionWordChoosesTheTable) {
    // CONTROL 00001: TRACE0 in the five-bit table of versions 311 to 449; from 510 the field is
    // four bits, 0000 JUMP. Variant 6 without a version word is version 410.
    const std::vector<std::uint8_t> word = four_words().set(91, 5, 1).bytes();
    const struct {
        std::uint32_t versionWord;
        const char* mnemonic;
        std::uint32_t flags;
    } cases[] = {{0, "trace0", 0},
                 {0x030100, "trace0", 0},
                 {0x040000, "jump", 0x28001},
                 {0x050100, "jump", 0x28001}};
    for (const auto& c : cases) {
        jov_code_model memory(0x0F010006u, c.versionWord);
        memory.place(0, word);
        const disasm::instruction shown = disasm::CreateJovDisassembler()->disassemble(
            memory, TargetAddress(0, TargetAddress::kind_32), disasm::OptionOpStrings);
        EXPECT_EQ(LinesOf(shown), (std::vector<shown_line>{{c.mnemonic, {}}})) << c.versionWord;
        EXPECT_EQ(shown.flags, c.flags) << c.versionWord;
    }
}

// A unit is twelve bytes on cores whose ID has a low half below 16, and three bytes from 16 on.
// Address 7 of core 0x0F010011 is byte 21, so the read starts at 12 and the instruction at offset
// 9 of the group; four words from there end at offset 21, inside the 24 bytes read.
TEST(JovDisasm, TheGroupReadStartsAtTheTwelveByteGroupOfTheUnitsByteAddress) {
    // Four-word instructions in every case: bit 0 of the first word clear.
    const struct {
        std::uint32_t coreId;
        std::uint64_t address;
        std::uint64_t group;
        std::uint32_t r;
    } cases[] = {
        {0x0F010001u, 5, 60, 0},    {0x0F010001u, 0, 0, 0},  {0x0F010006u, 0x1000, 0xC000, 0},
        {0x0F010010u, 5, 12, 3},    {0x0F010010u, 4, 12, 0}, {0x0F010011u, 7, 12, 9},
        {0x0F010020u, 0x20, 96, 0}, {0x0F01FFFFu, 3, 0, 9},
    };
    for (const auto& c : cases) {
        jov_code_model memory(c.coreId, 0x030400);
        // Counting alone would put 0x13 at offset 3, whose low bits 11 mean a two-word
        // instruction, so the first byte is replaced by an even one below.
        memory.place(c.group, Counting(0x10, 24));
        // The first word of the instruction: even, a four-word instruction.
        memory.bytes[c.group + c.r] = 0x10;
        const disasm::instruction shown = disasm::CreateJovDisassembler()->disassemble(
            memory, TargetAddress(c.address, TargetAddress::kind_32), disasm::OptionOpStrings);
        ASSERT_EQ(memory.reads.size(), 1u) << c.address;
        EXPECT_EQ(memory.reads[0],
                  (jov_code_model::read{c.group, TargetAddress::kind_32, 24, 12, 0}))
            << std::hex << c.coreId << " " << c.address;
        std::vector<std::uint8_t> expected = Counting(static_cast<std::uint8_t>(0x10 + c.r), 12);
        expected[0] = 0x10;
        EXPECT_EQ(shown.bytes, expected) << c.address;
        EXPECT_EQ(shown.size, (c.coreId & 0xFFFF) < 16 ? 1u : 4u) << c.address;
        EXPECT_EQ(shown.address, TargetAddress(c.address, TargetAddress::kind_32));
        // Only the two identity registers are read, in this order; RAMN_START is not among them.
        EXPECT_EQ(memory.registerReads,
                  (std::vector<std::uint32_t>{disasm::jov_register::core_id,
                                              disasm::jov_register::core_rev}));
    }
}

// The words 5 and 0xB repeat the low two bits of 1 and 3 with a higher bit added, to check that
// the bits above the lowest two do not change the length.
TEST(JovDisasm, VariableLengthSizesCountThreeByteUnits) {
    // Bits 1-0 of the first word: 01 one word, 11 two words, x0 four words.
    const struct {
        std::uint32_t firstWord;
        std::uint32_t size;
    } cases[] = {{0x000001, 1}, {0x000005, 1}, {0x000003, 2},
                 {0x00000B, 2}, {0x000000, 4}, {0x000002, 4}};
    for (const auto& c : cases) {
        jov_code_model memory(0x0F010010u, 0x030400);
        // Address 5: byte 15, three bytes into the group at 12.
        memory.place(12, Counting(0xA0, 24));
        memory.place(15, Word24(c.firstWord));
        const disasm::instruction shown = disasm::CreateJovDisassembler()->disassemble(
            memory, TargetAddress(5, TargetAddress::kind_32), 0);
        EXPECT_EQ(shown.size, c.size) << c.firstWord;
        // Stops the test here on a wrong length, since the comparison below reads three bytes
        // without looking at the size.
        ASSERT_EQ(shown.bytes.size(), 3u * c.size) << c.firstWord;
        EXPECT_TRUE(
            std::equal(shown.bytes.begin(), shown.bytes.begin() + 3, Word24(c.firstWord).begin()));
        // Options 0: bytes, flags and size, no lines.
        EXPECT_TRUE(shown.lines.empty());
    }
}

// The limit counts from the start of the group, so the offset in the group is part of each bound.
// Address 5 on a three-byte core is byte 15, offset 3: one word needs 3 + 3 = 6 bytes, two words 3
// + 6 = 9 and four words 3 + 12 = 15. The cases stand one byte below and right at such a bound.
TEST(JovDisasm, CodeTheModelCannotDeliverIsAReadErrorLineOfOneUnit) {
    // A fixed-form core needs 12 bytes from r; a variable-length one as many as the decoded
    // instruction takes.
    const struct {
        std::uint32_t coreId;
        std::uint64_t address;
        std::uint32_t firstWord;
        std::uint64_t limit;
        bool readable;
    } cases[] = {
        {0x0F010001u, 2, 0, 0, false},        {0x0F010001u, 2, 0, 11, false},
        {0x0F010001u, 2, 0, 12, true},        {0x0F010010u, 5, 0x000001, 5, false},
        {0x0F010010u, 5, 0x000001, 6, true},  {0x0F010010u, 5, 0x000003, 8, false},
        {0x0F010010u, 5, 0x000003, 9, true},  {0x0F010010u, 5, 0x000000, 14, false},
        {0x0F010010u, 5, 0x000000, 15, true},
    };
    for (const auto& c : cases) {
        jov_code_model memory(c.coreId, 0x030400);
        const std::uint64_t byteAddress = c.address * disasm::JovUnitBytes(c.coreId);
        const std::uint64_t group = byteAddress - byteAddress % 12;
        // All 24 bytes exist, so limit alone decides what can be read.
        memory.place(group, std::vector<std::uint8_t>(24, 0));
        memory.place(byteAddress, Word24(c.firstWord));
        memory.limit = c.limit;
        const disasm::instruction shown = disasm::CreateJovDisassembler()->disassemble(
            memory, TargetAddress(c.address, TargetAddress::kind_32), disasm::OptionOpStrings);
        if (c.readable) {
            EXPECT_EQ(shown.flags & disasm::DISASM_NOT_INSTRUCTION, 0u) << c.limit;
            continue;
        }
        EXPECT_EQ(shown.flags, disasm::DISASM_NOT_INSTRUCTION) << c.limit;
        EXPECT_EQ(shown.size, 1u) << c.limit;
        ASSERT_EQ(shown.lines.size(), 1u) << c.limit;
        EXPECT_EQ(shown.lines[0].mnemonic, "Failed to read memory (Memory not configured in MMU)");
        EXPECT_TRUE(shown.lines[0].operands.empty());
    }
}

TEST(JovDisasm, A32BitAddressWhoseBytesLiePast4GiBIsUnreadable) {
    // Unit 0x15555556 of a 12-byte core is byte 0x100000008: cut to 32 bits it would be byte 8,
    // another instruction's code.
    jov_code_model memory(0x0F010001u, 0);
    // These bytes would be decoded if the address were cut to 32 bits, so the test can tell a
    // wrapped read from a refused one.
    memory.place(0, Counting(1, 24));
    memory.place(0x100000000ull, Counting(0x40, 24));
    const disasm::instruction narrow = disasm::CreateJovDisassembler()->disassemble(
        memory, TargetAddress(0x15555556u, TargetAddress::kind_32), disasm::OptionOpStrings);
    // The address is refused before the model is asked, so the error line does not come from a
    // failed read.
    EXPECT_TRUE(memory.reads.empty());
    EXPECT_EQ(narrow.flags, disasm::DISASM_NOT_INSTRUCTION);
    EXPECT_EQ(narrow.size, 1u);
    ASSERT_EQ(narrow.lines.size(), 1u);
    EXPECT_EQ(narrow.lines[0].mnemonic, "Failed to read memory (Memory not configured in MMU)");

    // A 64-bit address reads the group there.
    const disasm::instruction wide = disasm::CreateJovDisassembler()->disassemble(
        memory, TargetAddress(0x15555556u, TargetAddress::kind_64), disasm::OptionOpStrings);
    ASSERT_EQ(memory.reads.size(), 1u);
    EXPECT_EQ(memory.reads[0],
              (jov_code_model::read{0x100000008ull, TargetAddress::kind_64, 24, 12, 0}));
    // Byte 0x100000008 is eight past the start of the block that begins with 0x40, which makes
    // 0x48 the first byte.
    EXPECT_EQ(wide.bytes, Counting(0x48, 12));

    // The last group below 4 GiB is asked for only as far as 4 GiB.
    memory.reads.clear();
    memory.place(0xFFFFFFF0ull, std::vector<std::uint8_t>(12, 0));
    // The result is dropped because only the request counts. A full read of 24 bytes would reach
    // 0x100000008, so it is cut to 16, which still holds the whole instruction of twelve.
    disasm::CreateJovDisassembler()->disassemble(
        memory, TargetAddress(0x15555554u, TargetAddress::kind_32), disasm::OptionOpStrings);
    ASSERT_EQ(memory.reads.size(), 1u);
    EXPECT_EQ(memory.reads[0],
              (jov_code_model::read{0xFFFFFFF0ull, TargetAddress::kind_32, 16, 12, 0}));
}

TEST(JovDisasm, AModelWithoutRegistersFailsBeforeReadingCode) {
    jov_code_model memory(0x0F010001u);
    // The code is in place and only the registers are gone, so the exception has to come from a
    // register read and has to pass through the disassembler to its caller.
    memory.registers.clear();
    memory.place(0, Counting(0, 24));
    EXPECT_THROW(disasm::CreateJovDisassembler()->disassemble(
                     memory, TargetAddress(0, TargetAddress::kind_32), disasm::OptionOpStrings),
                 std::runtime_error);
    EXPECT_TRUE(memory.reads.empty());
}

TEST(JovDisModel, OnlyRamnStartIsReadAndOnlyIntoFourBytes) {
    jov_code_model memory(0x0F010001u);
    memory.registers[disasm::jov_register::ramn_start] = 0x12345678u;
    // The identity passed in has a core_rev of 2, while the register holds 0x00010001, so the
    // checks below show that the getter returns what it was given and not the register's value.
    disasm::jov_dis_model window(memory, disasm::CoreIdentity{0x0F010001u, 2, 3});
    EXPECT_EQ(window.GetCoreIdentity().core_id, 0x0F010001u);
    EXPECT_EQ(window.GetCoreIdentity().core_rev, 2u);
    EXPECT_EQ(window.GetCoreIdentity().version_word, 3u);

    const struct {
        // The name has to match exactly: another case or a trailing space is refused, and so is
        // the name of a register other than RAMN_START.
        const char* name;
        std::uint32_t bufferSize;
        bool answer;
    } cases[] = {
        {"RAMN_START", 4, true},   {"RAMN_START", 8, true},  {"RAMN_START", 3, false},
        {"RAMN_START", 0, false},  {"ramn_start", 4, false}, {"CORE_ID", 4, false},
        {"RAMN_START ", 4, false},
    };
    for (const auto& c : cases) {
        std::uint8_t buffer[8];
        // The fill of 0xEE and the size of 99 are marks: a refused read must leave both untouched,
        // and an accepted one must write four bytes and stop, also when the buffer holds eight.
        std::memset(buffer, 0xEE, sizeof buffer);
        std::uint32_t size = 99;
        memory.registerReads.clear();
        EXPECT_EQ(window.ReadRegisterByName(c.name, buffer, c.bufferSize, &size), c.answer)
            << c.name << " " << c.bufferSize;
        if (c.answer) {
            std::uint32_t value = 0;
            std::memcpy(&value, buffer, 4);
            EXPECT_EQ(value, 0x12345678u);
            EXPECT_EQ(size, 4u);
            EXPECT_EQ(buffer[4], 0xEE);
            EXPECT_EQ(memory.registerReads,
                      (std::vector<std::uint32_t>{disasm::jov_register::ramn_start}));
        } else {
            EXPECT_EQ(size, 99u);
            EXPECT_EQ(buffer[0], 0xEE);
            EXPECT_TRUE(memory.registerReads.empty());
        }
    }
    std::uint8_t bytes[12] = {};
    // These other calls return false and do not reach the memory underneath.
    EXPECT_FALSE(window.ReadMemory(0, 0, 4, 4, bytes, 0));
    EXPECT_FALSE(window.ReadInstructionBytes(0, 0, 4, bytes, 0));
    EXPECT_FALSE(window.DecodeInstructionBytes(bytes, bytes + 4, 4));
    EXPECT_TRUE(memory.reads.empty());
}

} // namespace
