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
// Input (numbers little-endian): CORE_ID (4 bytes), version word (4), RAMN_START (4), a flags
// byte (bit 0 RAMN_START readable, bit 1 the offset taken as it is rather than within the
// buffer), options (2), format (2), address (8), offset (4), a count of bytes cut from the
// buffer's end (4), then the buffer.

#include "fuzz/fuzz_input.h"

#include "disasm/jov/jov_external_disassembler.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const jov_fuzz_header header = JovFuzzHeader(in);
    const std::string code = in.rest();
    JovDecoderHalf(header, code);
    return 0;
}
