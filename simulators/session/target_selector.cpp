#include "simulators/session/target_selector.h"

#include "probe_server/session/probe_cmd_handler.h"

#include <tuple>

namespace simulator {

namespace {

constexpr std::size_t soc_offset = 10;
constexpr std::size_t core_offset = 12;
constexpr std::size_t thread_offset = 14;
constexpr std::uint16_t thread_mask = 0x7F;
constexpr std::uint16_t context_flag = 0x80;

auto key(const target_selector& s) {
    return std::make_tuple(s.soc, s.core, s.thread, s.thread_context);
}

} // namespace

bool operator==(const target_selector& a, const target_selector& b) {
    return key(a) == key(b);
}

bool operator!=(const target_selector& a, const target_selector& b) {
    return !(a == b);
}

bool operator<(const target_selector& a, const target_selector& b) {
    return key(a) < key(b);
}

target_selector read_target_selector(const command_view& command) {
    target_selector selector;
    selector.soc = command.u16(soc_offset);
    selector.core = command.u16(core_offset);
    const std::uint16_t word = command.u16(thread_offset);
    selector.thread = static_cast<std::uint16_t>(word & thread_mask);
    selector.thread_context = (word & context_flag) != 0 ? static_cast<std::uint16_t>(word >> 8)
                                                         : target_selector::no_thread_context;
    return selector;
}

std::string target_selector_text(const target_selector& selector) {
    std::string text = "s" + std::to_string(selector.soc) + "c" + std::to_string(selector.core) +
                       "t" + std::to_string(selector.thread);
    if (selector.thread_context != target_selector::no_thread_context) {
        text += "tc" + std::to_string(selector.thread_context);
    }
    return text;
}

} // namespace simulator
