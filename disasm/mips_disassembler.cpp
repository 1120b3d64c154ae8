#include "disasm/mips_disassembler.h"

#include "disasm/carbon_disassembler_model.h"
#include "disasm/micromips/micromips_decoder.h"
#include "disasm/mips16e/mips16e_decoder.h"
#include "disasm/mips32_decoder.h"

#include <cstdio>

namespace disasm {
namespace {

// One unit of Size bytes (2 or 4) as the instruction stream holds it; false when the model
// delivers another count. The bytes form a little-endian number, reversed first for big-endian
// code.
template <std::uint32_t Size>
bool ReadUnit(CarbonDisassemblerModelIF& model, std::uint64_t address, bool bigEndian,
              std::uint32_t& value) {
    static_assert(Size == 2 || Size == 4, "MIPS instruction units are 2 or 4 bytes");
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    std::uint32_t delivered = 0;
    model.ReadMemory(address, Size, delivered, bytes);
    if (delivered != Size)
        return false;
    // Spelt out per size, so that the compiler sees one load and at most one byte swap.
    const std::uint32_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
    if (Size == 4)
        value = bigEndian ? b0 << 24 | b1 << 16 | b2 << 8 | b3 : b3 << 24 | b2 << 16 | b1 << 8 | b0;
    else
        value = bigEndian ? b0 << 8 | b1 : b1 << 8 | b0;
    return true;
}

// The value's lower-case hexadecimal digits, at least width of them (zeros in front, width at
// most 8), as printf's "%.<width>x" writes them, written to end at end; answers their start.
char* WriteHexDigits(char* end, std::uint32_t value, unsigned width) {
    char* start = end;
    do {
        *--start = "0123456789abcdef"[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    while (static_cast<unsigned>(end - start) < width)
        *--start = '0';
    return start;
}

void AppendHex(std::string& text, std::uint32_t value, unsigned width) {
    char piece[8];
    const char* const start = WriteHexDigits(piece + sizeof piece, value, width);
    text.append(start, static_cast<std::size_t>(piece + sizeof piece - start));
}

// Appends "0x%.8x" of the word.
void AppendWord(std::string& text, std::uint32_t word) {
    char piece[10] = {'0', 'x'};
    for (unsigned i = 0; i < 8; ++i)
        piece[2 + i] = "0123456789abcdef"[(word >> (28 - 4 * i)) & 0xFu];
    text.append(piece, sizeof piece);
}

// How a failed Disassemble leaves its outputs.
CarbonDisassemblerIF::Status FailedDisassembly(CarbonDisassemblerIF::Status status,
                                               std::string& instructionText,
                                               std::uint64_t& nextAddress, std::uint64_t next) {
    instructionText += "-";
    nextAddress = next;
    return status;
}

} // namespace

MipsDisassembler::MipsDisassembler()
    : MipsDisassembler(std::make_unique<Mips32IsaDisassembler>(),
                       std::make_unique<MicroMipsDisassembler>(),
                       std::make_unique<Mips16eIsaDisassembler>()) {}

MipsDisassembler::MipsDisassembler(std::unique_ptr<MipsIsaDisassemblerIF> mips32,
                                   std::unique_ptr<MipsIsaDisassemblerIF> microMips,
                                   std::unique_ptr<MipsIsaDisassemblerIF> mips16e)
    : decoders_{std::move(mips32), std::move(microMips), std::move(mips16e)} {}

MipsDisassembler::~MipsDisassembler() {
    for (auto& decoder : decoders_)
        decoder.reset();
}

MipsIsaDisassemblerIF* MipsDisassembler::DecoderFor(std::uint32_t isaMode) {
    // Every query of an instruction asks again, for the mode of the one before it most often.
    if (chosenValid_ && chosenMode_ == isaMode)
        return chosen_;
    MipsIsaDisassemblerIF* found = nullptr;
    for (auto& decoder : decoders_) {
        if (!decoder)
            break;
        if (decoder->IsSupported(isaMode)) {
            found = decoder.get();
            break;
        }
    }
    chosenMode_ = isaMode;
    chosen_ = found;
    chosenValid_ = true;
    return found;
}

int MipsDisassembler::GetNumSupportedModes() {
    int count = 0;
    for (auto& decoder : decoders_) {
        if (!decoder)
            break;
        count += decoder->GetNumSupportedModes();
    }
    return count;
}

CarbonDisassemblerIF::Status MipsDisassembler::GetIsaDescription(std::uint32_t isaMode,
                                                                 std::string& text) {
    int known = 0;
    for (auto& decoder : decoders_) {
        if (!decoder)
            break;
        known += decoder->GetIsaDescription(isaMode, text) ? 1 : 0;
    }
    return known > 0 ? OK : UNSUPPORTED_MODE;
}

CarbonDisassemblerIF::Status
MipsDisassembler::Disassemble(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                              bool bigEndian, std::uint64_t address, std::uint64_t& nextAddress,
                              std::string& opcodeText, std::string& instructionText) {
    read_instruction read;
    return Decode(model, isaMode, bigEndian, address, nextAddress, opcodeText, instructionText,
                  read);
}

CarbonDisassemblerIF::Status MipsDisassembler::DisassembleWithFlow(
    CarbonDisassemblerModelIF& model, std::uint32_t isaMode, bool bigEndian, std::uint64_t address,
    std::uint64_t& nextAddress, std::string& opcodeText, std::string& instructionText,
    FlowKind& flowKind, std::uint64_t& fallThrough) {
    read_instruction read;
    const Status status =
        Decode(model, isaMode, bigEndian, address, nextAddress, opcodeText, instructionText, read);
    if (status != OK)
        return status;
    // A decoded instruction was read whole, as the flow query would read it again.
    flowKind = NOT_FLOW;
    return FlowOf(model, *read.decoder, isaMode, bigEndian, address, read.isLong, read.value,
                  flowKind, fallThrough);
}

CarbonDisassemblerIF::Status
MipsDisassembler::Decode(CarbonDisassemblerModelIF& model, std::uint32_t isaMode, bool bigEndian,
                         std::uint64_t address, std::uint64_t& nextAddress, std::string& opcodeText,
                         std::string& instructionText, read_instruction& read) {
    MipsIsaDisassemblerIF* decoder = DecoderFor(isaMode);
    if (decoder == nullptr) {
        std::uint32_t asRead = 0;
        if (!ReadUnit<4>(model, address, false, asRead))
            return FailedDisassembly(ILLEGAL_ADDRESS, instructionText, nextAddress, address + 4);
        AppendHex(opcodeText, asRead, 1);
        return FailedDisassembly(UNSUPPORTED_MODE, instructionText, nextAddress, address + 4);
    }
    read.decoder = decoder;
    if (decoder->GetUnitSize() == 0) {
        std::uint32_t word = 0;
        if (!ReadUnit<4>(model, address, bigEndian, word))
            return FailedDisassembly(ILLEGAL_ADDRESS, instructionText, nextAddress, address + 4);
        AppendWord(opcodeText, word);
        read.isLong = true;
        read.value = word;
        if (decoder->Disassemble32(isaMode, word, address, nextAddress, opcodeText, instructionText,
                                   model) == OK)
            return OK;
        return FailedDisassembly(NO_INSTRUCTION, instructionText, nextAddress, address + 4);
    }
    std::uint32_t first = 0;
    if (!ReadUnit<2>(model, address, bigEndian, first))
        return FailedDisassembly(ILLEGAL_ADDRESS, instructionText, nextAddress, address + 2);
    // "xxxx" or "xxxx yyyy": the first unit stands alone when the second cannot be read.
    char units[9];
    WriteHexDigits(units + 4, first, 4);
    if (!decoder->IsLongInstruction(static_cast<std::uint16_t>(first))) {
        opcodeText.append(units, 4);
        read.isLong = false;
        read.value = first;
        if (decoder->Disassemble16(isaMode, static_cast<std::uint16_t>(first), address, nextAddress,
                                   opcodeText, instructionText, model) == OK)
            return OK;
        return FailedDisassembly(NO_INSTRUCTION, instructionText, nextAddress, address + 2);
    }
    std::uint32_t second = 0;
    if (!ReadUnit<2>(model, address + 2, bigEndian, second)) {
        opcodeText.append(units, 4);
        return FailedDisassembly(ILLEGAL_ADDRESS, instructionText, nextAddress, address + 4);
    }
    units[4] = ' ';
    WriteHexDigits(units + 9, second, 4);
    opcodeText.append(units, 9);
    read.isLong = true;
    read.value = first << 16 | second;
    if (decoder->Disassemble32(isaMode, first << 16 | second, address, nextAddress, opcodeText,
                               instructionText, model) == OK)
        return OK;
    return FailedDisassembly(NO_INSTRUCTION, instructionText, nextAddress, address + 4);
}

int MipsDisassembler::DisassembleOpcode(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                                        std::uint32_t opcode, int opcodeDigits,
                                        std::uint64_t address, std::string& instructionText) {
    MipsIsaDisassemblerIF* decoder = DecoderFor(isaMode);
    if (decoder == nullptr) {
        instructionText += "Unknown Opcode";
        return 1;
    }
    std::string opcodeText;
    std::uint64_t nextAddress = 0;
    Status status;
    if (decoder->GetUnitSize() == 0) {
        status = decoder->Disassemble32(isaMode, opcode, address, nextAddress, opcodeText,
                                        instructionText, model);
    } else if (opcodeDigits == 4 &&
               !decoder->IsLongInstruction(static_cast<std::uint16_t>(opcode))) {
        status = decoder->Disassemble16(isaMode, static_cast<std::uint16_t>(opcode), address,
                                        nextAddress, opcodeText, instructionText, model);
    } else if (opcodeDigits == 8 &&
               decoder->IsLongInstruction(static_cast<std::uint16_t>(opcode >> 16))) {
        status = decoder->Disassemble32(isaMode, opcode, address, nextAddress, opcodeText,
                                        instructionText, model);
    } else {
        instructionText += "Unknown size of the opcode";
        return 1;
    }
    if (status == OK)
        return 0;
    instructionText += "Unknown Opcode";
    return 1;
}

CarbonDisassemblerIF::Status MipsDisassembler::ReadInstruction(CarbonDisassemblerModelIF& model,
                                                               MipsIsaDisassemblerIF& decoder,
                                                               bool bigEndian,
                                                               std::uint64_t address, bool& isLong,
                                                               std::uint32_t& value) {
    if (decoder.GetUnitSize() == 0) {
        isLong = true;
        return ReadUnit<4>(model, address, bigEndian, value) ? OK : ILLEGAL_ADDRESS;
    }
    std::uint32_t first = 0;
    if (!ReadUnit<2>(model, address, bigEndian, first))
        return ILLEGAL_ADDRESS;
    isLong = decoder.IsLongInstruction(static_cast<std::uint16_t>(first));
    if (!isLong) {
        value = first;
        return OK;
    }
    std::uint32_t second = 0;
    if (!ReadUnit<2>(model, address + 2, bigEndian, second))
        return ILLEGAL_ADDRESS;
    value = first << 16 | second;
    return OK;
}

CarbonDisassemblerIF::Status MipsDisassembler::GetFlowInfo(CarbonDisassemblerModelIF& model,
                                                           std::uint32_t isaMode, bool bigEndian,
                                                           std::uint64_t address,
                                                           FlowKind& flowKind,
                                                           std::uint64_t& fallThrough) {
    flowKind = NOT_FLOW;
    MipsIsaDisassemblerIF* decoder = DecoderFor(isaMode);
    if (decoder == nullptr)
        return UNSUPPORTED_MODE;
    bool isLong = false;
    std::uint32_t value = 0;
    const Status read = ReadInstruction(model, *decoder, bigEndian, address, isLong, value);
    if (read != OK)
        return read;
    return FlowOf(model, *decoder, isaMode, bigEndian, address, isLong, value, flowKind,
                  fallThrough);
}

CarbonDisassemblerIF::Status
MipsDisassembler::FlowOf(CarbonDisassemblerModelIF& model, MipsIsaDisassemblerIF& decoder,
                         std::uint32_t isaMode, bool bigEndian, std::uint64_t address, bool isLong,
                         std::uint32_t value, FlowKind& flowKind, std::uint64_t& fallThrough) {
    Status status;
    if (decoder.GetUnitSize() == 0) {
        status = decoder.GetFlowInfo32(isaMode, value, flowKind, address, fallThrough);
    } else {
        status = isLong ? decoder.GetFlowInfo32(isaMode, value, flowKind, address, fallThrough)
                        : decoder.GetFlowInfo16(isaMode, static_cast<std::uint16_t>(value),
                                                flowKind, address, fallThrough);
        if (status != OK)
            status = NO_INSTRUCTION;
    }
    if (status == OK && flowKind == BRANCH_WITH_SLOT) {
        // The delay slot's own length decides where execution goes on; its texts are not kept.
        slotOpcodeText_.clear();
        slotInstructionText_.clear();
        if (Disassemble(model, isaMode, bigEndian, fallThrough, fallThrough, slotOpcodeText_,
                        slotInstructionText_) == OK)
            flowKind = BRANCH;
    }
    return status;
}

CarbonDisassemblerIF::Status
MipsDisassembler::GetBranchTarget(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                                  bool bigEndian, std::uint64_t address, std::uint64_t& target,
                                  TargetKind& targetKind) {
    targetKind = TARGET_KNOWN;
    FlowKind flowKind = NOT_FLOW;
    Status status = GetFlowInfo(model, isaMode, bigEndian, address, flowKind, target);
    if (status == OK) {
        MipsIsaDisassemblerIF* decoder = DecoderFor(isaMode);
        bool isLong = false;
        std::uint32_t value = 0;
        if (decoder == nullptr)
            status = UNSUPPORTED_MODE;
        else
            status = ReadInstruction(model, *decoder, bigEndian, address, isLong, value);
        if (status == OK) {
            if (isLong)
                status =
                    decoder->GetBranchTarget32(isaMode, value, address, model, target, targetKind);
            else
                status = decoder->GetBranchTarget16(isaMode, static_cast<std::uint16_t>(value),
                                                    address, model, target, targetKind);
            if (decoder->GetUnitSize() != 0 && status != OK)
                status = NO_INSTRUCTION;
        }
    }
    target &= ~std::uint64_t{1};
    return status;
}

CarbonDisassemblerIF::Status MipsDisassembler::SetRegisterNames(std::uint32_t gprScheme,
                                                                std::uint32_t fprScheme) {
    for (auto& decoder : decoders_)
        if (decoder)
            decoder->SetRegisterNames(gprScheme, fprScheme);
    return OK;
}

} // namespace disasm
