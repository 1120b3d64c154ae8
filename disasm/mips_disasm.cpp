#include "disasm/mips_disasm.h"

#include "disasm/carbon_mips_dis_model.h"
#include "disasm/disassembler_options.h"
#include "disasm/isa_mode_text.h"
#include "disasm/nanomips/nanomips_decoder.h"
#include "foundation/text/strings.h"
#include "symbols/split_string.h"

#include <algorithm>
#include <cstring>

namespace disasm {

namespace {

constexpr const char* address_before_text =
    "Disassembler has returned address_after_instruction(0x%08llx) before address(0x%08llx)";
constexpr const char* unsupported_mode_text = "ISA Mode is not supported by disassembler";
constexpr const char* unspecified_error_text = "The disassembler failed with an unspecified error";
constexpr const char* data_word = ".word";
constexpr const char* separator = ",";
constexpr const char* blanks = "\t\n\r\v ";

// Flow flags of the nanoMIPS entry kinds 0 to 5.
constexpr std::uint32_t nano_kind_flags[] = {
    DISASM_FLOW_CONTROL | DISASM_TARGET_UNKNOWN | DISASM_TRAP,
    0,
    DISASM_FLOW_CONTROL | DISASM_TARGET_UNKNOWN | DISASM_EXCEPTION_RETURN,
    DISASM_FLOW_CONTROL | DISASM_TARGET_UNKNOWN | DISASM_CALL,
    DISASM_FLOW_CONTROL | DISASM_TARGET_UNKNOWN | DISASM_RETURN,
    DISASM_FLOW_CONTROL | DISASM_TARGET_UNKNOWN | DISASM_BRANCH,
};

// The common shape of a decoder's text, a mnemonic and operands already joined by single spaces
// ("ADDIU a0, a1, 0x4"), split without copying the operands: true with mnemonic and operands
// set, false (nothing set) for any other text, which the piece walk handles.
bool JoinedOperands(std::string& text, std::string& mnemonic, std::string& operands) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v';
    };
    const std::size_t size = text.size();
    if (size == 0 || blank(text[0])) {
        return false;
    }
    std::size_t end = 0;
    while (end < size && !blank(text[end])) {
        ++end;
    }
    std::size_t start = end;
    while (start < size && blank(text[start])) {
        ++start;
    }
    for (std::size_t i = start; i < size; ++i) {
        const char c = text[i];
        if (c != ' ' && blank(c)) {
            return false;
        }
        if (c == ' ' && (i + 1 == size || text[i + 1] == ' ')) {
            return false;
        }
    }
    mnemonic.assign(text, 0, end);
    text.erase(0, start);
    operands = std::move(text);
    return true;
}

// The decoders print ASCII (and the 0xA2 marker, no letter): the conversion is the C locale's,
// whatever locale the host program set.
void ConvertCase(std::string& text, bool upper) {
    if (upper) {
        for (char& c : text) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    } else {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
}

// Fills a new line (no mnemonic, no operands) with the mnemonic of the text and, when the
// operand text is not empty, the comma-separated pieces of it (empty pieces dropped, none
// trimmed).
void FillMipsLine(line& result, const std::string& text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* blank = begin;
    while (blank != end && *blank != ' ' && *blank != '\t')
        ++blank;
    result.mnemonic.append(begin, static_cast<std::size_t>(blank - begin));
    if (blank == end)
        return;
    result.operands.reserve(4);
    // The pieces are a few characters each: scanned in place rather than searched for.
    for (const char* start = blank + 1; start < end;) {
        const char* comma = start;
        while (comma != end && *comma != ',')
            ++comma;
        if (comma > start) {
            result.operands.emplace_back(start, comma);
        }
        start = comma + 1;
    }
}

} // namespace

std::uint32_t MipsGprScheme(targets::abi::type abi) {
    switch (abi) {
    case 6:
    case 7:
        return 2;
    case 8:
        return 3;
    case 9:
        return 4;
    default:
        return 1;
    }
}

