#pragma once

// The exceptions of the breakpoint objects. Breakpoint operations answer bool and keep a last
// error text; these are raised only when a breakpoint cannot be built, or when a software
// breakpoint finds its memory unreadable or unwritable.

#include <stdexcept>
#include <string>

class BreakpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A hardware breakpoint that found every comparator of its kind taken; the text is the
// breakpoint's own refusal, which names the location and the comparators.
class BreakpointResourcesInUse : public BreakpointError {
public:
    using BreakpointError::BreakpointError;
};

class BreakpointMemoryNotWriteable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A multiple breakpoint none of whose parts could be made.
class CMultiBreakError : public BreakpointError {
public:
    using BreakpointError::BreakpointError;
};
