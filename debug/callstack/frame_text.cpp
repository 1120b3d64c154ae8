#include "debug/callstack/frame_text.h"

#include "debug/callstack/call_stack.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/text/strings.h"
#include "objfile/support/symbol_access_lock.h"

#include <mutex>

std::string FormatOffsetText(std::uint32_t radix, const integer_variant& offset) {
    const unsigned long long value = offset.to_uint64();
    switch (radix) {
    case 8:
        return zel::format_text("%#llo", value);
    case 10:
        return zel::format_text("%llu", value);
    default:
        return zel::format_text("0x%llx", value);
    }
}

std::string FormatArgumentRegisters(CGenericThread&, bool, std::uint32_t,
                                    const std::vector<std::string>&) {
    return std::string();
}

std::string CCallStack::FormatFrame(CStackFrame&, const FrameTextOptions&) {
    return std::string();
}

std::string CCallStack::FormatFunctionOffset(CStackFrame&, std::uint32_t) {
    return std::string();
}

std::string CCallStack::GetFrameLocationText(CStackFrame&, ProgramFileContext*, std::uint32_t) {
    return std::string();
}

FrameDescription CCallStack::DescribeFrame() {
    FrameDescription described;
    CStackFrame* frame = GetCurrentFrame();
    if (frame == nullptr || frame->GetFrameInfo() == nullptr) {
        return described;
    }
    const TargetAddress callSite = frame->GetFrameInfo()->CallSiteValue();
    described.address = callSite.value;
    described.firstSpecial = callSite.value;
    if (frame->symbolSource == CStackFrame::kNoFunction) {
        return described;
    }
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    ProgramFileContext* context = GetProgramFileContext();
    if (context != nullptr && context->programFile() != nullptr) {
        TargetAddress lookedUp;
        described.symbol = context->AddressToSymbol(frame->functionStart, lookedUp, 0, 0);
    }
    if (described.symbol.empty()) {
        described.symbol = GetFunctionName(frame->functionSymbol);
    }
    described.offset = TargetAddress::Difference(callSite, frame->functionStart).to_uint64();
    return described;
}

std::string CCallStack::ArgumentText(bool withNames, std::uint32_t radix) {
    CStackFrame* frame = GetCurrentFrame();
    return frame == nullptr ? std::string() : frame->GetText(thread_, withNames, radix);
}
