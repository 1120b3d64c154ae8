/*
 * Builds call stack frames from the test's list of saved registers. UnwindFirstFrame hands the
 * base class a live info filled from frames[0]; a stack frame made by NewStackFrame carries its
 * own info for the entry after it, which Unwind fills. A frame finds its entry by the index in its
 * first processor word, so that word must stay untouched.
 */
#include "debug/tests/support/stand_in_call_stack.h"

#include "debug/threads/generic_thread.h"

namespace xq_test {

namespace {

// The index of a frame of the stand-in in its list, kept in the frame's first processor word.
std::size_t IndexOf(const CStackFrame& frame) {
    return static_cast<std::size_t>(frame.processorWords[0]);
}

stand_in_frame_info* InfoFor(const stand_in_frame& frame) {
    return new stand_in_frame_info(static_cast<std::int32_t>(frame.pc),
                                   static_cast<std::int32_t>(frame.sp),
                                   static_cast<std::int32_t>(frame.base));
}

// The frame's registers; a caller's pc is also its call site.
void Fill(CFrameInfo& info, const stand_in_frame& frame, bool caller) {
    for (const auto& [number, value] : frame.saved) {
        info.SetRegister(static_cast<std::int32_t>(number),
                         variant(static_cast<std::uint32_t>(value)), CFrameInfo::kKnown);
    }
    // frame.pc is a register number, not an address. With pc 15 and saved[15] = 0x8000, a caller
    // gets 0x8000 in register 15 and again as the address in kCallSite.
    const auto pc = frame.saved.find(frame.pc);
    if (caller && pc != frame.saved.end()) {
        info.SetRegisterAddress(stand_in_frame_info::kCallSite,
                                TargetAddress(pc->second, TargetAddress::kind_32),
                                CFrameInfo::kKnown);
    }
}

class stand_in_stack_frame : public CStackFrame {
public:
    stand_in_stack_frame(CStackFrame* callee, CFrameInfo* frameInfo,
                         const CGenericScopeHandle& scope, const CGenericSymHandle& symbol,
                         std::vector<stand_in_frame>& frames)
        : CStackFrame(callee, frameInfo, nullptr, scope, symbol), frames_(frames) {
        processorWords[0] = callee == nullptr ? 0 : IndexOf(*callee) + 1;
        // The info describes the caller, so it takes the role numbers of the next entry. The
        // outermost frame has none and uses the last entry, which means the list must not be empty
        // here.
        const stand_in_frame& next =
            IndexOf(*this) + 1 < frames.size() ? frames[IndexOf(*this) + 1] : frames.back();
        own_.reset(InfoFor(next));
        // unwoundInfo is a plain pointer; own_ keeps the info alive as long as the frame.
        unwoundInfo = own_.get();
    }

    bool ReadRegister(std::int32_t reg, variant& value) override {
        if (IndexOf(*this) < frames_.size()) {
            frames_[IndexOf(*this)].reads.push_back(reg);
        }
        return ReadFromFrameInfo(reg, value);
    }

private:
    std::vector<stand_in_frame>& frames_;
    std::unique_ptr<stand_in_frame_info> own_;
};

} // namespace

// Members of this class are destroyed before the base class, so the clearing is done here, while
// live_ and frames still exist. The qualified call leaves no entry in calls.
stand_in_call_stack::~stand_in_call_stack() {
    // The frames point at the live info.
    CCallStack::Clear();
}

void stand_in_call_stack::Unwind(CStackFrame& frame) {
    const std::size_t caller = IndexOf(frame) + 1;
    // The outermost frame has no caller: of three entries, frame 2 would need frames[3], so
    // nothing is filled and unwound is not set.
    if (caller < frames.size()) {
        Fill(*frame.GetUnwoundFrameInfo(), frames[caller], true);
        frame.unwound = true;
    }
}

std::unique_ptr<CStackFrame> stand_in_call_stack::NewStackFrame(CStackFrame* callee,
                                                                CFrameInfo* frameInfo,
                                                                const CGenericScopeHandle& scope,
                                                                const CGenericSymHandle& symbol) {
    return std::make_unique<stand_in_stack_frame>(callee, frameInfo, scope, symbol, frames);
}

std::unique_ptr<CFrameInfo> stand_in_call_stack::NewFrameInfo(bool) {
    return std::unique_ptr<CFrameInfo>(
        InfoFor(frames.empty() ? stand_in_frame(0, 0, 0) : frames.front()));
}

void stand_in_call_stack::Clear() {
    calls.push_back("Clear");
    CCallStack::Clear();
}

void stand_in_call_stack::UnwindFirstFrame() {
    // A failed stack stays failed until it is cleared.
    if (GetCurrentFrameIndex() == -1) {
        return;
    }
    // Recorded before the list is checked, so an attempt on an empty list shows up in calls too.
    calls.push_back("UnwindFirstFrame");
    if (frames.empty()) {
        FailFirstUnwind();
        return;
    }
    RunFirstUnwind(
        false,
        [this] {
            // live_ owns the info and the base class gets a plain pointer; a new first unwind
            // destroys the info of the one before.
            live_.reset(InfoFor(frames.front()));
            return live_.get();
        },
        [this](CFrameInfo& live) { Fill(live, frames.front(), false); });
}

CStackFrame* stand_in_call_stack::UnwindNextFrame() {
    return RunNextUnwind(false, nullptr);
}

} // namespace xq_test
