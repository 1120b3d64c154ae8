#pragma once

// Call stacks of exactly one frame: the current PC with the current register values. Models
// whose processors have no unwinder of their own use them, so a script still sees a frame.

#include "debug/threads/call_stack_frames.h"
#include "debug/threads/call_stack_walk.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CGenericThread;

// The frame information of a model: which registers play the PC, status, stack-pointer and
// fourth roles, and the register values captured for the frame.
class ModelFrameInfo : public CFrameInfo {
public:
    static constexpr std::uint32_t kNone = 0xffff;

    ModelFrameInfo(std::uint32_t addressKind, std::uint32_t pc, std::uint32_t status,
                   std::uint32_t sp, std::uint32_t fourth, bool flag);

    RegisterSpecification PCRegister() const override { return Role(pc_); }
    RegisterSpecification SPRegister() const override { return Role(sp_); }
    RegisterSpecification FrameBaseRegister() const override { return Role(kNone); }
    RegisterSpecification StatusRegister() const { return Role(status_); }
    RegisterSpecification FourthRegister() const { return Role(fourth_); }
    std::uint32_t AddressKind() const { return addressKind_; }
    bool Flag() const { return flag_; }

    bool KnowsRegister(const RegisterSpecification& reg) const override;
    TargetAddress RegisterValue(const RegisterSpecification& reg) const override;

    // Values captured by the unwind, by register number.
    std::map<std::uint32_t, integer_variant> registers;

private:
    static RegisterSpecification Role(std::uint32_t number);

    std::uint32_t addressKind_;
    std::uint32_t pc_;
    std::uint32_t status_;
    std::uint32_t sp_;
    std::uint32_t fourth_;
    bool flag_;
};

class CFrameInfo_ARM : public ModelFrameInfo {
public:
    explicit CFrameInfo_ARM(bool flag = false) : ModelFrameInfo(1, 15, 16, 13, 17, flag) {}
};

// The last two roles name numbers outside the i386 register list.
class CFrameInfo_i386 : public ModelFrameInfo {
public:
    explicit CFrameInfo_i386(bool flag = false) : ModelFrameInfo(1, 8, 10, 4, 11, flag) {}
};

class CCallStack_OneLevel;

// The one frame: its PC, and register reads answered from the call stack's frame information.
class OneLevelStackFrame : public CFrame {
public:
    OneLevelStackFrame(CCallStack_OneLevel& stack, const TargetAddress& pc,
                       std::unique_ptr<ModelFrameInfo> localInfo);

    // The call stack's frame information.
    const CFrameInfo& FrameInfo() const override;
    const ModelFrameInfo& GetLocalFrameInfo() const { return *localInfo_; }
    const TargetAddress& pc() const { return pc_; }
    // A frame has no caller or callee: there is only one.
    CFrame* GetCallerFrame() const { return nullptr; }
    CFrame* GetCalleeFrame() const { return nullptr; }
    std::string GetText() const { return std::string(); }
    // Clears value first; the captured value when the frame information holds the register.
    bool ReadRegister(const RegisterSpecification& reg, integer_variant& value, int width) override;

protected:
    CCallStack_OneLevel& stack_;

private:
    TargetAddress pc_;
    std::unique_ptr<ModelFrameInfo> localInfo_;
};

class CStackFrame_i386 : public OneLevelStackFrame {
public:
    using OneLevelStackFrame::OneLevelStackFrame;
    // EAX (register 0) is never answered from the frame.
    bool ReadRegister(const RegisterSpecification& reg, integer_variant& value, int width) override;
};

// Scripts walk it like any stack: level 0 is the one frame, rebuilt from the thread at each
// positioning, and no level lies outward of it.
class CCallStack_OneLevel : public CCallStack, public CallStackWalk {
public:
    static constexpr int kFailed = -1;

    // registerCount: the registers 0 to registerCount-1 captured at each unwind.
    CCallStack_OneLevel(CGenericThread& thread, std::unique_ptr<ModelFrameInfo> frameInfo,
                        std::uint32_t registerCount);

    int GetCurrentFrameIndex() const override { return 0; }
    CFrame* GetCurrentFrame() override;
    // Unwinds first when unwind is set.
    CFrame* GetInnermostFrame(int unwind) override;
    bool FrameHoldsRegister(const RegisterSpecification& reg) const override;
    std::uint32_t CacheResetValue() const override { return 0; }

    // CallStackWalk. Level 0 rebuilds the frame from the thread; every other level is out of
    // reach.
    bool PositionAt(int level) override;
    // The one frame stays built: there is no other selection to go back to.
    void RestoreSelection(int) override {}
    bool HasOuterFrame(int) override { return false; }
    // The frame's PC, the function holding it with the offset into it, and the status register.
    FrameDescription DescribeFrame() override;

    void Unwind() {}
    int FindFunctionStart() { return 1; }
    // There is never a further frame.
    CFrame* UnwindNextFrame() { return nullptr; }
    int AnalysePrologue() { return 1; }
    int UnwindFromCfi() { return 0; }
    int UnwindNextFromCfi() { return 0; }

    // Rebuilds the one frame from the thread's PC and registers; 0 when the stack has failed.
    int UnwindAll();

    std::size_t FrameCount() const { return frames_.size(); }
    const ModelFrameInfo& frameInfo() const { return *frameInfo_; }
    int state() const { return state_; }
    // Lets a failed stack unwind again.
    void ClearFailure() { state_ = 0; }
    bool busy() const { return busy_; }

protected:
    virtual std::unique_ptr<ModelFrameInfo> NewFrameInfo(bool flag) = 0;
    virtual std::unique_ptr<OneLevelStackFrame> NewStackFrame(const TargetAddress& pc) = 0;

    CGenericThread& thread_;

private:
    std::unique_ptr<ModelFrameInfo> frameInfo_;
    std::uint32_t registerCount_;
    std::vector<std::unique_ptr<OneLevelStackFrame>> frames_;
    int state_ = 0;
    bool busy_ = false;
};

class CCallStack_i386 : public CCallStack_OneLevel {
public:
    explicit CCallStack_i386(CGenericThread& thread);

protected:
    std::unique_ptr<ModelFrameInfo> NewFrameInfo(bool flag) override;
    std::unique_ptr<OneLevelStackFrame> NewStackFrame(const TargetAddress& pc) override;
};

// The ARM call stack in its least form: the current frame with R0 to CPSR.
class ArmCallStack : public CCallStack_OneLevel {
public:
    explicit ArmCallStack(CGenericThread& thread);

protected:
    std::unique_ptr<ModelFrameInfo> NewFrameInfo(bool flag) override;
    std::unique_ptr<OneLevelStackFrame> NewStackFrame(const TargetAddress& pc) override;
};
