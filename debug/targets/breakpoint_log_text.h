#pragma once

// The C expressions of breakpoints: location, range, mask and data texts, conditions, and log
// texts (a printf-like format and argument expressions formatted each time the breakpoint is
// hit), all evaluated in the thread concerned. The expression evaluator sits above this library
// and installs itself here when the program that links both is loaded; until then every text is
// refused with kNoBreakpointExpressions.

#include "objfile/handles.h"

#include <cstdint>
#include <memory>
#include <string>

class CGenericThread;

// What the breakpoints use of an evaluated expression.
struct BreakpointTextValue {
    // The evaluator's reason; empty when the text has a value.
    std::string error;
    // The value's unsigned 64-bit number (an address's number for addresses).
    std::uint64_t number = 0;
    // The value is unsigned, an enumeration, a label, an array, a pointer or a function, or an
    // integer whose signed value is not negative.
    bool nonNegative = false;
    // The value's unsigned 64-bit number is not 0 (a floating value's is its truncated value;
    // one beyond the 64-bit numbers counts as not 0).
    bool nonZero = false;
    // The symbol-table file of the value, when it has one.
    handles::FileHandle file = handles::NullFileHandle();
};

class BreakpointExpressions {
public:
    virtual ~BreakpointExpressions();
    // The text evaluated in the thread with the evaluator's mode.
    virtual BreakpointTextValue Evaluate(CGenericThread& thread, const std::string& text,
                                         std::int32_t mode) = 0;
    // A log text formatted in the thread: true with the text; false with the reason in text.
    virtual bool FormatLogText(CGenericThread& thread, const std::string& logText,
                               std::string& text) = 0;
};

// Installs the evaluator of breakpoint texts (null removes it); returns the one it replaces.
std::shared_ptr<BreakpointExpressions>
SetBreakpointExpressions(std::shared_ptr<BreakpointExpressions> expressions);

BreakpointTextValue EvaluateBreakpointText(CGenericThread& thread, const std::string& text,
                                           std::int32_t mode = 0);
bool FormatLogText(CGenericThread& thread, const std::string& logText, std::string& text);

// The reason given for every text while no evaluator is installed.
extern const char* const kNoBreakpointExpressions;
