// Jov code from the input through the Jov instruction decoder, over a thread interface with the
// input's identity and RAMN_START. The decoder promises: no exception; no read outside the
// request's buffer (the buffer is exactly the request's size, so the sanitizers see one), and
// none outside the instruction it decodes (bytes around it changed give the same result); a
// decoded instruction of 3, 6 or 12 bytes within the buffer, with its lines and the next address
// of its form; a refusal that adds nothing (but the size 6 of the one two-word pattern without
// meaning); only the flow and invalid flags; texts in the case the format asks for and, without
// opstrings, none (the CALL of the short register-list forms aside); of its thread interface only
// the identity, once, and RAMN_START into 4 bytes.
//
// The same code as Jov code memory from byte 0 through the Jov disassembly engine, over a model
// with the input's registers and core description: no exception; of the model only CORE_ID,
// CORE_REV and RAMN_START, the 24-byte group read and the profile word of the window rule; an
// instruction of 3, 6 or 12 bytes as read at its byte address and its size in address units, or
// the read-error line of one unit where the code ends; no lines without one of the four text
// options.
//
// Input (numbers little-endian): CORE_ID (4 bytes), version word (4), RAMN_START (4), a flags
// byte (bit 0 RAMN_START readable, bit 1 the offset taken as it is rather than within the
// buffer, bit 2 the engine's address 64-bit), options (2), format (2), address (8), offset (4),
// a count of bytes cut from the buffer's end (4), then the buffer.

#include "fuzz/disasm_block_model.h"
#include "fuzz/fuzz_input.h"

#include "disasm/disassembler_options.h"
#include "disasm/jov/jov_dis_model.h"
#include "disasm/jov/jov_disasm.h"
#include "disasm/jov/jov_external_disassembler.h"
#include "targets/jov_config.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

struct jov_fuzz_header {
    std::uint32_t core_id = 0;
    std::uint32_t version_word = 0;
    std::uint32_t ramn_start = 0;
    std::uint8_t flags = 0;
    std::uint16_t options = 0;
    std::uint16_t format = 0;
    std::uint64_t address = 0;
    std::uint32_t offset = 0;
    std::uint32_t cut = 0;
};

jov_fuzz_header JovFuzzHeader(fuzz::byte_reader& in) {
    jov_fuzz_header header;
    header.core_id = in.word();
    header.version_word = in.word();
    header.ramn_start = in.word();
    header.flags = in.byte();
    header.options = static_cast<std::uint16_t>(in.byte() | in.byte() << 8);
    header.format = static_cast<std::uint16_t>(in.byte() | in.byte() << 8);
    header.address = in.word() | std::uint64_t{in.word()} << 32;
    header.offset = in.word();
    header.cut = in.word();
    return header;
}

class JovFuzzThread : public disasm::CThreadInterface {
public:
    explicit JovFuzzThread(const jov_fuzz_header& header) : header_(header) {}

    int identity_calls = 0;

    disasm::CoreIdentity GetCoreIdentity() override {
        ++identity_calls;
        return {header_.core_id, 0x00010001, header_.version_word};
    }
    bool ReadRegisterByName(const char* name, void* buffer, std::uint32_t size,
                            std::uint32_t* byteSize) override {
        fuzz::check(std::strcmp(name, "RAMN_START") == 0 && size == 4 && byteSize != nullptr,
                    std::string("register read of ") + name);
        if ((header_.flags & 1) == 0) {
            return false;
        }
        std::memcpy(buffer, &header_.ramn_start, 4);
        *byteSize = 4;
        return true;
    }
    bool ReadMemory(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*,
                    std::uint32_t) override {
        fuzz::fail("the decoder read memory");
    }
    bool ReadInstructionBytes(std::uint32_t, std::uint32_t, std::uint32_t, void*,
                              std::uint32_t) override {
        fuzz::fail("the decoder read instruction bytes");
    }
    bool DecodeInstructionBytes(void*, const void*, std::uint32_t) override {
        fuzz::fail("the decoder asked for byte order");
    }

private:
    const jov_fuzz_header& header_;
};

bool JovDecode(const jov_fuzz_header& header, const std::vector<std::uint8_t>& buffer,
               disasm::ExternalDisassemblyResult& result) {
    disasm::ExternalDisassemblyRequest request;
    request.options = header.options;
    request.format = header.format;
    request.address = header.address;
    request.offset = header.offset;
    request.bytes = buffer.data();
    request.size = static_cast<std::uint32_t>(buffer.size());
    JovFuzzThread thread(header);
    bool ok = false;
    try {
        ok = disasm::CreateJovExternalDisassembler()->Disassemble(request, result, thread);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        fuzz::fail(std::string("exception: ") + e.what());
    }
    fuzz::check(thread.identity_calls == 1,
                "identity asked " + std::to_string(thread.identity_calls) + " times");
    return ok;
}

