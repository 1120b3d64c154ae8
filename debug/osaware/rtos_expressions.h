#pragma once

// The C expressions through which the real-time kernel awareness reads a kernel's data: the
// evaluator sits above this library and installs itself here when the program that links both
// is loaded; until then every expression is refused with kNoRtosExpressions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CGenericThread;

// What the kernel awareness uses of an evaluated expression.
struct RtosValue {
    // The evaluator's reason; empty when the expression has a value.
    std::string error;
    // The value's type is a pointer, or an array.
    bool pointer = false;
    bool array = false;
    // The value's unsigned 64-bit number (a pointer's address).
    std::uint64_t number = 0;
    // The byte size of the value's type; 0 when the tables cannot size it.
    std::int64_t typeSize = 0;
    // The characters a char pointer points to (empty for other values or when unreadable).
    std::string text;

    bool valid() const { return error.empty(); }
};

class RtosExpressions {
public:
    virtual ~RtosExpressions();
    // The text evaluated in the thread, numbers without a prefix read in the radix.
    virtual RtosValue Evaluate(CGenericThread& thread, const std::string& text,
                               std::int32_t radix) = 0;
    // Writes the value, an unsigned integer of the byte count (4 or 8), to what the destination
    // text designates, as the evaluator's assignment does; the reason it could not, or empty.
    virtual std::string Assign(CGenericThread& thread, const std::string& destination,
                               std::uint64_t value, std::size_t bytes, std::int32_t radix);
};

// Installs the evaluator of kernel expressions (null removes it); returns the one it replaces.
std::shared_ptr<RtosExpressions> SetRtosExpressions(std::shared_ptr<RtosExpressions> expressions);

RtosValue EvaluateRtosExpression(CGenericThread& thread, const std::string& text,
                                 std::int32_t radix);
std::string AssignRtosExpression(CGenericThread& thread, const std::string& destination,
                                 std::uint64_t value, std::size_t bytes, std::int32_t radix);

// The reason given for every expression while no evaluator is installed, and for every
// assignment by an evaluator that makes none.
extern const char* const kNoRtosExpressions;
extern const char* const kNoRtosAssignment;
