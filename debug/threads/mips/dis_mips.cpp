#include "debug/threads/mips/dis_mips.h"

#include "debug/threads/mips/isa/mips_isa_modes.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/thread_memory.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips_disasm.h"
#include "disasm/mips_disassembler.h"
#include "symbols/dwarf/cfi/dwarf2_frames.h"
#include "symbols/split_string.h"
#include "targets/abi.h"
#include "targets/mips_register_naming.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kDisMipsWord = ".word";
constexpr const char* kDisMipsSeparators = " \t\n\r\v";

using disasm::CarbonDisassemblerIF;

std::uint32_t DisMipsIsaCode(std::uint32_t isaWord) {
    return isaWord & disasm::IsaMipsField;
}

} // namespace

// ---- The model. ----

TargetAddress mips_dis::Address(std::uint64_t value) const {
    const std::uint32_t kind = thread_->addressKind();
    return TargetAddress(kind == TargetAddress::kind_32 ? value & 0xFFFFFFFFu : value, kind);
}

void mips_dis::ReadMemory(std::uint64_t address, std::uint32_t byteCount, std::uint32_t& bytesRead,
                          std::uint8_t* buffer) {
    const DisassemblyRequest& request = *request_;
    if (request.buffer != nullptr) {
        const auto offset = static_cast<std::int64_t>(address - request.address.value);
        if (offset >= 0 && std::uint64_t(offset) + byteCount <= request.length) {
            std::memcpy(buffer, request.buffer + offset, byteCount);
            bytesRead = byteCount;
            return;
        }
    }
    MemoryAccessOptions access;
    const MemoryAccessResults results =
        thread_->ReadMemoryChecked(Address(address), byteCount, buffer, access);
    bytesRead = results.AllSucceeded() ? byteCount : 0;
}

std::uint32_t mips_dis::GetIsaMode(std::uint64_t address) {
    if (request_->isaMode != 0) {
        return disasm::NormalizeIsaMode(request_->isaMode);
    }
    if (!lastIsa_ || lastIsa_->first != address) {
        lastIsa_.emplace(address, disasm::NormalizeIsaMode(
                                      thread_->GetIsaModeAtAddress(Address(address), true)));
    }
    return lastIsa_->second;
}

bool mips_dis::IsBigEndian() {
    return thread_->description().threadWord == 1;
}

