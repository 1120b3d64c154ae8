#pragma once

// The EJTAG registers of a core whose EJTAG block sits on the APB bus behind a MIPS Debug Hub.
// Each virtual processor has a block of memory-mapped registers at thread * 256; the debug
// register segment is reached through a window register pair. Accesses that would stall the
// bus (DATA with no pending processor access) are skipped with a log line instead.
//
// Halt-after-reset flags and FDC channels are kept for threads 0 to 3; a higher thread in
// set_halt_after_reset, write_ecr (and so write_ecr_and_read) or scan_fdc is refused with a
// category-2 error, code 3.

#include "cores/access/ejtag/ejtag_regs.h"

#include <array>
#include <cstdint>
#include <memory>

namespace apb_utils {
class apb_accessor;
}

class ejtag_regs_apb_impl : public ejtag_regs {
public:
    static constexpr std::uint32_t thread_count = 4;

    explicit ejtag_regs_apb_impl(std::shared_ptr<apb_utils::apb_accessor> accessor);
    ~ejtag_regs_apb_impl() override;

    // ejtag_regs
#include "cores/access/ejtag/ejtag_regs_overrides.inc"

private:
    std::uint32_t read(std::uint32_t thread, std::uint32_t offset);
    void write(std::uint32_t thread, std::uint32_t offset, std::uint32_t value);
    // The thread's slot in the per-thread arrays, or a bad-parameter error.
    static std::uint32_t checked_thread(std::uint32_t thread);

    std::shared_ptr<apb_utils::apb_accessor> accessor_;
    std::array<bool, thread_count> halt_after_reset_{};
    std::array<int, thread_count> fdc_channel_{-1, -1, -1, -1};
};
