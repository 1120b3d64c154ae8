#pragma once

// Recognises the Korva-family targets of a simulator (description family 3) and makes their
// processors: Korva IP, Korva 2, Zib and Pyrn 2.

#include "cores/framework/xq_info.h"

namespace simulator {

class korva_factory : public processor_factory::factory {
public:
    std::unique_ptr<xq_info> create(virtual_vrell_utilities& utilities,
                                    target_view& target) override;
};

} // namespace simulator
