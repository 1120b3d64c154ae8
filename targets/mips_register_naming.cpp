#include "targets/mips_register_naming.h"

#include <ostream>
#include <stdexcept>

namespace targets {

std::uint32_t register_size_by_number(abi::type kind, std::uint32_t index) {
    if (index >= 367 && index <= 398) {
        return 16;
    }
    return abi::is_mips64(kind) ? 8 : 4;
}

namespace mips {

namespace {
[[noreturn]] void unfinished() {
    throw std::runtime_error("MIPS register naming is not available yet");
}
} // namespace

std::vector<std::string> register_names(abi::type, std::uint32_t) {
    unfinished();
}
std::string register_display_name(abi::type, std::uint32_t index) {
    return "<reg:" + std::to_string(index) + ">";
}
std::uint32_t register_index(abi::type, const std::string&) {
    unfinished();
}
std::vector<std::uint32_t> register_indexes() {
    return {};
}
std::uint32_t context_number(const std::string&) {
    unfinished();
}
context_register_list context_registers(abi::type, const std::string&) {
    unfinished();
}
std::string context_name(std::uint32_t, std::uint32_t) {
    unfinished();
}
std::string register_text(std::uint32_t index) {
    return "IDXMIPS(" + std::to_string(index) + ")";
}
std::ostream& operator<<(std::ostream& out, register_ref reg) {
    return out << register_text(reg.index);
}
std::uint32_t breakpoint_register_offset(std::uint32_t) {
    unfinished();
}
bool is_breakpoint_register(std::uint32_t) {
    return false;
}
cp0_location cp0_register(std::uint32_t) {
    unfinished();
}
cp0_location guest_cp0_register(std::uint32_t) {
    unfinished();
}

} // namespace mips
} // namespace targets
