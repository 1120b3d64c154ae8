// The one-line texts of call-stack frames and what scripts see of a frame.

#include "debug/callstack/frame_text.h"

#include "debug/callstack/call_stack.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/text/strings.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <mutex>
#include <sstream>
#include <utility>

namespace {

const char* const kUnknownValue = "???";
const char* const kInterruptMarker = "  <INTERRUPT>  ";
const char* const kVariadicMarker = "...";

// The mutex guards text alone: both the swap in SetFrameValueText and the copy in
// FrameValueOrUnknown take it.
struct InstalledFrameValueText {
    std::mutex mutex;
    FrameValueText text;
};

// The slot is built on first use, so an evaluator can install itself from another file's static
// initialiser without depending on the order in which files are initialised.
InstalledFrameValueText& FrameValueTextSlot() {
    static InstalledFrameValueText slot;
    return slot;
}

// Which handle counts depends on the table the symbol is in, and that handle must not be the
// table's null one. A symbol in neither table is no function, and neither is a good handle whose
// frame has the source kNoFunction.
bool HasFunction(const CStackFrame& frame) {
    const CGenericSymHandle& symbol = frame.functionSymbol;
    const bool good = symbol.InHighLevelTable()
                          ? symbol.high != handles::NullHiSymHandle()
                          : symbol.InLowLevelTable() && symbol.low != handles::NullLoSymHandle();
    return frame.symbolSource != CStackFrame::kNoFunction && good;
}

} // namespace

// The swap leaves the replaced evaluator in the by-value parameter, which is then returned, so it
// is destroyed on the caller's side and not under the lock. Passing the result in again restores
// it.
FrameValueText SetFrameValueText(FrameValueText text) {
    InstalledFrameValueText& slot = FrameValueTextSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    std::swap(slot.text, text);
    return text;
}

std::string FrameValueOrUnknown(CGenericThread& thread, const std::string& expression,
                                std::uint32_t radix, std::uint32_t displayOption) {
    FrameValueText text;
    {
        // The evaluator is copied under the lock and called after the lock is released. It may
        // therefore run long, or install another evaluator itself, without blocking on this mutex,
        // and the copy stays alive if another thread replaces the installed one meanwhile.
        InstalledFrameValueText& slot = FrameValueTextSlot();
        const std::lock_guard<std::mutex> lock(slot.mutex);
        text = slot.text;
    }
    if (!text) {
        return kUnknownValue;
    }
    const std::optional<std::string> value = text(thread, expression, radix, displayOption);
    return value ? *value : std::string(kUnknownValue);
}

// An offset of 26 reads "032" in radix 8, "26" in radix 10 and "0x1a" in any other radix, 2
// included. Zero in octal is a plain "0".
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

// Each name is evaluated as an expression of its own. Registers r0 and r1 holding 1 and 2 give
// "r0=1,r1=2" with names and "[1,2]" without; an empty list gives an empty text or "[]".
std::string FormatArgumentRegisters(CGenericThread& thread, bool withNames, std::uint32_t radix,
                                    const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            text += ",";
        }
        if (withNames) {
            text += names[i] + "=";
        }
        text += FrameValueOrUnknown(thread, names[i], radix, 0);
    }
    return withNames ? text : "[" + text + "]";
}

// An empty result means that no location text was found, and callers then try GetFunctionName. The
// callers here hold the symbol access lock, which this method does not take itself. symbolFlags
// has no effect on a symbol of the low-level table.
std::string CCallStack::GetFrameLocationText(CStackFrame& frame, ProgramFileContext* context,
                                             std::uint32_t symbolFlags) {
    if (context == nullptr || !HasFunction(frame)) {
        return std::string();
    }
    // An ELF symbol's own name: the symbol text of its address may name another label there.
    if (frame.functionSymbol.InLowLevelTable()) {
        return GetFunctionName(frame.functionSymbol);
    }
    TargetAddress lookedUp;
    return context->AddressToSymbol(frame.functionStart, lookedUp, symbolFlags, 0);
}

// The symbol source decides the shape. For a function f and an offset of 16 in hex, without
// addresses or frame text, debug information gives "f(...) + 0x10" with the parameters in the
// brackets, an ELF symbol with a prologue "f()? + 0x10", and a bare ELF symbol "(f + 0x10)".
std::string CCallStack::FormatFrame(CStackFrame& frame, const FrameTextOptions& options) {
    // Held until the text is complete, because the name lookups and ParameterText both read symbol
    // tables. The value evaluator thus runs under this lock too.
    std::lock_guard<SymbolAccessLock> symbolLock(SymbolAccessLock::Global());
    CFrameInfo* info = frame.GetFrameInfo();
    // Without frame info the function start stands in for the call site, which makes the offset
    // zero.
    const TargetAddress callSite = info != nullptr ? info->CallSiteValue() : frame.functionStart;
    const integer_variant offset = TargetAddress::Difference(callSite, frame.functionStart);
    const std::string offsetText = FormatOffsetText(options.offsetRadix, offset);
    // A lambda, so that the frame's text is fetched only for the shapes that append it. The
    // default shape leaves it to ParameterText, which puts it inside the brackets.
    const auto frameText = [&] {
        return options.withText
                   ? " " + frame.GetText(thread_, options.withNames, options.offsetRadix)
                   : std::string();
    };
    std::string text;
    if (HasFunction(frame)) {
        // A bare ELF symbol's text opens a bracket here, with or without the address, and its case
        // in the switch below closes it. The two places must change together.
        const bool bare = frame.symbolSource == CStackFrame::kFromElfSymbol;
        if (options.withAddress) {
            text = callSite.ToString() + (bare ? ":  (" : ":  ");
        } else if (bare) {
            text = "(";
        }
        ProgramFileContext* context = GetProgramFileContext();
        std::string name = GetFrameLocationText(frame, context, options.symbolFlags);
        // The name falls back from the location text to the function's name and then to its start
        // address.
        if (name.empty()) {
            name = GetFunctionName(frame.functionSymbol);
        }
        if (name.empty()) {
            name = frame.functionStart.ToString();
        }
        switch (frame.symbolSource) {
        case CStackFrame::kFromElfSymbolWithPrologue:
            text += name + "()? + " + offsetText + frameText();
            break;
        case CStackFrame::kFromElfSymbol:
            // Only this shape drops a zero offset, giving "(f)"; the others that show an offset
            // print "+ 0x0" as well.
            text += name + (offset.to_uint64() != 0 ? " + " + offsetText : std::string()) + ")" +
                    frameText();
            break;
        default:
            text += name + "(" + ParameterText(frame, options) + ") + " + offsetText;
            break;
        }
    } else if (frame.symbolSource == CStackFrame::kFromElfSymbolWithPrologue) {
        // There is a function start but no usable symbol, so the start address takes the place of
        // the name.
        if (options.withAddress) {
            text = callSite.ToString() + ":  ";
        }
        text += "(" + frame.functionStart.ToString() + "()? + " + offsetText + ")" + frameText();
    } else {
        // With no function known the address is all there is to show, so it appears even when
        // withAddress is off.
        text = callSite.ToString();
    }
    if (info != nullptr && info->exceptionFrame) {
        text += kInterruptMarker;
    }
    return text;
}

