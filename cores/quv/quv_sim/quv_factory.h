#pragma once

// Recognises the Quv targets of a simulator: description family 4.

#include "cores/framework/xq_info.h"

namespace simulator {

class quv_factory : public processor_factory::factory {
public:
    static constexpr std::uint32_t family = 4;

    std::unique_ptr<xq_info> create(virtual_vrell_utilities& utilities,
                                    target_view& target) override;
};

} // namespace simulator
