#pragma once

// The entry of the probe protocol client, and the library's free functions that name threads:
// the text form of a thread identifier ("s0c1t2", "s0c0v1tc3") and the selectors of a thread
// mask.

#include "protocol/messages/target_selector.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Nail {

// The whole text as "s<soc>c<core>t<thread>" or "...v<thread>", optionally followed by
// "tc<context>", each number an unsigned 16-bit decimal. Other text raises std::runtime_error
// "Badly formatted thread id: <text>"; a number above 65535 raises std::out_of_range.
TargetSelector ParseThreadId(const std::string& text);
// The text split at every ",", each piece parsed with ParseThreadId, in order.
std::vector<TargetSelector> ParseThreadIdList(const std::string& text);
// One selector (soc, core, t, no context) for every set bit t of the mask, ascending.
std::vector<TargetSelector> SelectorsForThreadMask(std::uint32_t soc, std::uint32_t core,
                                                   std::uint8_t mask);
// Grouping selectors per core is GroupThreadsByCore (protocol/messages/xq_device_support.h).

} // namespace Nail
