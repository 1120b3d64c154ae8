#pragma once

// The pools of unique indices a breakpoint list hands out to the breakpoints it holds, by pool
// key. Every thread whose breakpoints live in one list draws from the same pools, so an index
// names one breakpoint of the list whichever thread planted it.

#include "debug/threads/mips/isa/mips_break_codes.h"

#include <cstdint>
#include <map>
#include <memory>

using BreakpointIndexMap = std::map<std::int32_t, std::shared_ptr<ref_counted_unique_index>>;
