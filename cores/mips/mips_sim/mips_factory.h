#pragma once

// Recognises the MIPS targets of a simulator: description family 5 (32-bit) and 9 (64-bit).

#include "cores/framework/xq_info.h"

class mips_factory : public processor_factory::factory {
public:
    std::unique_ptr<simulator::xq_info> create(simulator::virtual_vrell_utilities& utilities,
                                               simulator::target_view& target) override;
};