std::optional<integer_variant> mips_dis::Read(std::uint32_t index) {
    integer_variant value;
    try {
        if (!thread_->ReadRegisterValue(
                RegisterSpecification{index, 0, CGenericThread::kNoRegister}, value)) {
            return std::nullopt;
        }
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    return value;
}

std::uint64_t mips_dis::ReadGpr(std::uint32_t index) {
    if (index >= 32) {
        return 0;
    }
    const auto value = Read(index);
    return value ? value->to_uint64() : 0;
}

std::int64_t mips_dis::ReadGprSigned(std::uint32_t index) {
    if (index >= 32) {
        return 0;
    }
    const auto value = Read(index);
    if (!value) {
        return 0;
    }
    // Under n64 the full register, unless the core's registers are 32 bits wide (a 32-bit core
    // on a thread configured for n64): their sign is bit 31 whatever the ABI.
    const bool full = thread_->GetEffectiveAbi() == targets::abi::n64 && value->width() > 4;
    return full ? value->to_int64() : std::int64_t{value->to_int32()};
}

long double mips_dis::ReadFpr(std::uint32_t index) {
    if (index >= 32) {
        return 0;
    }
    const auto value = Read(kFprBase + index);
    // Branches on a floating-point register only ask whether it is zero: its bits as a number.
    return value ? static_cast<long double>(value->to_uint64()) : 0;
}

int mips_dis::ReadFpConditionCode(std::uint32_t cc) {
    if (cc > 7) {
        return 0;
    }
    const auto fcsr = Read(kFcsr);
    if (!fcsr) {
        return 0;
    }
    const std::uint32_t bit = cc == 0 ? 23 : 24 + cc;
    return static_cast<int>((fcsr->to_uint64() >> bit) & 1u);
}

std::uint32_t mips_dis::ReadDspControl() {
    const auto value = Read(kDspControl);
    return value ? static_cast<std::uint32_t>(value->to_uint64()) : 0;
}

std::uint64_t mips_dis::ReadCp0Register(const disasm::Cp0RegisterRef& reg) {
    if (reg.registerClass != 0) {
        return 0;
    }
    const auto value = Read(kCp0Base + reg.number + 32u * reg.select);
    return value ? value->to_uint64() : 0;
}

std::string mips_dis::GetCp0RegisterName(const disasm::Cp0RegisterRef& reg) {
    if (reg.registerClass != 0) {
        return std::string();
    }
    const std::uint32_t abi = thread_->GetEffectiveAbi();
    try {
        const std::vector<std::string> names =
            targets::mips::register_names(targets::abi::is_mips(abi) ? abi : targets::abi::o32,
                                          kCp0Base + reg.number + 32u * reg.select);
        return names.empty() ? std::string() : names.front();
    } catch (const std::runtime_error&) {
        return std::string();
    }
}

std::string mips_dis::GetAddressText(std::uint64_t address, bool compressedCode) {
    if ((request_->options & disassembly_options::kShowIsa) != 0 && compressedCode) {
        address |= 1;
    }
    const std::uint32_t isa = DisMipsIsaCode(GetIsaMode(address));
    const bool wide = isa == disasm::IsaMips64 || isa == disasm::IsaMicroMips64 ||
                      isa == disasm::IsaMips64R6 || isa == disasm::IsaMicroMips64R6;
    char digits[17];
    const unsigned width = wide ? 16 : 8;
    unsigned count = 0;
    std::uint64_t rest = address;
    do {
        digits[count++] = "0123456789abcdef"[rest & 0xFu];
        rest >>= 4;
    } while (rest != 0);
    std::string text(1, static_cast<char>(operand_markers::kNumber));
    text += "0x";
    text.append(count < width ? width - count : 0, '0');
    while (count > 0) {
        text += digits[--count];
    }
    return text;
}

std::uint32_t mips_dis::MinInstructionSize(std::uint32_t isa) {
    return mips_isa::SizesOfIsaOr(isa, mips_isa::InstructionSizes{}).minimum;
}

// ---- The front end. ----

Dis_MIPS::Dis_MIPS(CThreadMIPS& thread) : CGenericDisassembler(thread), mips_(thread) {}

void Dis_MIPS::EmitWordDirective(std::uint32_t isa, std::uint32_t n) {
    FetchFirstUnit(n);
    // Whatever the class-based disassembler wrote goes: the line is the directive alone.
    Result().lines.clear();
    SetMnemonic(0, kDisMipsWord);
    SetOperandHex(0, 0, n, word());
    SetSize(n, false);
    SetIsaMode(isa);
    SetTargetIsaMode(isa);
}

bool Dis_MIPS::Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) {
    Begin(request, result, 4);
    disasm::MipsDisassembler disassembler;
    mips_dis model(disassembler, request, mips_);
    disassembler.SetRegisterNames(disasm::MipsGprScheme(mips_.GetEffectiveAbi()), 1);

    const TargetAddress current = CurrentAddress();
    const std::uint64_t address = current.value;
    const std::uint32_t isaWord = model.GetIsaMode(address);
    std::uint32_t isa = DisMipsIsaCode(isaWord);
    if (isa == 0) {
        isa = IsaUnspecified;
    }
    const std::uint32_t minSize = mips_dis::MinInstructionSize(isa);
    const std::uint32_t remainder = static_cast<std::uint32_t>(address % minSize);
    if (remainder != 0) {
        EmitWordDirective(isa, minSize - remainder);
        return false;
    }

    const bool bigEndian = model.IsBigEndian();
    std::uint64_t next = 0;
    std::string encoding;
    std::string text;
    CarbonDisassemblerIF::FlowKind kind = CarbonDisassemblerIF::NOT_FLOW;
    std::uint64_t fallThrough = 0;
    // The text and the flow of the instruction, its units read once for both.
    if (disassembler.DisassembleWithFlow(model, isaWord, bigEndian, address, next, encoding, text,
                                         kind, fallThrough) != CarbonDisassemblerIF::OK) {
        EmitWordDirective(isa, minSize);
        return false;
    }
    const std::vector<std::string> pieces = symbols::SplitString(text, kDisMipsSeparators);
    if (WantTracing()) {
        SetTargetIsaMode(isa);
    }
    if (kind != CarbonDisassemblerIF::NOT_FLOW) {
        // A kind the flow table does not name counts as a call.
        const std::uint32_t flags = disasm::MipsFlowFlags(kind);
        SetFlags(flags != 0 ? flags : DISASM_FLOW_CONTROL | DISASM_CALL);
        std::uint64_t target = 0;
        CarbonDisassemblerIF::TargetKind targetKind = CarbonDisassemblerIF::TARGET_KNOWN;
        if (WantTracing() &&
            disassembler.GetBranchTarget(model, isaWord, bigEndian, address, target, targetKind) ==
                CarbonDisassemblerIF::OK) {
            const std::uint32_t addressKind = mips_.addressKind();
            // As the thread addresses code: a register's target on a 32-bit core of a 64-bit
            // thread is sign-extended as branch targets from the address are.
            SetFirstReference(
                0, 0,
                mips_.TranslateAddress(TargetAddress(
                    addressKind == TargetAddress::kind_32 ? target & 0xFFFFFFFFu : target,
                    addressKind)),
                0);
            if (targetKind == CarbonDisassemblerIF::TARGET_UNKNOWN) {
                AddFlags(DISASM_TARGET_UNKNOWN);
            } else if (targetKind == CarbonDisassemblerIF::TARGET_ISA_SWITCH) {
                SetTargetIsaMode(
                    mips_.GetIsaModeForCompression(isa, !mips_isa::IsCompressedIsa(isa)));
            }
        }
    }
    SetMnemonic(0, pieces.empty() ? std::string(" ") : pieces.front());
    if (pieces.size() >= 2) {
        SetOperandText(0, 0, symbols::JoinStrings(pieces.begin() + 1, pieces.end(), " "));
    }
    const auto length = static_cast<std::uint8_t>(next - address);
    SetSize(length, false);
    SetIsaMode(isa);
    bool longForm = false;
    if (length == 4) {
        // The thread's sizes at the address are those of its ISA there, which the model has
        // already asked of it when the request names none.
        const auto known = request.isaMode == 0 ? mips_isa::SizesOfIsa(isaWord) : std::nullopt;
        std::uint8_t smallest = known ? known->minimum : 0;
        std::uint8_t largest = known ? known->maximum : 0;
        if (!known) {
            mips_.GetMinMaxInstrSizesAtAddress(current, smallest, largest);
        }
        longForm = smallest != largest;
    }
    SetHalfwordOrder(longForm);
    if (fallThrough != 0 && fallThrough != next) {
        AddFlags(DISASM_DELAY_SLOT);
        SetDelaySlotSize(static_cast<std::uint8_t>(fallThrough - next));
    }
    return true;
}