std::uint32_t MipsFlowFlags(CarbonDisassemblerIF::FlowKind kind) {
    switch (kind) {
    case CarbonDisassemblerIF::BRANCH:
    case CarbonDisassemblerIF::BRANCH_WITH_SLOT:
        return DISASM_FLOW_CONTROL | DISASM_BRANCH;
    case CarbonDisassemblerIF::CALL:
        return DISASM_FLOW_CONTROL | DISASM_CALL;
    case CarbonDisassemblerIF::RETURN:
        return DISASM_FLOW_CONTROL | DISASM_RETURN;
    case CarbonDisassemblerIF::EXCEPTION_RETURN:
        return DISASM_FLOW_CONTROL | DISASM_EXCEPTION_RETURN;
    case CarbonDisassemblerIF::BREAK:
        return DISASM_FLOW_CONTROL | DISASM_TRAP;
    default:
        return 0;
    }
}

instruction mips_disasm::disassemble(model& memory, const TargetAddress& address,
                                     std::uint32_t options) {
    const std::uint32_t isaMode = memory.isa_mode(address);
    const std::uint32_t set = isaMode & IsaMipsField;
    if (set == IsaNanoMips || set == IsaNanoMips64) {
        return DisassembleNanoMips(memory, address, isaMode, options);
    }
    return DisassembleMips(memory, address, options);
}

instruction mips_disasm::DisassembleNanoMips(model& memory, const TargetAddress& address,
                                             std::uint32_t isaMode, std::uint32_t options) {
    std::uint8_t buffer[6] = {};
    const std::uint64_t n =
        std::min<std::uint64_t>(memory.read_memory(address, 6, 2, buffer, 0), 6);
    const bool bigEndian = memory.big_endian() != 0;
    std::uint16_t halfwords[3];
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t first = buffer[2 * i];
        const std::uint8_t second = buffer[2 * i + 1];
        halfwords[i] = bigEndian ? static_cast<std::uint16_t>(first << 8 | second)
                                 : static_cast<std::uint16_t>(second << 8 | first);
    }
    instruction result;
    result.address = address;
    line text(separator);
    // Fewer bytes than the smallest instruction: the zero fill is no instruction to decode,
    // and a size of 0 would keep a caller at this address for ever.
    if (n < 2) {
        result.size = n == 0 ? 2 : static_cast<std::uint32_t>(n);
        result.bytes.assign(buffer, buffer + n);
        result.flags = DISASM_NOT_INSTRUCTION;
        text.mnemonic = memory.read_error_text();
        result.lines.push_back(text);
        return result;
    }

    NanoMipsDecodeContext context;
    context.address = address;
    context.isa_mode = isaMode;
    std::string decoded;
    std::int32_t kind = 1;
    std::int32_t id = 0;
    const std::int32_t bits = NanoMipsDisassemble(context, halfwords, decoded, kind, id);
    const std::uint32_t w = bits > 0 ? static_cast<std::uint32_t>(bits / 8) : 0;
    const bool upper = (options & OptionUpperCase) != 0;
    ConvertCase(decoded, upper);

    if (w > 0 && n != 6 && n < w) {
        result.size = static_cast<std::uint32_t>(n);
        result.bytes.assign(buffer, buffer + n);
        result.flags = DISASM_NOT_INSTRUCTION;
        text.mnemonic = memory.read_error_text();
    } else if (w == 0) {
        result.size = 2;
        result.bytes.assign(buffer, buffer + 2);
        result.flags = DISASM_NOT_INSTRUCTION;
        text.mnemonic = data_word;
        ConvertCase(text.mnemonic, upper);
        text.operands.push_back(zel::format_text("0x%04x", halfwords[0]));
    } else {
        result.size = w;
        result.bytes.assign(buffer, buffer + std::min<std::uint64_t>(w, n));
        // The first piece the mnemonic (" " without one), the others joined by single spaces
        // the one operand.
        std::string operands;
        if (!JoinedOperands(decoded, text.mnemonic, operands)) {
            bool first = true;
            symbols::ForEachPiece(decoded, blanks, [&](std::size_t start, std::size_t length) {
                if (first) {
                    text.mnemonic.assign(decoded, start, length);
                    first = false;
                    return;
                }
                if (!operands.empty()) {
                    operands += ' ';
                }
                operands.append(decoded, start, length);
            });
            if (first) {
                text.mnemonic = " ";
            }
        }
        if (!operands.empty()) {
            text.operands.push_back(std::move(operands));
        }
        result.flags = kind >= 0 && kind <= 5 ? nano_kind_flags[kind] : 0;
    }
    result.lines.push_back(std::move(text));
    return result;
}

