#include "probe_server/comms_kind.h"

#include <algorithm>
#include <cstddef>

const std::array<const char*, 14> comms_kinds = {
    "exec",    "ext",        "simulator",       "tiny",      "galnor",  "scan",
    "mdi_hdi", "mdi_tulk",   "mdi_remote_tulk", "tap_comms", "tinytap", "sockettap",
    "qb34",    "busblaster",
};

namespace {

const char* const default_kind = "exec";
constexpr std::size_t shortest_kind = 2;
constexpr std::size_t longest_kind = 20;

bool is_kind_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The position of the colon that ends a kind prefix, or npos when the value has none. The kind
// characters exclude ':', so only the first colon can end a prefix.
std::size_t kind_end(const std::string& sim) {
    const auto colon = sim.find(':');
    if (colon == std::string::npos || colon < shortest_kind || colon > longest_kind) {
        return std::string::npos;
    }
    if (!std::all_of(sim.begin(), sim.begin() + static_cast<std::ptrdiff_t>(colon),
                     is_kind_character)) {
        return std::string::npos;
    }
    return colon;
}

} // namespace

std::string comms_kind_of_sim(const std::string& sim) {
    const auto end = kind_end(sim);
    return end == std::string::npos ? default_kind : sim.substr(0, end);
}

std::string comms_argument_of_sim(const std::string& sim) {
    const auto end = kind_end(sim);
    return end == std::string::npos ? sim : sim.substr(end + 1);
}

bool is_simulator_comms_kind(const std::string& kind) {
    const auto first = comms_kinds.begin();
    const auto last = first + simulator_comms_kind_count;
    return std::find_if(first, last, [&](const char* k) { return kind == k; }) != last;
}
