#pragma once

// One frame of a call stack: its links to the frames around it, the registers valid inside it
// and the caller's registers that unwinding it computes, and the function it runs.

#include "debug/callstack/frame_info.h"
#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"
#include "objfile/symbol_handles.h"

#include <cstdint>
#include <memory>
#include <string>

class CGenericThread;

class CStackFrame {
public:
    // Where the frame's function came from.
    static constexpr std::uint32_t kFromDebugInformation = 0;
    static constexpr std::uint32_t kFromElfSymbolWithPrologue = 1;
    static constexpr std::uint32_t kFromElfSymbol = 2;
    static constexpr std::uint32_t kNoFunction = 3;

    // Links the callee to the new frame; frameInfo is the info valid in the frame (not owned).
    // The subclass that embeds the unwound info passes it as unwoundInfo.
    CStackFrame(CStackFrame* callee, CFrameInfo* frameInfo, CFrameInfo* unwoundInfo,
                const CGenericScopeHandle& functionScope, const CGenericSymHandle& functionSymbol);
    CStackFrame(const CStackFrame&) = delete;
    CStackFrame& operator=(const CStackFrame&) = delete;

    virtual CStackFrame* GetCallerFrame() const { return caller; }
    virtual CStackFrame* GetCalleeFrame() const { return callee; }
    virtual CFrameInfo* GetUnwoundFrameInfo() const { return unwoundInfo; }
    virtual CFrameInfo* GetFrameInfo() const { return frameInfo; }
    // The register's value inside the frame; false when the frame cannot give it.
    virtual bool ReadRegister(std::int32_t reg, variant& value) = 0;
    // The number under which the frame's info holds the thread's register (-1: none); the same
    // number unless the processor numbers its frame registers otherwise.
    virtual std::int32_t FrameRegisterOf(std::int32_t reg) const { return reg; }
    // The processor's extra text of the frame (its argument registers, say); empty here.
    virtual std::string GetText(CGenericThread& thread, bool withNames, std::uint32_t radix);
    virtual ~CStackFrame();

    CStackFrame* caller = nullptr;
    CStackFrame* callee = nullptr;
    CFrameInfo* unwoundInfo = nullptr;
    CFrameInfo* frameInfo = nullptr;
    CGenericScopeHandle functionScope;
    CGenericSymHandle functionSymbol;
    TargetAddress functionStart;
    // Words and a byte the processor stacks keep per frame.
    std::uint64_t processorWords[3] = {0, 0, 0};
    std::uint8_t processorByte = 0;
    // The caller's registers are in unwoundInfo.
    bool unwound = false;
    std::uint32_t symbolSource = kNoFunction;
    // Keeps a standalone frame's info alive (no call stack owns it).
    std::shared_ptr<CFrameInfo> keptFrameInfo;

protected:
    // A register from the frame info valid in the frame: true when it holds one.
    bool ReadFromFrameInfo(std::int32_t reg, variant& value) const;
};

// A frame that embeds its unwound info of the processor's kind.
template <typename Info>
class TStackFrame : public CStackFrame {
public:
    TStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                const CGenericScopeHandle& functionScope, const CGenericSymHandle& functionSymbol)
        : CStackFrame(callee, frameInfo, &ownInfo_, functionScope, functionSymbol),
          ownInfo_(false) {}

    Info* GetUnwoundFrameInfo() const override { return static_cast<Info*>(unwoundInfo); }
    bool ReadRegister(std::int32_t reg, variant& value) override {
        return ReadFromFrameInfo(reg, value);
    }

private:
    Info ownInfo_;
};
