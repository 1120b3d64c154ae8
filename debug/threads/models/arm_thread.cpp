#include "debug/threads/models/arm_thread.h"

#include "debug/threads/models/arm_disassembler.h"
#include "debug/threads/models/model_support.h"

#include <cstring>

namespace {

const char* const kGeneralDetail = "GENERAL";
const char* const kUnknownException = "Unknown exception type %d";

struct ExceptionText {
    std::uint16_t code;
    const char* text;
};

const ExceptionText kExceptionTexts[] = {
    {0, "STOPPED"},
    {1, "RUNNING..."},
    {4, "Undefined Instruction"},
    {6, "Prefetch Aborted (Instruction fetch memory aborted)"},
    {10, "Data Abort (Data Access memory abort)"},
    {11, "NMI"},
    {32, "Soft Break"},
    {252, "TRACED"},
    {253, "BREAKPOINT"},
    {254, "SOFT-RESET"},
    {255, "HARD-RESET"},
};

struct ArmRegister {
    std::uint32_t number;
    const char* name;
    std::uint32_t offset;
    std::uint32_t valueKind;
};

// R15 (the PC) sits between R7 and R8; the entries 18 to 22 share its slot.
const ArmRegister kArm7Registers[] = {
    {0, "R0", 0, 1},
    {1, "R1", 4, 1},
    {2, "R2", 8, 1},
    {3, "R3", 12, 1},
    {4, "R4", 16, 1},
    {5, "R5", 20, 1},
    {6, "R6", 24, 1},
    {7, "R7", 28, 1},
    {8, "R8", 36, 1},
    {9, "R9", 40, 1},
    {10, "R10", 44, 1},
    {11, "R11", 48, 1},
    {12, "R12", 52, 1},
    {13, "R13", 56, 1},
    {14, "R14", 60, 1},
    {15, "R15", 32, 1},
    {16, "CPSR", 64, 1},
    {17, "CPSRF", 64, 1},
    {18, "", 32, 32},
    {19, "SEA", 32, 128},
    {20, "SEAV", 32, 256},
    {21, "DEA", 32, 512},
    {22, "DEAV", 32, 1024},
    {23, "R8_FIQ", 68, 1},
    {24, "R9_FIQ", 72, 1},
    {25, "R10_FIQ", 76, 1},
    {26, "R11_FIQ", 80, 1},
    {27, "R12_FIQ", 84, 1},
    {28, "R13_FIQ", 88, 1},
    {29, "R14_FIQ", 92, 1},
    {30, "SPSR_FIQ", 96, 1},
    {31, "R13_SVC", 112, 1},
    {32, "R14_SVC", 116, 1},
    {33, "SPSR_SVC", 120, 1},
    {35, "R13_UNDEF", 124, 1},
    {36, "R14_UNDEF", 128, 1},
    {37, "SPSR_UNDEF", 132, 1},
    {39, "R13_ABORT", 136, 1},
    {40, "R14_ABORT", 140, 1},
    {41, "SPSR_ABORT", 144, 1},
};

} // namespace

using thread_models::NoRegister;
using thread_models::Register;

CThreadARMx::CThreadARMx(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                         CGenericTarget* target, CGenericThread* parent)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, parent, 1) {}

bool CThreadARMx::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadARMx::Disconnect() {
    CGenericThread::Disconnect();
}

TargetAddress CThreadARMx::AlignToInstruction(const TargetAddress& address) {
    TargetAddress previous = address;
    const std::uint64_t step = GetMaxInstrSize();
    if (address.kind == 1) {
        previous.value = (address.value - step) & 0xffffffffu;
    } else {
        previous.value = address.value - step;
    }
    if (previous.space > address.space ||
        (previous.space == address.space && previous.value > address.value)) {
        throw PreviousAddressWouldWrap();
    }
    return previous;
}

RegisterSpecification CThreadARMx::GetPCRegister() {
    return Register(15);
}

