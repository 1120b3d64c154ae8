#pragma once

// The processor entry of a MIPS core for the thread classes' tests: the processor type and a
// core description made of its PRId, Status and Config words (no DCR).

#include "debug/threads/processor_entry.h"
#include "targets/mips_config.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <vector>

namespace xq_test {

inline ProcessorEntry mips_entry(std::uint32_t processorType, std::vector<std::uint32_t> configs,
                                 std::uint32_t status = 0, std::uint32_t prid = 0x0001A800) {
    ProcessorEntry entry;
    entry.processorType = processorType;
    entry.cpuInfo =
        boost::make_shared<targets::mips::config>(prid, status, 0xFFFFFFFFu, std::move(configs));
    return entry;
}

} // namespace xq_test