std::string JovFuzzText(bool ok, const disasm::ExternalDisassemblyResult& result) {
    std::string text = std::to_string(ok) + " " + std::to_string(result.size) + " " +
                       std::to_string(result.flags) + " " + std::to_string(result.next_address);
    for (const auto& instruction : result.instructions) {
        text += "|" + instruction.mnemonic;
        for (const auto& operand : instruction.operands) {
            text += "," + operand.text;
            for (const auto& value : operand.values) {
                text += "{" + value.text + ":" + std::to_string(value.width) + ":" +
                        std::to_string(value.hint) + ":" + std::to_string(value.is_address) + "}";
            }
        }
    }
    return text + "|" + result.condition_text + "|" + result.target_text;
}

void JovCheckCase(const std::string& text, bool upper) {
    for (char c : text) {
        fuzz::check(!(upper ? c >= 'a' && c <= 'z' : c >= 'A' && c <= 'Z'),
                    "a letter in the wrong case: " + text);
    }
}

void JovDecoderHalf(const jov_fuzz_header& header, const std::string& code) {
    std::size_t size = code.size();
    size -= header.cut % (size + 1);
    jov_fuzz_header request = header;
    if ((header.flags & 2) == 0) {
        request.offset = static_cast<std::uint32_t>(header.offset % (size + 1));
    }
    const std::vector<std::uint8_t> buffer(code.begin(), code.begin() + static_cast<long>(size));
    disasm::ExternalDisassemblyResult result;
    const bool ok = JovDecode(request, buffer, result);

    constexpr std::uint32_t known = disasm::JOV_FLOW_BRANCH | disasm::JOV_FLOW_CALL |
                                    disasm::JOV_FLOW_RETURN | disasm::JOV_NOT_INSTRUCTION;
    fuzz::check((result.flags & ~known) == 0, "flags " + std::to_string(result.flags));
    fuzz::check(result.condition_text.empty() && result.target_text.empty(),
                "a condition or target text");
    if (!ok) {
        fuzz::check(result.instructions.empty(), "instructions of a refused decode");
        fuzz::check(result.size == 0 || (result.size == 6 && result.flags == 0),
                    "size " + std::to_string(result.size) + " of a refused decode");
        return;
    }
    fuzz::check(result.size == 3 || result.size == 6 || result.size == 12,
                "size " + std::to_string(result.size));
    fuzz::check(std::uint64_t{request.offset} + result.size <= size,
                "an instruction past the buffer's end");
    const std::uint64_t units = result.next_address - request.address;
    fuzz::check(units == 1 || (units == result.size / 3 && result.size != 12) ||
                    (units == 4 && result.size == 12),
                "next address " + std::to_string(units) + " units on");
    fuzz::check(!result.instructions.empty(), "an instruction without lines");
    const bool text = (request.options & disasm::JOV_OPTION_OPSTRINGS) != 0;
    const bool upper = (request.format & disasm::JOV_FORMAT_UPPERCASE) != 0;
    for (const auto& instruction : result.instructions) {
        JovCheckCase(instruction.mnemonic, upper);
        fuzz::check(text || instruction.mnemonic.empty() || instruction.mnemonic == "call" ||
                        instruction.mnemonic == "CALL",
                    "a mnemonic without opstrings: " + instruction.mnemonic);
        for (const auto& operand : instruction.operands) {
            JovCheckCase(operand.text, upper);
            fuzz::check(text || (operand.text.empty() && operand.values.empty()),
                        "operand text without opstrings");
            for (const auto& value : operand.values) {
                fuzz::check(value.is_address == 1 && !value.text.empty(), "a value");
                fuzz::check(operand.text == std::string(1, disasm::JOV_VALUE_MARKER),
                            "a value without the marker");
            }
        }
    }

    // The bytes around the instruction are not read: changed, the result is the same.
    std::vector<std::uint8_t> changed = buffer;
    for (std::size_t i = 0; i < changed.size(); ++i) {
        if (i < request.offset || i >= request.offset + result.size) {
            changed[i] = static_cast<std::uint8_t>(~changed[i]);
        }
    }
    disasm::ExternalDisassemblyResult again;
    const bool okAgain = JovDecode(request, changed, again);
    fuzz::check(JovFuzzText(okAgain, again) == JovFuzzText(ok, result),
                "the bytes around the instruction changed its decoding");
}

