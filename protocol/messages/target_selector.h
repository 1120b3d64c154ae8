// What a request addresses: SoC, core, hardware thread and thread context.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace Nail {

struct TargetSelector {
    uint32_t soc = 0;
    uint32_t core = 0;
    uint16_t thread = 0;
    int16_t tc = -1; // -1 (0xFFFF on the wire): no thread context

    TargetSelector() = default;
    TargetSelector(uint32_t soc_, uint32_t core_, uint16_t thread_ = 0, int16_t tc_ = -1)
        : soc(soc_), core(core_), thread(thread_), tc(tc_) {}

    bool has_tc() const { return tc != -1; }
};

// Ordered by soc, core, thread, then tc, each compared as unsigned.
inline bool operator<(const TargetSelector& a, const TargetSelector& b) {
    return std::make_tuple(a.soc, a.core, a.thread, static_cast<uint16_t>(a.tc)) <
           std::make_tuple(b.soc, b.core, b.thread, static_cast<uint16_t>(b.tc));
}
inline bool operator==(const TargetSelector& a, const TargetSelector& b) {
    return a.soc == b.soc && a.core == b.core && a.thread == b.thread && a.tc == b.tc;
}
inline bool operator!=(const TargetSelector& a, const TargetSelector& b) {
    return !(a == b);
}

// "s<soc>c<core>t<thread>", followed by "tc<tc>" when a thread context is given.
std::string TargetSelectorText(const TargetSelector& target);

} // namespace Nail
