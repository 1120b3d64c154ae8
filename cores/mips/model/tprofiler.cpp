#include "cores/mips/model/tprofiler.h"

tprofiler::~tprofiler() = default;

mips_tprofiler::mips_tprofiler(core_part& settings, mips_core& core,
                               channels::channel_manager& channels, std::uint32_t channel,
                               std::uint32_t flag)
    : settings_(settings), core_(core), channels_(channels), channel_(channel), flag_(flag) {
    static_cast<void>(settings_);
    static_cast<void>(core_);
    static_cast<void>(channels_);
    static_cast<void>(flag_);
}

void mips_tprofiler::run(std::uint32_t, std::uint32_t) {}
