#pragma once

// Prepares the ASID (or, on cores with MMID, the MMID) that one memory access of a given type is
// to use, and gives back the value the request is to carry. When it changed the target's EntryHi
// (guest EntryHi for guest memory types) or MMID register, it writes the saved value back when
// the access ends, also when the access fails.

#include "cores/mips/model/memory_mips.h"

#include <cstdint>

class scoped_setup_asid : private boost::noncopyable {
public:
    // asid: in the value the host gave (0xFFFFFFFF: none), out the value to use.
    scoped_setup_asid(std::uint32_t thread, std::uint8_t memory_type, std::uint32_t& asid,
                      mips_memory::core_view& core);
    // A failure while restoring is logged and swallowed.
    ~scoped_setup_asid();

private:
    std::uint32_t thread_;
    mips_memory::core_view& core_;
    std::uint64_t saved_ = 0;
    std::uint32_t register_ = 0;
    bool restore_ = false;
};