// Jov code memory from byte 0 with the input's identity registers and core description.
class JovFuzzModel : public fuzz::block_model {
public:
    JovFuzzModel(const jov_fuzz_header& header, std::vector<std::uint8_t> code)
        : fuzz::block_model(0, std::move(code), 0x100000, 0, (header.flags & 4) != 0 ? 0x2C : 0x0C),
          header_(header), config_(header.core_id, header.version_word, 0) {}

    variant read_register(std::uint32_t index) override {
        switch (index) {
        case disasm::jov_register::core_id:
            return variant(header_.core_id);
        case disasm::jov_register::core_rev:
            return variant(std::uint32_t{0x00010001});
        case disasm::jov_register::ramn_start:
            return variant(header_.ramn_start);
        default:
            fuzz::fail("the engine read register " + std::to_string(index));
        }
    }
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length,
                              std::uint32_t unit, std::uint8_t* buffer,
                              std::uint32_t attribute) override {
        const bool group = length <= 24 && unit == 12 && attribute == 0 && address.value % 12 == 0;
        const bool window =
            address.value == 0x484E820u && length == 16 && unit == 4 && attribute == 16;
        fuzz::check(group || window,
                    "a read of " + std::to_string(length) + " bytes at " + address.ToString());
        return fuzz::block_model::read_memory(address, length, unit, buffer, attribute);
    }
    const targets::cpu_info* cpu_info() override { return &config_; }

private:
    const jov_fuzz_header& header_;
    targets::jov::config config_;
};

void JovEngineHalf(const jov_fuzz_header& header, const std::string& code) {
    const std::vector<std::uint8_t> bytes(code.begin(), code.end());
    JovFuzzModel memory(header, bytes);
    const std::uint32_t unitBytes = disasm::JovUnitBytes(header.core_id);
    const std::uint32_t kind =
        (header.flags & 4) != 0 ? TargetAddress::kind_64 : TargetAddress::kind_32;
    const std::uint64_t units = bytes.size() / unitBytes + 1;
    const TargetAddress at((header.flags & 2) != 0 ? header.address : header.offset % units, kind);
    std::uint32_t options = header.options & 0xFu;
    const std::uint32_t formats[][2] = {{disasm::JOV_FORMAT_HEXVALS, disasm::OptionHexVals},
                                        {disasm::JOV_FORMAT_UPPERCASE, disasm::OptionUpperCase},
                                        {disasm::JOV_FORMAT_SYMBOLICS, disasm::OptionSymbolics},
                                        {disasm::JOV_FORMAT_OPTION_80000, disasm::OptionBit19},
                                        {disasm::JOV_FORMAT_SHOW_ISA, disasm::OptionShowIsa}};
    for (const auto& f : formats) {
        if ((header.format & f[0]) != 0) {
            options |= f[1];
        }
    }
    disasm::instruction shown;
    try {
        shown = disasm::CreateJovDisassembler()->disassemble(memory, at, options);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        fuzz::fail(std::string("engine exception: ") + e.what());
    }
    fuzz::check(shown.address == at, "the instruction's address");
    const bool readError = (shown.flags & disasm::DISASM_NOT_INSTRUCTION) != 0 &&
                           shown.lines.size() == 1 &&
                           shown.lines[0].mnemonic == memory.read_error_text();
    if (readError) {
        fuzz::check(shown.size == 1 && shown.bytes.size() <= unitBytes, "a read-error line");
        return;
    }
    fuzz::check(shown.size == 1 || shown.size == 2 || shown.size == 4,
                "size " + std::to_string(shown.size) + " units");
    const std::uint64_t length = std::uint64_t{shown.size} * unitBytes;
    fuzz::check(shown.bytes.size() == length && (length == 3 || length == 6 || length == 12),
                "bytes " + std::to_string(shown.bytes.size()));
    const std::uint64_t first = at.value * unitBytes;
    fuzz::check(first + length <= bytes.size() &&
                    std::equal(shown.bytes.begin(), shown.bytes.end(), bytes.begin() + first),
                "bytes other than the code at the instruction");
    // Without the four text options no lines; with them a line per decoded part (none for the
    // one two-word pattern the decoder refuses).
    fuzz::check((options & 0xF) != 0 || shown.lines.empty(), "lines without the text options");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const jov_fuzz_header header = JovFuzzHeader(in);
    const std::string code = in.rest();
    JovDecoderHalf(header, code);
    JovEngineHalf(header, code);
    return 0;
}
