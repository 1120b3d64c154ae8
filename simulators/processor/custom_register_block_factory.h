#pragma once

// Recognises the memory-mapped device targets of a simulator: description family 255.

#include "cores/framework/xq_info.h"

namespace simulator {

class custom_register_block_factory : public processor_factory::factory {
public:
    static constexpr std::uint32_t family = 255;

    std::unique_ptr<xq_info> create(virtual_vrell_utilities& utilities,
                                    target_view& target) override;
};

} // namespace simulator
