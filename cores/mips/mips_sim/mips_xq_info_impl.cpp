/*
 * Each call builds a separate MIPS processor over the same utilities and view.
 */
#include "cores/mips/mips_sim/mips_xq_info_impl.h"

#include "cores/mips/mips_sim/mips.h"

std::unique_ptr<simulator::processor> mips_xq_info_impl::create_processor() {
    return std::make_unique<mips>(utilities_, view_);
}