instruction mips_disasm::DisassembleMips(model& memory, const TargetAddress& address,
                                         std::uint32_t options) {
    carbon_mips_dis_model adaptor(memory, options);
    // The names change only with the model's ABI, and no one else names for this disassembler.
    const std::uint32_t gprScheme = MipsGprScheme(memory.abi());
    if (gprScheme != namedScheme_) {
        mips_.SetRegisterNames(gprScheme, 1);
        namedScheme_ = gprScheme;
    }
    const std::uint32_t isa = NormalizeIsaMode(memory.isa_mode(address));
    const bool bigEndian = memory.big_endian() == 1;

    std::uint64_t next = 0;
    // The texts are built in the engine's own strings, whose room outlives the request.
    std::string& opcodeText = opcodeText_;
    std::string& instructionText = instructionText_;
    opcodeText.clear();
    instructionText.clear();
    CarbonDisassemblerIF::FlowKind flowKind = CarbonDisassemblerIF::NOT_FLOW;
    std::uint64_t fallThrough = 0;
    const CarbonDisassemblerIF::Status status =
        mips_.DisassembleWithFlow(adaptor, isa, bigEndian, address.value, next, opcodeText,
                                  instructionText, flowKind, fallThrough);
    if (next <= address.value) {
        throw disassembler_failure(
            zel::format_text(address_before_text, static_cast<unsigned long long>(next),
                             static_cast<unsigned long long>(address.value)));
    }

    instruction result;
    result.address = address;
    result.size = static_cast<std::uint32_t>(next) - static_cast<std::uint32_t>(address.value);
    // One line, made in place (its comma separator too) rather than moved in.
    result.lines.reserve(1);
    line& text = result.lines.emplace_back();
    text.separator.push_back(separator[0]);
    switch (status) {
    case CarbonDisassemblerIF::OK: {
        FillMipsLine(text, instructionText);
        result.flags = MipsFlowFlags(flowKind);
        if ((options & OptionTracing) != 0) {
            std::uint64_t target = 0;
            CarbonDisassemblerIF::TargetKind targetKind = CarbonDisassemblerIF::TARGET_KNOWN;
            if (mips_.GetBranchTarget(adaptor, isa, bigEndian, address.value, target, targetKind) ==
                CarbonDisassemblerIF::OK) {
                result.target = TargetAddress(target, address.kind);
                if (targetKind == CarbonDisassemblerIF::TARGET_UNKNOWN) {
                    result.flags |= DISASM_TARGET_UNKNOWN;
                } else if (targetKind == CarbonDisassemblerIF::TARGET_ISA_SWITCH) {
                    result.flags |= DISASM_TARGET_ISA_SWITCH;
                }
            }
        }
        break;
    }
    case CarbonDisassemblerIF::NO_INSTRUCTION:
        result.flags = DISASM_NOT_INSTRUCTION;
        text.mnemonic = data_word;
        text.operands.push_back(opcodeText);
        break;
    case CarbonDisassemblerIF::ILLEGAL_ADDRESS:
        result.flags = DISASM_NOT_INSTRUCTION;
        text.mnemonic = memory.read_error_text();
        break;
    case CarbonDisassemblerIF::UNSUPPORTED_MODE:
        throw disassembler_failure(unsupported_mode_text);
    default:
        throw disassembler_failure(unspecified_error_text);
    }
    if (fallThrough != 0 && fallThrough > next) {
        result.delay_slot_size =
            static_cast<std::uint32_t>(fallThrough) - static_cast<std::uint32_t>(next);
    }
    // An instruction's few bytes are read on the stack (a unit the queries read already not
    // read again) and stored with one allocation.
    std::uint8_t code[8];
    if (result.size <= sizeof code) {
        const std::uint64_t got = adaptor.ReadCode(address, result.size, result.size, code);
        result.bytes.assign(code, code + std::min<std::uint64_t>(got, result.size));
        return result;
    }
    result.bytes.resize(result.size);
    const std::uint64_t got =
        memory.read_memory(address, result.size, result.size, result.bytes.data(), 0);
    result.bytes.resize(std::min<std::uint64_t>(got, result.size));
    return result;
}

boost::shared_ptr<disassembler> CreateMipsDisassembler() {
    // The shared pointer deletes the engine itself when its control block cannot be made.
    return boost::shared_ptr<disassembler>(new class mips_disasm());
}

} // namespace disasm
