#pragma once

// The identity of a MIPS target of a simulator: it makes the target's MIPS processors.

#include "cores/framework/xq_info.h"

class mips_xq_info_impl : public simulator::xq_info {
public:
    // Neither argument is owned; both outlive the record and its processors.
    mips_xq_info_impl(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view)
        : utilities_(utilities), view_(view) {}

    std::uint8_t kind_code() override { return 1; }
    std::uint32_t core_id() override { return 0xf154f00du; }
    std::unique_ptr<simulator::processor> create_processor() override;

private:
    simulator::virtual_vrell_utilities& utilities_;
    simulator::target_view& view_;
};