RegisterSpecification CThreadARMx::GetSPRegister() {
    return Register(13);
}

RegisterSpecification CThreadARMx::GetFramePointerRegister() {
    return NoRegister();
}

std::shared_ptr<CGenericDisassembler> CThreadARMx::CreateDisassembler() {
    return std::make_shared<Dis_Arm>(*this);
}

std::vector<std::uint8_t> CThreadARMx::GetBreakpointInstruction(const TargetAddress&,
                                                                std::uint32_t) {
    std::vector<std::uint8_t> bytes(sizeof(kBreakpointWord));
    const std::uint32_t word = kBreakpointWord;
    std::memcpy(bytes.data(), &word, bytes.size());
    return bytes;
}

bool CThreadARMx::IsBreakpointInstructionAt(const TargetAddress& address,
                                            const std::vector<std::uint8_t>& bytes) {
    const std::int32_t size = GetBreakpointInstructionSize(address);
    return size >= 0 && bytes.size() == static_cast<std::size_t>(size) &&
           bytes == GetBreakpointInstruction(address, 0);
}

bool CThreadARMx::AnalyseStep(std::uint32_t stepKind, const StepRecord& step, const TargetAddress&,
                              TargetAddress& target, ThreadStopState& stop, bool& skip) {
    const std::int32_t k = stop.kind;
    if (k < 10 || k > 25 || k == 16 || k == 17) {
        skip = false;
        return false;
    }
    const std::uint32_t low = stepKind & 0xffffu;
    const bool separate = (stepKind & (1u << 17)) != 0;
    if (k == 19 || k == 23) {
        stop.hit = low == 8 || low == 4;
    }
    if (k == 19 || k == 23 || k == 12 || k == 15) {
        if (separate && low == 2) {
            skip = false;
            return true;
        }
    }
    if (k == 19 || k == 23 || k == 12 || k == 15 || k == 18 || k == 22) {
        stop.hit = low == 4 || low == 2 || low == 8;
    }
    if (separate) {
        target = step.end;
    }
    return true;
}

CThreadARM7::CThreadARM7(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                         CGenericTarget* target, CGenericThread* parent)
    : CThreadARMx(id, comms, processor, target, parent) {
    if (processor.processorType == kProcessorType) {
        for (const ArmRegister& item : kArm7Registers) {
            ThreadRegisterEntry entry;
            entry.number = item.number;
            entry.name = item.name;
            entry.contextOffset = item.offset;
            entry.size = 4;
            entry.valueKind = item.valueKind;
            entry.contextClass = kMainContext;
            registerList().Add(entry);
        }
    }
    callStack_ = std::make_unique<CCallStack_ARM>(*this);
    SetCallStack(callStack_.get());
}

void* CThreadARM7::GetContext(std::uint32_t contextClass) {
    return contextClass == 0 || contextClass == kMainContext ? context.data() : nullptr;
}

std::uint16_t CThreadARM7::GetContextSize(std::uint32_t contextClass) {
    return contextClass == 0 || contextClass == kMainContext ? kContextSize : 0;
}

void CThreadARM7::DescribeErrorCode(StatusWords code, std::string& text, std::string& detail) {
    detail.clear();
    if (code.first != 0 && code.first != 2) {
        return;
    }
    detail = kGeneralDetail;
    for (const ExceptionText& known : kExceptionTexts) {
        if (known.code == code.second) {
            text = known.text;
            return;
        }
    }
    text = kUnknownException;
    text.replace(text.find("%d"), 2, std::to_string(code.second));
}

std::uint32_t CThreadARM7::DecodeRunStatus() {
    const StatusWords words = ErrorCode();
    const std::uint32_t status = DecodeCommonRunStatus(words);
    if (status == 13 && (words.first == 0 || words.first == 2) && words.second == 32) {
        return 10;
    }
    return status;
}

bool CThreadARM7::SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                         std::uint32_t implementation) {
    return type == 1 && mode == 0 && implementation == 0;
}
