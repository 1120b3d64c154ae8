/*
 * Decodes one Jov instruction by turning the unit address into a byte address, reading the 12-byte
 * group that holds it and the next one, and handing both to the external decoder. The decoder
 * reaches the target only through a jov_dis_model built for this call. Its result is then checked
 * against the number of bytes really delivered before it becomes an instruction record. Operand
 * values pass through the model's symbol lookup on the way into the lines.
 */
#include "disasm/jov/jov_disasm.h"

#include "disasm/disassembler_options.h"
#include "disasm/jov/jov_dis_model.h"
#include "disasm/jov/jov_external_disassembler.h"
#include "disasm/jov/parse_unsigned_text.h"
#include "targets/jov_config.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace disasm {
namespace {

// Jov memory is organised in groups of 12 bytes; an instruction of up to 12 bytes starting in
// one lies within it and the next.
constexpr std::uint32_t jov_group_bytes = 12;
// The offset in the first group is at most 11, so an instruction of 12 bytes ends at byte 23 at
// the latest.
constexpr std::uint32_t jov_group_read = 2 * jov_group_bytes;

// On cores after variant 3 a zero word at byte 12 of this profile block places register-list
// addresses in the window at 0x7F0000.
constexpr std::uint64_t jov_window_word_address = 0x484E820u;
constexpr std::uint32_t jov_window_read = 16;
constexpr std::uint32_t jov_window_unit = 4;
constexpr std::uint32_t jov_window_attribute = 16;
constexpr std::uint32_t jov_window_base = 0x7F0000u;

constexpr std::uint64_t jov_engine_four_gib = 0x100000000ull;

constexpr const char* jov_engine_separator = " ";
constexpr const char* jov_engine_register_list_load = "LOADMULTIPLEI";

// The decoder's format flags from the option word.
std::uint16_t JovFormatBits(std::uint32_t options) {
    // The decoder has its own bit numbers. Apart from OptionUpperCase, the options tested here lie
    // above bit 15 and would be lost in a plain cast to 16 bits.
    std::uint16_t format = 0;
    if (options & OptionHexVals) {
        format |= 0x1;
    }
    if (options & OptionUpperCase) {
        format |= 0x2;
    }
    if (options & OptionSymbolics) {
        format |= 0x4;
    }
    if (options & OptionBit19) {
        format |= 0x8;
    }
    if (options & OptionShowIsa) {
        format |= 0x10;
    }
    return format;
}

std::string JovEngineHexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Whether register-list addresses of a core after variant 3 lie in the window.
bool JovWindowApplies(model& memory) {
    std::uint8_t block[jov_window_read] = {};
    memory.read_memory(TargetAddress(jov_window_word_address, TargetAddress::kind_32),
                       jov_window_read, jov_window_unit, block, jov_window_attribute);
    std::uint32_t word = 0;
    std::memcpy(&word, block + 12, sizeof word);
    return word == 0;
}

instruction JovReadErrorInstruction(model& memory, const TargetAddress& address,
                                    const std::uint8_t* delivered, std::uint64_t count) {
    instruction result(address, 0, DISASM_NOT_INSTRUCTION, 0);
    result.bytes.assign(delivered, delivered + count);
    // The size is 1 even when no bytes were delivered, so a caller that advances by it moves on
    // past an unreadable address.
    result.size = 1;
    line text(jov_engine_separator);
    text.mnemonic = memory.read_error_text();
    result.lines.push_back(std::move(text));
    return result;
}

} // namespace

bool IsJovLoadMultipleI(const std::string& mnemonic) {
    const std::size_t n = std::strlen(jov_engine_register_list_load);
    if (mnemonic.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The cast matters: toupper is undefined for a negative char other than EOF.
        if (std::toupper(static_cast<unsigned char>(mnemonic[i])) !=
            jov_engine_register_list_load[i]) {
            return false;
        }
    }
    return true;
}

std::uint32_t JovUnitBytes(std::uint32_t coreId) {
    // One address step covers 12 bytes on cores whose low 16 id bits are below 16, otherwise 3:
    // address 5 is byte 60 or byte 15.
    return (coreId & 0xFFFFu) < 16 ? 12 : 3;
}

