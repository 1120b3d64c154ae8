#pragma once

// The pieces of a frame's one-line text that the processor frames share: an offset in the
// radix asked for, and the list of a frame's argument registers.

#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <string>
#include <vector>

class CGenericThread;

// "%#o" for radix 8, "%u" for radix 10, "0x%x" otherwise.
std::string FormatOffsetText(std::uint32_t radix, const integer_variant& offset);

// The registers' values in the thread's current context, "," between them; with names each as
// name=value, else the list in "[" and "]". "???" for a register that cannot be evaluated.
std::string FormatArgumentRegisters(CGenericThread& thread, bool withNames, std::uint32_t radix,
                                    const std::vector<std::string>& names);
