#include "debug/targets/dis_quv.h"

#include "debug/callstack/frame_expressions.h"
#include "debug/threads/generic_thread.h"
#include "disasm/jov/jov_disasm.h"
#include "targets/jov_config.h"

#include <optional>

namespace {

// Jov register numbers of the core's identity.
constexpr std::uint32_t quv_core_id_register = 147;
constexpr std::uint32_t quv_core_rev_register = 148;
// What a core whose identity cannot be read is taken for.
constexpr std::uint32_t quv_default_core_id = 0x0F010001u;
constexpr std::uint32_t quv_default_core_rev = 0x00010001u;

constexpr std::uint32_t quv_unknown_register = 0xFFFF;

// Register-list loads of a thread with region L address it through the window at 0x7F0000.
constexpr std::uint32_t quv_region_l = 17;
constexpr std::uint64_t quv_region_l_base = 0x7F0000u;

// The value of an expression in the thread: nothing when it cannot be evaluated, else whether
// it is integral and, if so, its bits.
struct QuvValue {
    bool evaluated = false;
    bool integral = false;
    std::uint64_t number = 0;
};

QuvValue EvaluateQuvText(CGenericThread& thread, const std::string& text,
                         FrameExpressionForm form) {
    QuvValue answer;
    if (text.empty()) {
        return answer;
    }
    const FrameExpressionValue value = EvaluateFrameExpression(thread, text, form);
    answer.evaluated = value.read;
    answer.integral = value.read && value.integral;
    if (answer.integral) {
        answer.number = value.number.to_uint64();
    }
    return answer;
}

OperandText EmptyQuvOperand() {
    OperandText operand;
    operand.address1 = TargetAddress(0, TargetAddress::kind_32);
    operand.address2 = TargetAddress(0, TargetAddress::kind_32);
    return operand;
}

} // namespace

disasm::CoreIdentity CQUVThreadInterface::GetCoreIdentity() {
    return identity_;
}

bool CQUVThreadInterface::ReadRegisterByName(const char* name, void* buffer,
                                             std::uint32_t bufferSize, std::uint32_t* byteSize) {
    if (name == nullptr || buffer == nullptr) {
        return false;
    }
    const RegisterSpecification reg = thread_->LookupRegisterByName(name);
    if (reg.number == quv_unknown_register) {
        return false;
    }
    integer_variant value;
    if (!thread_->ReadRegisterValue(reg, value)) {
        return false;
    }
    if (byteSize != nullptr) {
        *byteSize = value.width();
    }
    if (value.width() > bufferSize) {
        return false;
    }
    return thread_->EncodeInstructionBytes(bufferSize, 0, buffer, value, false);
}

bool CQUVThreadInterface::ReadMemory(std::uint32_t wordAddress, std::uint32_t, std::uint32_t count,
                                     std::uint32_t access, void* buffer,
                                     std::uint32_t memorySpace) {
    MemoryAccessOptions request;
    request.memoryType[0] = memorySpace;
    request.width = access;
    const std::uint64_t unit = thread_->MemoryTypeInfoFor(memorySpace).unit;
    const TargetAddress address(std::uint64_t{wordAddress} * (unit == 0 ? 1 : unit),
                                TargetAddress::kind_32);
    return thread_->ReadMemoryChecked(address, count, buffer, request).Succeeded();
}

bool CQUVThreadInterface::ReadInstructionBytes(std::uint32_t wordAddress, std::uint32_t,
                                               std::uint32_t count, void* buffer,
                                               std::uint32_t memorySpace) {
    MemoryAccessOptions request;
    request.memoryType[0] = memorySpace;
    const std::uint64_t unit = thread_->MemoryTypeInfoFor(memorySpace).unit;
    const TargetAddress address(std::uint64_t{wordAddress} * (unit == 0 ? 1 : unit),
                                TargetAddress::kind_32);
    return thread_->ReadMemoryTranslated(address, count & 0xFFu, buffer, request).Succeeded();
}

bool CQUVThreadInterface::DecodeInstructionBytes(void* destination, const void* source,
                                                 std::uint32_t count) {
    return thread_->DecodeInstructionBytes(count & 0xFFu, destination, source, true);
}

