#pragma once

// What a register context needs of its core, answered for the board core: one thread, no MT
// ASE, Config3 and PRId as read from the board. The board has no coherence manager, so the GCR
// and physical-word accesses are refused.

#include "cores/mips/model/context.h"
#include "foundation/base/exceptions.h"

#include <cstdint>

class board_context_view : public context::core_view {
public:
    board_context_view(std::uint32_t config3, std::uint32_t prid, bool big)
        : config3_(config3), prid_(prid), big_(big) {}

    int soc_number() const override { return 0; }
    int core_number() const override { return 0; }
    std::uint32_t register_abi() override { return 6; }
    bool big_endian() override { return big_; }
    bool mt_present() const override { return false; }
    std::uint32_t config(unsigned n) const override { return n == 3 ? config3_ : 0; }
    std::uint32_t prid() const override { return prid_; }
    int bound_tc(std::uint32_t) const override { return -1; }
    bool core_other() const override { return false; }
    void set_core_other(bool) override {}
    std::int64_t read_gcr(std::uint32_t, std::uint32_t, std::uint32_t) override { refuse(); }
    void write_gcr(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        refuse();
    }
    bool read_phys32(std::uint32_t, std::uint64_t, std::uint32_t&) override { refuse(); }
    bool write_phys32(std::uint32_t, std::uint64_t, std::uint32_t) override { refuse(); }

private:
    [[noreturn]] static void refuse() {
        exceptions::raise_category_error(exceptions::code::not_available,
                                         "the board has no coherence manager");
    }
    std::uint32_t config3_;
    std::uint32_t prid_;
    bool big_;
};
