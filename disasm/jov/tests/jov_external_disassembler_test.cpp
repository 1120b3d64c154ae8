// The Jov decoder against the tests' own encoder (jov_encoder.py beside this file), which builds
// words from the slot layout and the opcode rows and says what each must decode to: every row of
// every table with each value of each operand, idle and unmatched fields, the register-list rows
// (FENCE and LOADMULTIPLEVU among them) in the four-word form and through the short-form maps,
// the two-word register-list forms, buffers that end inside an instruction, under every option
// set, on cores of each generation and form. And what the decoder asks of its thread interface.

#include "disasm/jov/jov_external_disassembler.h"

#include "foundation/tests/support/program_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace disasm {
namespace {

// A thread interface that answers the identity and RAMN_START it is given and counts what it is
// asked.
class JovThreadStandIn : public CThreadInterface {
public:
    CoreIdentity identity;
    bool ramnReadable = false;
    std::uint32_t ramnStart = 0;
    int identityCalls = 0;
    std::vector<std::string> faults;

    CoreIdentity GetCoreIdentity() override {
        ++identityCalls;
        return identity;
    }
    bool ReadRegisterByName(const char* name, void* buffer, std::uint32_t size,
                            std::uint32_t* byteSize) override {
        if (std::strcmp(name, "RAMN_START") != 0 || size != 4 || byteSize == nullptr) {
            faults.push_back(std::string("register read of ") + name + " into " +
                             std::to_string(size) + " bytes");
            return false;
        }
        if (!ramnReadable) {
            return false;
        }
        std::memcpy(buffer, &ramnStart, 4);
        *byteSize = 4;
        return true;
    }
    bool ReadMemory(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*,
                    std::uint32_t) override {
        faults.push_back("ReadMemory");
        return false;
    }
    bool ReadInstructionBytes(std::uint32_t, std::uint32_t, std::uint32_t, void*,
                              std::uint32_t) override {
        faults.push_back("ReadInstructionBytes");
        return false;
    }
    bool DecodeInstructionBytes(void*, const void*, std::uint32_t) override {
        faults.push_back("DecodeInstructionBytes");
        return false;
    }
};

std::string JovHex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// The result as the encoder writes its expectations.
std::string JovRendered(bool ok, const ExternalDisassemblyResult& result) {
    std::string text = "ok=" + std::to_string(ok ? 1 : 0) + " size=" + std::to_string(result.size) +
                       " flags=" + JovHex(result.flags) + " next=" + JovHex(result.next_address);
    for (const auto& instruction : result.instructions) {
        text +=
            " | " + instruction.mnemonic + "/" + std::to_string(instruction.operands.size()) + " ";
        bool first = true;
        for (const auto& operand : instruction.operands) {
            if (!first) {
                text += ",";
            }
            first = false;
            for (char c : operand.text) {
                text += c == JOV_VALUE_MARKER ? std::string("<A0>") : std::string(1, c);
            }
            for (const auto& value : operand.values) {
                text += "{" + value.text + ":" + std::to_string(value.width) + ":" +
                        std::to_string(value.hint) + ":" + std::to_string(value.is_address) + "}";
            }
        }
    }
    if (!result.condition_text.empty() || !result.target_text.empty()) {
        text += " condition=" + result.condition_text + " target=" + result.target_text;
    }
    return text;
}

std::vector<std::string> JovFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::uint64_t JovNumber(const std::string& text) {
    return std::stoull(text, nullptr, 0);
}

std::vector<std::uint8_t> JovBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    if (hex == "-") {
        return bytes;
    }
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(JovExternalDisassembler, DecodesWhatTheEncoderBuilds) {
    const auto run = test_support::run_program({"/usr/bin/python3", XQ_JOV_ENCODER, "--cases"});
    ASSERT_TRUE(run.succeeded()) << run.output;
    const auto lines = test_support::output_lines(run.output);
    ASSERT_FALSE(lines.empty());

    int failures = 0;
    for (const auto& line : lines) {
        const auto fields = JovFields(line);
        ASSERT_EQ(fields.size(), 11u) << line;
        JovThreadStandIn thread;
        thread.identity.core_id = static_cast<std::uint32_t>(JovNumber(fields[1]));
        thread.identity.core_rev = 0x00010001;
        thread.identity.version_word = static_cast<std::uint32_t>(JovNumber(fields[2]));
        thread.ramnReadable = fields[3] != "-";
        thread.ramnStart =
            thread.ramnReadable ? static_cast<std::uint32_t>(JovNumber(fields[3])) : 0;
        // The buffer holds exactly the case's bytes, so that a read past it is seen by the
        // sanitizers.
        const std::vector<std::uint8_t> data = JovBytes(fields[9]);
        ExternalDisassemblyRequest request;
        request.options = static_cast<std::uint16_t>(JovNumber(fields[4]));
        request.format = static_cast<std::uint16_t>(JovNumber(fields[5]));
        request.address = JovNumber(fields[6]);
        request.offset = static_cast<std::uint32_t>(JovNumber(fields[7]));
        request.size = static_cast<std::uint32_t>(JovNumber(fields[8]));
        ASSERT_LE(request.size, data.size()) << line;
        request.bytes = data.data();
        ExternalDisassemblyResult result;
        const bool ok = CreateJovExternalDisassembler()->Disassemble(request, result, thread);
        const std::string got = JovRendered(ok, result);
        if (got != fields[10] || thread.identityCalls != 1 || !thread.faults.empty()) {
            if (++failures <= 25) {
                ADD_FAILURE() << fields[0] << " (options " << fields[4] << ", format " << fields[5]
                              << ", bytes " << fields[9] << ")\n  expected " << fields[10]
                              << "\n  decoded  " << got << "\n  identity asked "
                              << thread.identityCalls << " times"
                              << (thread.faults.empty() ? "" : ", then " + thread.faults[0]);
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << lines.size() << " cases";
}

// A Jov instruction value built field by field (position 0 its top bit), for the cases below.
struct jov_field {
    int position;
    int width;
    std::uint64_t value;
};

std::vector<std::uint8_t> JovWordBytes(int words, std::initializer_list<jov_field> fields) {
    // The four-word value starts with every slot idle; a short one with its missing words 0.
    unsigned __int128 value = words == 4 ? ~static_cast<unsigned __int128>(0) >> 32 : 0;
    for (const auto& f : fields) {
        for (int i = 0; i < f.width; ++i) {
            const int at = f.position + i;
            const unsigned __int128 bit = static_cast<unsigned __int128>(1) << (95 - at);
            if ((f.value >> (f.width - 1 - i)) & 1) {
                value |= bit;
            } else {
                value &= ~bit;
            }
        }
    }
    std::vector<std::uint8_t> bytes;
    for (int w = 0; w < words; ++w) {
        const auto word = static_cast<std::uint32_t>(value >> (24 * w)) & 0xFFFFFF;
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        bytes.push_back(static_cast<std::uint8_t>(word >> 16));
    }
    return bytes;
}

// The lines of a result: mnemonic, a blank and the operands joined by ",", each value after its
// marker as {text:width:hint}; lines joined by "; ".
std::string JovLines(const ExternalDisassemblyResult& result) {
    std::string text;
    for (const auto& instruction : result.instructions) {
        if (!text.empty()) {
            text += "; ";
        }
        text += instruction.mnemonic;
        for (std::size_t i = 0; i < instruction.operands.size(); ++i) {
            const auto& operand = instruction.operands[i];
            text += i == 0 ? " " : ",";
            text += operand.text == std::string(1, JOV_VALUE_MARKER) ? "<A0>" : operand.text;
            for (const auto& value : operand.values) {
                text += "{" + value.text + ":" + std::to_string(value.width) + ":" +
                        std::to_string(value.hint) + "}";
            }
        }
    }
    return text;
}

constexpr std::uint32_t jovNoRamn = 0xFFFFFFFFu;

// Register-list fields of the four-word form: opcode, keyword index, address field, DS mask,
// data mask, address mask.
std::vector<std::uint8_t> JovRegisterList(std::uint32_t opcode, std::uint32_t k, std::uint32_t r,
                                          std::uint32_t d, std::uint32_t data,
                                          std::uint32_t address) {
    return JovWordBytes(
        4, {{0, 6, opcode}, {6, 1, k}, {7, 16, r}, {23, 4, d}, {27, 32, data}, {59, 32, address}});
}

// The examples the decoder's description gives, word by word.
TEST(JovExternalDisassembler, DecodesTheDescribedExamples) {
    struct example {
        const char* what;
        std::uint32_t core_id;
        std::uint32_t version_word;
        std::uint32_t ramn;
        std::uint16_t options;
        std::uint16_t format;
        std::vector<std::uint8_t> bytes;
        bool ok;
        std::uint32_t size;
        std::uint32_t flags;
        const char* lines;
        std::uint32_t offset = 0;
    };
    const std::uint16_t text = JOV_OPTION_OPSTRINGS;
    const std::uint16_t hex = JOV_FORMAT_HEXVALS;
    const std::uint16_t sym = JOV_FORMAT_SYMBOLICS;
    const example examples[] = {
        {"all slots idle", 1, 0, jovNoRamn, text, 0, JovWordBytes(4, {}), true, 12, 0, "nop"},
        {"all slots idle, variable length", 0x10, 0x050100, jovNoRamn, text, 0,
         JovWordBytes(4, {{95, 1, 0}}), true, 12, 0, "nop"},
        {"FENCE", 1, 0, jovNoRamn, text, 0, JovRegisterList(58, 0, 0xFFFF, 0, 0, 0), true, 12, 0,
         "fence"},
        {"FENCE's fields with DBL", 1, 0, jovNoRamn, text, 0,
         JovRegisterList(58, 1, 0xFFFF, 0, 0, 0), true, 12, 0, "loadmultiplei dbl,#65535,"},
        {"LOADMULTIPLEVU in the oldest table", 1, 0, jovNoRamn, text, 0,
         JovRegisterList(57, 0, 0x8005, 0, 0, 0), true, 12, 0, "loadmultiplevu cmplx,#5,"},
        {"LOADMULTIPLEVU with hexvals", 1, 0x050100, jovNoRamn, text, hex,
         JovRegisterList(57, 0, 0x8005, 0, 0, 0), true, 12, 0, "loadmultiplevu cmplx,#0x0005,"},
        {"an immediate with hexvals", 1, 0, jovNoRamn, text, hex,
         JovWordBytes(4, {{0, 5, 26}, {5, 15, 5}}), true, 12, 0, "calcswpi #0x5"},
        {"address-register bit 31 before 510", 1, 0x030400, jovNoRamn, text, 0,
         JovRegisterList(57, 0, 2, 0, 0, 0x80000001u), true, 12, 0x80000000u,
         "loadmultiplea cmplx,ap2,ap0|xxx"},
        {"address-register bit 31 from 510", 1, 0x040000, jovNoRamn, text, 0,
         JovRegisterList(57, 0, 2, 0, 0, 0x80000001u), true, 12, 0,
         "loadmultiplea cmplx,ap2,ap0|vuen"},
        {"an address register above 7", 1, 0, jovNoRamn, text, 0,
         JovRegisterList(57, 1, 8, 1, 0x10001, 0), true, 12, 0x80000000u,
         "loadmultiplea dbl,xxx,dp0|dm0|ds0"},
        {"LOADMULTIPLEI at 0x9000 above RAMN_START", 1, 0, 0x4000, text, sym,
         JovRegisterList(58, 1, 0x9000, 0, 3, 0), true, 12, 0,
         "loadmultiplei dbl,<A0>{102400:2:9},dp0|dp1"},
        {"LOADMULTIPLEI at 0x9000 below RAMN_START", 1, 0, 0x1A000, text, sym,
         JovRegisterList(58, 1, 0x9000, 0, 3, 0), true, 12, 0,
         "loadmultiplei dbl,<A0>{102400:2:8},dp0|dp1"},
        {"LOADMULTIPLEI at 0xF800", 1, 0, 0x4000, text, sym,
         JovRegisterList(58, 1, 0xF800, 0, 0, 1), true, 12, 0,
         "loadmultiplei dbl,<A0>{129024:1:10},ap0"},
        {"LOADMULTIPLEI without RAMN_START", 1, 0, jovNoRamn, text, sym,
         JovRegisterList(58, 1, 0x9000, 0, 0, 0), true, 12, 0,
         "loadmultiplei dbl,<A0>{102400:0:8},"},
        {"LOADMULTIPLEI without symbolics", 1, 0, 0x4000, text, 0,
         JovRegisterList(58, 1, 0x9000, 0, 0, 0), true, 12, 0, "loadmultiplei dbl,#36864,"},
        {"LOADMULTIPLEI without opstrings", 1, 0, 0x4000, JOV_OPTION_EFFADDRS, sym,
         JovRegisterList(58, 1, 0x9000, 0, 0, 0), true, 12, 0, " ,,"},
        {"two-word tag 7 with register 8", 0x10, 0x050100, jovNoRamn, text, 0,
         JovWordBytes(2, {{48, 12, 8}, {91, 5, 7}}), false, 6, 0, ""},
        {"two-word tag 31 without opstrings", 0x10, 0x050100, jovNoRamn, 0, 0,
         JovWordBytes(2, {{48, 12, 5}, {60, 31, 1}, {91, 5, 31}}), true, 6, 0x28002, " ,,; call"},
        {"two-word tag 15", 0x10, 0x050100, jovNoRamn, text, sym,
         JovWordBytes(2, {{48, 12, 5}, {60, 31, 0x40000000}, {91, 5, 15}}), true, 6, 0x28002,
         "loadmultipleargs dbl,<A0>{5:0:0},dm12; call"},
        {"one-word FENCE, CONTROL idle", 0x10, 0x050100, jovNoRamn, text, 0,
         JovWordBytes(1, {{72, 6, 58}, {88, 4, 15}, {93, 3, 1}}), true, 3, 0, "fence"},
        {"one-word FENCE, then CALL", 0x10, 0x030400, jovNoRamn, text, 0,
         JovWordBytes(1, {{72, 6, 58}, {88, 4, 4}, {93, 3, 1}}), true, 3, 0x28002, "fence; call"},
        {"COMBINER 10 in its top four bits", 1, 0, jovNoRamn, text, 0,
         JovWordBytes(4, {{55, 6, 0x28}}), true, 12, 0, "combinerealimag omul0"},
        {"COMBINER 0 in its top two bits", 1, 0, jovNoRamn, text, 0,
         JovWordBytes(4, {{55, 6, 0x01}}), true, 12, 0, "combinesum ocomb0,oacc0"},
        {"CONTROL 15 in a four-bit table", 1, 0x040000, jovNoRamn, text, 0,
         JovWordBytes(4, {{91, 4, 15}}), true, 12, 0, "nop"},
        {"CONTROL 3 in the oldest table", 7, 0, jovNoRamn, text, 0, JovWordBytes(4, {{91, 5, 3}}),
         true, 12, 0x28001, "jumpc"},
        {"CONTROL 3 at version 410", 6, 0, jovNoRamn, text, 0, JovWordBytes(4, {{91, 5, 3}}), true,
         12, 0, "trace1"},
        {"CONTROL 3 at version 620", 1, 0x050100, jovNoRamn, text, 0, JovWordBytes(4, {{91, 4, 3}}),
         true, 12, 0, "halt"},
        {"MULTIPLIER operand 7 in the oldest table", 1, 0, jovNoRamn, text, 0,
         JovWordBytes(4, {{44, 5, 8}, {49, 3, 0}, {52, 3, 7}}), true, 12, 0x80000000u,
         "mulcmplx dm0,#7"},
        {"MULTIPLIER operand 7 at version 310", 3, 0, jovNoRamn, text, 0,
         JovWordBytes(4, {{44, 5, 8}, {49, 3, 0}, {52, 3, 7}}), true, 12, 0,
         "mulcmplx dm0,mul_one"},
        {"PRILDST 1111001100 in the oldest table", 1, 0, jovNoRamn, text, 0,
         JovWordBytes(4, {{0, 20, 0xF3000}}), true, 12, 0, "store dbl,dp0,ap0,ai0"},
        {"PRILDST 1111001100 at version 510", 1, 0x040000, jovNoRamn, text, 0,
         JovWordBytes(4, {{0, 20, 0xF3000}}), true, 12, 0, "log cmplx,value,dp0"},
        {"a variant of 16 before version 450 is fixed-form", 16, 0, jovNoRamn, text, 0,
         JovWordBytes(4, {}), true, 12, 0, "nop"},
        // Register lists through a short-form map: the fields past the instruction's last bit
        // read as 0, only bit 95 (the DS mask's top bit, 1 in every one-word form) reaching it.
        {"one-word LOADMULTIPLEA", 0x10, 0x050100, jovNoRamn, text, 0,
         JovWordBytes(1, {{72, 6, 57}, {78, 1, 1}, {79, 14, 1}, {93, 3, 1}}), true, 3, 0,
         "loadmultiplea dbl,ap4,ds3"},
        {"one-word LOADMULTIPLEARGS", 0x10, 0x050100, jovNoRamn, text, hex,
         JovWordBytes(1, {{72, 6, 59}, {78, 1, 0}, {79, 13, 0x1FFF}, {93, 3, 1}}), true, 3, 0,
         "loadmultipleargs cmplx,#0xfff8,ds3"},
        {"two-word LOADMULTIPLEI with SCALE's map", 0x10, 0x050100, jovNoRamn, text, 0,
         JovWordBytes(
             2, {{48, 6, 58}, {54, 1, 1}, {55, 16, 0}, {71, 4, 0}, {75, 17, 0x10001}, {92, 4, 11}}),
         true, 6, 0, "loadmultiplei dbl,#0,dp11|dp12|dp14|dp15|dm15"},
        {"two-word LOADMULTIPLEI with CONTROL's map", 0x10, 0x050100, jovNoRamn, text, 0,
         JovWordBytes(2, {{48, 6, 58},
                          {54, 1, 1},
                          {55, 13, 0},
                          {68, 3, 0},
                          {71, 1, 0},
                          {72, 20, 0},
                          {92, 4, 3}}),
         true, 6, 0x28001, "loadmultiplei dbl,#0,dp11|dp12; jump"},
        // Offsets near the top of the 32-bit range: a bound on offset + 3 computed in 32 bits
        // would wrap and read before the buffer.
        {"offset 0xFFFFFFFE", 1, 0, jovNoRamn, text, 0, JovWordBytes(4, {}), false, 0, 0, "",
         0xFFFFFFFEu},
        {"offset 0xFFFFFFFD", 0x10, 0x050100, jovNoRamn, text, 0, JovWordBytes(4, {}), false, 0, 0,
         "", 0xFFFFFFFDu},
        {"offset at the buffer's end", 1, 0, jovNoRamn, text, 0, JovWordBytes(4, {}), false, 0, 0,
         "", 12},
    };
    for (const auto& e : examples) {
        JovThreadStandIn thread;
        thread.identity = {e.core_id, 0, e.version_word};
        thread.ramnReadable = e.ramn != jovNoRamn;
        thread.ramnStart = e.ramn;
        ExternalDisassemblyRequest request;
        request.options = e.options;
        request.format = e.format;
        request.offset = e.offset;
        request.bytes = e.bytes.data();
        request.size = static_cast<std::uint32_t>(e.bytes.size());
        ExternalDisassemblyResult result;
        EXPECT_EQ(CreateJovExternalDisassembler()->Disassemble(request, result, thread), e.ok)
            << e.what;
        EXPECT_EQ(result.size, e.size) << e.what;
        EXPECT_EQ(result.flags, e.flags) << e.what;
        EXPECT_EQ(JovLines(result), e.lines) << e.what;
        EXPECT_TRUE(thread.faults.empty()) << e.what;
    }
}

// The decoder keeps nothing between calls: a core whose identity changes is decoded with the
// new generation's tables on the next call.
TEST(JovExternalDisassembler, TakesTheIdentityOfEachCall) {
    // CONTROL field 3 after an idle four-word instruction: JUMPC on the oldest core, TRACE1 on
    // a core of version 310, nothing on a core of version 450 (odd codes there have no row).
    const std::uint8_t bytes[12] = {0xE3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct identity_case {
        std::uint32_t core_id;
        std::uint32_t version_word;
        const char* text;
        std::uint32_t flags;
    } const cases[] = {{1, 0, "jumpc", 0x28001},
                       {3, 0, "trace1", 0},
                       {1, 0x030400, "invalid control", 0x80000000u},
                       {1, 0, "jumpc", 0x28001}};
    const auto decoder = CreateJovExternalDisassembler();
    JovThreadStandIn thread;
    for (const auto& c : cases) {
        thread.identity = {c.core_id, 0, c.version_word};
        ExternalDisassemblyRequest request;
        request.options = JOV_OPTION_OPSTRINGS;
        request.bytes = bytes;
        request.size = sizeof bytes;
        ExternalDisassemblyResult result;
        ASSERT_TRUE(decoder->Disassemble(request, result, thread));
        ASSERT_EQ(result.instructions.size(), 1u);
        EXPECT_EQ(result.instructions[0].mnemonic, c.text) << JovHex(c.version_word);
        EXPECT_EQ(result.flags, c.flags) << JovHex(c.version_word);
    }
}

} // namespace
} // namespace disasm
