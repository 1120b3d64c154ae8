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