disasm::CoreIdentity Dis_QUV::ReadCoreIdentity() {
    disasm::CoreIdentity identity{};
    integer_variant id;
    integer_variant rev;
    if (thread().ReadRegister(quv_core_id_register, id) &&
        thread().ReadRegister(quv_core_rev_register, rev)) {
        identity.core_id = static_cast<std::uint32_t>(id.to_uint64());
        identity.core_rev = static_cast<std::uint32_t>(rev.to_uint64());
        const auto* config =
            dynamic_cast<const targets::jov::config*>(thread().description().cpuInfo.get());
        identity.version_word = config != nullptr ? config->version_word() : 0;
    } else {
        identity.core_id = quv_default_core_id;
        identity.core_rev = quv_default_core_rev;
        identity.version_word = 0;
    }
    return identity;
}

bool Dis_QUV::Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) {
    Begin(request, result, 4);
    CQUVThreadInterface window(thread(), ReadCoreIdentity());

    disasm::ExternalDisassemblyRequest external;
    external.options = static_cast<std::uint16_t>(request.options & 0xF);
    std::uint16_t format = static_cast<std::uint16_t>((request.options >> 16) & 0x1F);
    if (request.options & disassembly_options::kUpperCase) {
        format |= 0x2;
    }
    external.format = format;
    external.address = request.address.value;
    external.offset = request.offset;
    external.bytes = request.buffer;
    external.size = request.length;
    disasm::ExternalDisassemblyResult decoded;
    const boost::shared_ptr<disasm::CExternalDisassembler> decoder =
        disasm::CreateJovExternalDisassembler();
    const bool answer = decoder->Disassemble(external, decoded, window);
    ConvertResult(external, decoded);
    return answer;
}

void Dis_QUV::ConvertResult(const disasm::ExternalDisassemblyRequest& external,
                            const disasm::ExternalDisassemblyResult& decoded) {
    DisassemblyResult& result = Result();
    result.Reset();
    result.size = static_cast<std::uint8_t>(decoded.size & 0xFFu);
    result.flowFlags = decoded.flags;

    if ((result.flowFlags & DISASM_FLOW_CONTROL) != 0 &&
        (result.flowFlags & DISASM_TARGET_UNKNOWN) == 0) {
        std::optional<std::uint64_t> target;
        const QuvValue condition =
            EvaluateQuvText(thread(), decoded.condition_text, FrameExpressionForm::kHexValue);
        if (condition.evaluated) {
            if (!condition.integral || condition.number == 0) {
                target = decoded.next_address;
            } else {
                const QuvValue taken =
                    EvaluateQuvText(thread(), decoded.target_text, FrameExpressionForm::kHexValue);
                if (taken.integral) {
                    target = taken.number;
                }
            }
        }
        if (target) {
            DisassembledLine line;
            OperandText operand = EmptyQuvOperand();
            operand.address1 = TargetAddress(*target & 0xFFFFFFFFu, TargetAddress::kind_32);
            line.operands.push_back(operand);
            result.lines.push_back(std::move(line));
        } else {
            result.flowFlags |= DISASM_TARGET_UNKNOWN;
        }
    }

    if (external.options == 0) {
        return;
    }
    const bool text = WantOperandText();
    const bool references = WantEffectiveAddresses() || WantTracing() || WantSymbolics();
    const std::uint32_t kind = thread().addressKind();
    for (const disasm::ExternalInstruction& part : decoded.instructions) {
        DisassembledLine line;
        if (text) {
            line.mnemonic = part.mnemonic;
        }
        const bool windowed =
            disasm::IsJovLoadMultipleI(line.mnemonic) && thread().HasMemoryRegion(quv_region_l);
        for (const disasm::ExternalOperand& source : part.operands) {
            OperandText operand = EmptyQuvOperand();
            if (text) {
                operand.text = source.text;
            }
            if (references) {
                for (const disasm::ExternalOperandValue& value : source.values) {
                    // The decoder gives addresses as decimal digits.
                    const QuvValue address =
                        EvaluateQuvText(thread(), value.text, FrameExpressionForm::kDecimalValue);
                    if (!address.integral) {
                        continue;
                    }
                    TargetAddress at(address.number, kind);
                    if (value.is_address != 0) {
                        if (windowed) {
                            at = TargetAddress((at.value & 0xFFFFu) + quv_region_l_base, kind);
                        }
                        operand.address1 = at;
                        operand.value1 = value.width & 0xFFu;
                        operand.symbolArg1 = static_cast<std::int32_t>(value.hint);
                    } else {
                        operand.address2 = at;
                        operand.value2 = value.width & 0xFFu;
                        operand.symbolArg2 = static_cast<std::int32_t>(value.hint);
                    }
                }
            }
            line.operands.push_back(std::move(operand));
        }
        result.lines.push_back(std::move(line));
    }
}
