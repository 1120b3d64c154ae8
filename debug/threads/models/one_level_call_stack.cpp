#include "debug/threads/models/one_level_call_stack.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/models/model_support.h"
#include "debug/threads/program_file_context.h"

ModelFrameInfo::ModelFrameInfo(std::uint32_t addressKind, std::uint32_t pc, std::uint32_t status,
                               std::uint32_t sp, std::uint32_t fourth, bool flag)
    : addressKind_(addressKind), pc_(pc), status_(status), sp_(sp), fourth_(fourth), flag_(flag) {}

RegisterSpecification ModelFrameInfo::Role(std::uint32_t number) {
    return thread_models::Register(number);
}

bool ModelFrameInfo::KnowsRegister(const RegisterSpecification& reg) const {
    return registers.count(reg.number) != 0;
}

TargetAddress ModelFrameInfo::RegisterValue(const RegisterSpecification& reg) const {
    const auto found = registers.find(reg.number);
    if (found == registers.end()) {
        return TargetAddress();
    }
    return TargetAddress(found->second.low_bytes(8), addressKind_);
}

OneLevelStackFrame::OneLevelStackFrame(CCallStack_OneLevel& stack, const TargetAddress& pc,
                                       std::unique_ptr<ModelFrameInfo> localInfo)
    : stack_(stack), pc_(pc), localInfo_(std::move(localInfo)) {}

const CFrameInfo& OneLevelStackFrame::FrameInfo() const {
    return stack_.frameInfo();
}

bool OneLevelStackFrame::ReadRegister(const RegisterSpecification& reg, integer_variant& value,
                                      int) {
    value = integer_variant();
    const auto& registers = stack_.frameInfo().registers;
    const auto found = registers.find(reg.number);
    if (found == registers.end()) {
        return false;
    }
    value = found->second;
    return true;
}

bool CStackFrame_i386::ReadRegister(const RegisterSpecification& reg, integer_variant& value,
                                    int width) {
    if (reg.number == 0) {
        value = integer_variant();
        return false;
    }
    return OneLevelStackFrame::ReadRegister(reg, value, width);
}

CCallStack_OneLevel::CCallStack_OneLevel(CGenericThread& thread,
                                         std::unique_ptr<ModelFrameInfo> frameInfo,
                                         std::uint32_t registerCount)
    : thread_(thread), frameInfo_(std::move(frameInfo)), registerCount_(registerCount) {}

CFrame* CCallStack_OneLevel::GetCurrentFrame() {
    return frames_.empty() ? nullptr : frames_.front().get();
}

CFrame* CCallStack_OneLevel::GetInnermostFrame(int unwind) {
    if (unwind != 0) {
        UnwindAll();
    }
    return GetCurrentFrame();
}

bool CCallStack_OneLevel::FrameHoldsRegister(const RegisterSpecification& reg) const {
    return frameInfo_->KnowsRegister(reg);
}

int CCallStack_OneLevel::UnwindAll() {
    if (state_ == kFailed) {
        return 0;
    }
    ThreadConnection connection(thread_, false);
    // The busy mark is dropped on every way out, a throwing register read included.
    struct BusyMark {
        bool& flag;
        bool saved;
        explicit BusyMark(bool& f) : flag(f), saved(f) { flag = true; }
        ~BusyMark() { flag = saved; }
    } busy(busy_);
    frames_.clear();
    TargetAddress pc;
    if (!connection.IsConnected() || !thread_.GetProgramCounterAddress(pc)) {
        state_ = kFailed;
        return 0;
    }
    frameInfo_ = NewFrameInfo(false);
    frames_.push_back(NewStackFrame(pc));
    for (std::uint32_t number = 0; number < registerCount_; ++number) {
        integer_variant value;
        if (thread_.ReadRegister(number, value)) {
            frameInfo_->registers[number] = value;
        }
    }
    return 1;
}

bool CCallStack_OneLevel::PositionAt(int level) {
    if (level != 0) {
        return false;
    }
    ClearFailure();
    return UnwindAll() != 0 && !frames_.empty();
}

FrameDescription CCallStack_OneLevel::DescribeFrame() {
    FrameDescription described;
    if (frames_.empty()) {
        return described;
    }
    const TargetAddress& pc = frames_.front()->pc();
    described.address = pc.value;
    const auto status = frameInfo_->registers.find(frameInfo_->StatusRegister().number);
    if (status != frameInfo_->registers.end()) {
        described.firstSpecial = status->second.low_bytes(8);
    }
    ProgramFileContext* context = thread_.GetProgramFileContext();
    if (context == nullptr || context->programFile() == nullptr) {
        return described;
    }
    TargetAddress start;
    TargetAddress end;
    if (!context->FindFunctionRange(pc, start, end) || start.value > pc.value) {
        return described;
    }
    TargetAddress lookedUp;
    described.symbol = context->AddressToSymbol(start, lookedUp, 0, 0);
    described.offset = pc.value - start.value;
    return described;
}

CCallStack_i386::CCallStack_i386(CGenericThread& thread)
    : CCallStack_OneLevel(thread, std::make_unique<CFrameInfo_i386>(), 10) {}

std::unique_ptr<ModelFrameInfo> CCallStack_i386::NewFrameInfo(bool flag) {
    return std::make_unique<CFrameInfo_i386>(flag);
}

std::unique_ptr<OneLevelStackFrame> CCallStack_i386::NewStackFrame(const TargetAddress& pc) {
    return std::make_unique<CStackFrame_i386>(*this, pc, std::make_unique<CFrameInfo_i386>());
}

// R0 to R15 and CPSR: the registers of the current mode.
ArmCallStack::ArmCallStack(CGenericThread& thread)
    : CCallStack_OneLevel(thread, std::make_unique<CFrameInfo_ARM>(), 17) {}

std::unique_ptr<ModelFrameInfo> ArmCallStack::NewFrameInfo(bool flag) {
    return std::make_unique<CFrameInfo_ARM>(flag);
}

std::unique_ptr<OneLevelStackFrame> ArmCallStack::NewStackFrame(const TargetAddress& pc) {
    return std::make_unique<OneLevelStackFrame>(*this, pc, std::make_unique<CFrameInfo_ARM>());
}
