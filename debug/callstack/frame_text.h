#pragma once

// The pieces of a frame's one-line text that the processor frames share: an offset in the
// radix asked for, the list of a frame's argument registers, and the value texts of the
// expressions they show.

#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CGenericThread;

// The display text of an expression evaluated in the thread's current context, in the radix
// (the display option passed on to the formatter); nothing when it cannot be evaluated. The
// expression evaluator installs itself here; until it does, nothing evaluates.
using FrameValueText =
    std::function<std::optional<std::string>(CGenericThread& thread, const std::string& expression,
                                             std::uint32_t radix, std::uint32_t displayOption)>;
// Installs the evaluator (an empty one evaluates nothing); answers the one it replaced.
FrameValueText SetFrameValueText(FrameValueText text);
// The installed evaluator's text, or "???".
std::string FrameValueOrUnknown(CGenericThread& thread, const std::string& expression,
                                std::uint32_t radix, std::uint32_t displayOption);

// "%#o" for radix 8, "%u" for radix 10, "0x%x" otherwise.
std::string FormatOffsetText(std::uint32_t radix, const integer_variant& offset);

// The registers' values in the thread's current context, "," between them; with names each as
// name=value, else the list in "[" and "]". "???" for a register that cannot be evaluated.
std::string FormatArgumentRegisters(CGenericThread& thread, bool withNames, std::uint32_t radix,
                                    const std::vector<std::string>& names);
