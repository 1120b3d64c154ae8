#pragma once

// The C expressions an unwinder reads a saved context through (an exception record in the
// handler's scope, a kernel's context structure), evaluated in the thread with its selected
// frame. The expression evaluator sits above this library and installs itself here when the
// program that links both is loaded; until then no expression can be read.

#include "foundation/numbers/variant.h"

#include <memory>
#include <string>

class CGenericThread;

// How a text is evaluated.
enum class FrameExpressionForm {
    // With the options a kernel plug-in's context reads use: handle references allowed and the
    // structure access's carried flag set.
    kKernelContext,
    // With default options; only a value of integral type counts as read.
    kInteger,
    // With default options in radix 16 (kHexValue) or 10 (kDecimalValue): a value of any type
    // counts as read, and `integral` tells whether it is of an integral type. A disassembler
    // front end evaluates flow targets and operand addresses so; no call-stack frame depends
    // on the answer.
    kHexValue,
    kDecimalValue,
};

// What the unwinder takes of an evaluated expression.
struct FrameExpressionValue {
    // The expression has a value (of the form's kind).
    bool read = false;
    // The value is of an integral type (number holds it only then).
    bool integral = false;
    // The value cut to its type's width and signedness.
    variant number;
};

class FrameExpressions {
public:
    virtual ~FrameExpressions();
    virtual FrameExpressionValue Evaluate(CGenericThread& thread, const std::string& text,
                                          FrameExpressionForm form) = 0;
};

// Installs the evaluator (null removes it); returns the one it replaces.
std::shared_ptr<FrameExpressions>
SetFrameExpressions(std::shared_ptr<FrameExpressions> expressions);

// The installed evaluator's answer; not read while none is installed.
FrameExpressionValue EvaluateFrameExpression(CGenericThread& thread, const std::string& text,
                                             FrameExpressionForm form);