// With no names, types or values asked for, the frame's own text may fill the brackets; as soon as
// one is asked for, that text is left out. A parameter a of type int holding 5 then reads "int
// a=5" with all three, "int 5" without names, "a=5" without types and "5" with values alone.
std::string CCallStack::ParameterText(CStackFrame& frame, const FrameTextOptions& options) {
    const bool anyOption = options.withNames || options.withTypes || options.withValues;
    if (!anyOption) {
        return options.withText ? frame.GetText(thread_, options.withNames, options.offsetRadix)
                                : std::string();
    }
    ProgramFileContext* context = GetProgramFileContext();
    symbols::CHiSymbolTable* table = GetHiSymbolTable();
    // Parameters are listed from the high-level table only, so a function known just from its ELF
    // symbol gets empty brackets.
    if (context == nullptr || table == nullptr ||
        frame.functionSymbol.kind != ProgramFileContext::kHiTableKind) {
        return std::string();
    }
    std::string text;
    bool first = true;
    for (const auto& parameter : table->Parameters(frame.functionSymbol.high)) {
        if (!first) {
            text += ",";
        }
        first = false;
        const char* rawName = table->Name(parameter);
        const std::string name = rawName == nullptr ? std::string() : rawName;
        // The variadic marker has no type or value to look up, so it is shown as it is under every
        // option: "int a,...".
        if (name == kVariadicMarker) {
            text += kVariadicMarker;
            continue;
        }
        bool shownName = false;
        bool shownType = false;
        if (options.withTypes) {
            // With names on, the declaration already holds the name in its proper place, which for
            // arrays and function pointers is not the end. That is why shownName is set without
            // adding the name again.
            const char* declaration =
                options.withNames
                    ? table->SymbolDeclaration(parameter, context->SizeContext(), false, false)
                    : table->TypeDeclaration(table->TypeHandle(parameter), context->SizeContext(),
                                             "", false);
            std::string shown = declaration == nullptr ? std::string() : std::string(declaration);
            // A type without a declarator ends where its text does.
            while (!shown.empty() && shown.back() == ' ') {
                shown.pop_back();
            }
            text += shown;
            shownName = options.withNames;
            shownType = true;
        } else if (options.withNames) {
            text += name;
            shownName = true;
        }
        if (options.withValues) {
            std::ostringstream reference;
            // The expression refers to the parameter by its handle and not by its name, so a
            // parameter with an empty name is passed to the evaluator as well.
            reference << "##0x" << parameter;
            // "=" follows a name, a blank follows a type alone, and a value standing alone gets no
            // separator.
            text += shownName ? "=" : (shownType ? " " : "");
            text += FrameValueOrUnknown(thread_, reference.str(), options.valueRadix,
                                        options.displayOption);
        }
    }
    return text;
}

// A function f at offset 16 gives "&`f` + 0x10" when it comes from debug information and "`f` +
// 0x10" otherwise. The offset is hexadecimal whatever radix other texts use, and a frame without a
// function gives an empty text.
std::string CCallStack::FormatFunctionOffset(CStackFrame& frame, std::uint32_t symbolFlags) {
    if (!HasFunction(frame)) {
        return std::string();
    }
    std::lock_guard<SymbolAccessLock> symbolLock(SymbolAccessLock::Global());
    std::string name = GetFrameLocationText(frame, GetProgramFileContext(), symbolFlags);
    if (name.empty()) {
        name = GetFunctionName(frame.functionSymbol);
    }
    CFrameInfo* info = frame.GetFrameInfo();
    const TargetAddress callSite = info != nullptr ? info->CallSiteValue() : frame.functionStart;
    const unsigned long long offset =
        TargetAddress::Difference(callSite, frame.functionStart).to_uint64();
    const char* lead = frame.symbolSource == CStackFrame::kFromDebugInformation ? "&`" : "`";
    return lead + name + zel::format_text("` + 0x%llx", offset);
}

// The result fills up in stages: it stays at its defaults without a current frame or frame info,
// holds the addresses alone when the frame has no function, and otherwise gains the symbol and the
// offset too.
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
        described.symbol = GetFrameLocationText(*frame, context, 0);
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
