#pragma once

// The identity of a Quv target of a simulator: it makes the target's Quv processors.

#include "cores/framework/xq_info.h"

namespace simulator {

class quv_xq_info_impl : public xq_info {
public:
    // Neither argument is owned; both outlive the record and its processors.
    quv_xq_info_impl(virtual_vrell_utilities& utilities, target_view& view)
        : utilities_(utilities), view_(view) {}

    std::uint8_t kind_code() override { return 1; }
    std::uint32_t core_id() override { return 0xf154f00du; }
    std::unique_ptr<processor> create_processor() override;

private:
    virtual_vrell_utilities& utilities_;
    target_view& view_;
};

} // namespace simulator