instruction jov_disasm::disassemble(model& memory, const TargetAddress& address,
                                    std::uint32_t options) {
    CoreIdentity identity{};
    identity.core_id = memory.read_register(jov_register::core_id).to_uint32();
    identity.core_rev = memory.read_register(jov_register::core_rev).to_uint32();
    const auto* config = dynamic_cast<const targets::jov::config*>(memory.cpu_info());
    // A model whose processor description is not a Jov one gives a null config, and the version
    // word is then 0.
    identity.version_word = config != nullptr ? config->version_word() : 0;
    const std::uint32_t variant = identity.core_id & 0xFFFFu;
    jov_dis_model thread(memory, identity);

    // The byte address is a 64-bit product; a 32-bit address whose bytes lie past 4 GiB is not
    // cut back into the first 4 GiB, where it would name other code.
    const std::uint32_t unitBytes = JovUnitBytes(identity.core_id);
    const std::uint64_t byteAddress = std::uint64_t{unitBytes} * address.value;
    const bool narrow = address.kind == TargetAddress::kind_32;
    if (narrow && byteAddress >= jov_engine_four_gib) {
        return JovReadErrorInstruction(memory, address, nullptr, 0);
    }
    // With 3-byte units address 5 is byte 15, so r is 3 and the group starts at byte 12.
    const std::uint32_t r = static_cast<std::uint32_t>(byteAddress % jov_group_bytes);
    const std::uint64_t group = byteAddress - r;
    std::uint64_t asked = jov_group_read;
    if (narrow) {
        // 4 GiB is not a multiple of 12: the last group starts at 0xFFFFFFFC, where only 4 bytes
        // are left to ask for.
        asked = std::min<std::uint64_t>(asked, jov_engine_four_gib - group);
    }
    std::uint8_t bytes[jov_group_read] = {};
    const std::uint64_t got =
        memory.read_memory(TargetAddress(group, address.kind), asked, jov_group_bytes, bytes, 0);

    ExternalDisassemblyRequest request;
    request.options = static_cast<std::uint16_t>(options & 0xF);
    request.format = JovFormatBits(options);
    request.address = group;
    request.offset = r;
    request.bytes = bytes;
    request.size = jov_group_read;
    ExternalDisassemblyResult decoded;
    CExternalJOVDisassembler decoder;
    decoder.Disassemble(request, decoded, thread);

    // Keeps the copy below inside the buffer whatever size the decoder reports: with r at 3 at
    // most 21 bytes remain.
    const std::uint32_t length = std::min<std::uint32_t>(decoded.size, jov_group_read - r);
    // Bytes the model did not deliver would be decoded as zero words and shown as code.
    if (got < std::uint64_t{r} + length) {
        // Keeps what was delivered from the instruction's start, at most one unit because the
        // error record spans one. With r at 9 and 10 bytes read, one byte is kept.
        const std::uint64_t have = got > r ? std::min<std::uint64_t>(got - r, unitBytes) : 0;
        return JovReadErrorInstruction(memory, address, bytes + r, have);
    }

    instruction result(address, 0, decoded.flags, 0);
    result.bytes.assign(bytes + r, bytes + r + length);
    // The size counts address units, not bytes: 6 bytes in 3-byte units advance the address by 2.
    result.size = length / unitBytes;
    // Without any of the four low options the caller gets only bytes, flags and size.
    // OptionSymbolics alone also ends here, as it is bit 18.
    if ((options & 0xF) == 0) {
        return result;
    }
    const bool text = (options & OptionOpStrings) != 0;
    const bool values = (options & (OptionEffAddrs | OptionTracing | OptionSymbolics)) != 0;
    for (const ExternalInstruction& part : decoded.instructions) {
        line shown(jov_engine_separator);
        if (text) {
            shown.mnemonic = part.mnemonic;
        }
        for (const ExternalOperand& operand : part.operands) {
            std::string t = text ? operand.text : std::string();
            // A value's symbol text replaces the decoder's operand text; an operand without values
            // keeps the latter.
            if (values) {
                for (const ExternalOperandValue& value : operand.values) {
                    std::string number;
                    // Value text that is not a number is no failure: the catch passes it to the
                    // symbol lookup unchanged.
                    try {
                        std::uint32_t n = ParseUnsignedText(value.text);
                        // The window test comes last because it reads target memory, which is
                        // needed only for an address of a register-list load on a later core.
                        if (value.is_address && variant > 3 && IsJovLoadMultipleI(shown.mnemonic) &&
                            JovWindowApplies(memory)) {
                            // Only the low 16 bits survive the move into the window: 0x451234
                            // becomes 0x7F1234.
                            n = (n & 0xFFFFu) + jov_window_base;
                        }
                        number = JovEngineHexText(n);
                    } catch (const boost::bad_lexical_cast&) {
                        number = value.text;
                    }
                    t = memory.symbol_text(number, value.hint, value.width);
                }
            }
            shown.operands.push_back(std::move(t));
        }
        result.lines.push_back(std::move(shown));
    }
    return result;
}

boost::shared_ptr<disassembler> CreateJovDisassembler() {
    // The word class is required: the engine name constant jov_disasm in this namespace hides the
    // class of the same name.
    return boost::make_shared<class jov_disasm>();
}

} // namespace disasm
