#pragma once

// Chooses and builds the algorithm of a flash device from its settings text:
//   type:dummy            accepts everything and does nothing
//   type:pic32mx          PIC32MX boot or program flash, by the device's base address
//   type:pic32mz          PIC32MZ boot or program flash
//   pagesize:<bytes>      the erase block (default 4 KiB on PIC32MX, 16 KiB on PIC32MZ)
//   readytimeout:<ms>     how long any operation may keep the controller busy (default 100 ms,
//                         50 ms for quad word and row programming and page erase)
// Unknown types, bases outside the family's flash, page sizes that leave no whole row (below 32
// bytes, or past 32 bits) and ready time-outs of 0 or past 32 bits are refused with code 3 and
// no algorithm is made.

#include "cores/mips/model/flash/algorithm.h"
#include "cores/mips/model/flash/flash_device.h"

#include <memory>

namespace flash {

std::shared_ptr<algorithm> create_flash_algorithm(const flash_device& device, target_comms& comms,
                                                  int soc, int core, timing clock = timing::real());

} // namespace flash