// ---- The thread's decoders. ----

namespace mips_thread {

std::optional<DisassemblyResult> DecodeInstructionAt(CThreadMIPS& thread,
                                                     const TargetAddress& address, bool tracing) {
    // An odd code address (a PC in compressed code carries the ISA mode in bit 0) names the
    // compressed instruction at the even address below it; the front end refuses the odd one.
    TargetAddress at = address;
    std::uint32_t isaMode = 0;
    if ((address.value & 1) != 0) {
        at.value &= ~std::uint64_t{1};
        isaMode = thread.GetIsaModeForCompression(thread.GetIsaModeAtAddress(at, true), true);
        if (!mips_isa::IsCompressedIsa(isaMode)) {
            at = address;
            isaMode = 0;
        }
    }
    CGenericThread::InstructionBytes bytes;
    bytes.address = at;
    if (!thread.ReadInstructionBytes(bytes)) {
        return std::nullopt;
    }
    DisassemblyRequest request;
    request.address = bytes.address;
    request.buffer = bytes.bytes.data();
    request.length = static_cast<std::uint32_t>(bytes.bytes.size());
    request.offset = bytes.offset;
    request.options = tracing ? disassembly_options::kTracing : 0;
    request.isaMode = isaMode;
    DisassemblyResult result;
    try {
        if (!thread.DisassembleInstruction(request, result)) {
            return std::nullopt;
        }
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    return result;
}

std::optional<mips_isa::DecodedInstruction> GeometryDecode(CThreadMIPS& thread,
                                                           const TargetAddress& address) {
    const auto result = DecodeInstructionAt(thread, address, false);
    if (!result) {
        return std::nullopt;
    }
    mips_isa::DecodedInstruction decoded;
    decoded.size = result->size;
    decoded.attributes = result->flowFlags;
    // The geometry reads 0x10 as a load or store; a flow-control instruction with it is a trap.
    if ((decoded.attributes & DISASM_FLOW_CONTROL) != 0) {
        decoded.attributes &= ~mips_isa::instruction_attributes::kLoadStore;
    }
    decoded.delaySlotSize = result->delaySlotSize;
    return decoded;
}

bool FrontEndInstructionDecoder::Decode(const TargetAddress& address,
                                        mips_stop::MipsDecodedInstruction& decoded) {
    const auto result = DecodeInstructionAt(thread_, address, true);
    if (!result) {
        return false;
    }
    decoded.size = result->size;
    decoded.attributes = result->flowFlags;
    decoded.targets.clear();
    const bool known = (result->flowFlags & DISASM_TARGET_UNKNOWN) == 0;
    if (known && !result->lines.empty() && !result->lines[0].operands.empty() &&
        result->lines[0].operands[0].address1.kind != TargetAddress::kind_unset) {
        decoded.targets.push_back(result->lines[0].operands[0].address1);
    }
    return true;
}

} // namespace mips_thread
