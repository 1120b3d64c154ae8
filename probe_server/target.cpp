#include "probe_server/target.h"

#include "foundation/text/strings.h"

#include <tuple>

bool operator==(const target_id& a, const target_id& b) {
    return a.soc == b.soc && a.core == b.core && a.thread == b.thread &&
           a.sub_thread == b.sub_thread;
}

bool operator!=(const target_id& a, const target_id& b) {
    return !(a == b);
}

bool operator<(const target_id& a, const target_id& b) {
    return std::make_tuple(a.soc, a.core, a.thread, static_cast<std::uint16_t>(a.sub_thread)) <
           std::make_tuple(b.soc, b.core, b.thread, static_cast<std::uint16_t>(b.sub_thread));
}

namespace {

const char* const reset_type_names[] = {
    "probe",         "soft",         "hard_run", "hard_halt", "hard_auto",
    "hard_all_halt", "hard_all_run", "tap_both", "tap_async", "tap_sync",
};

} // namespace

std::string reset_type_text(reset_type type) {
    const auto value = static_cast<std::uint32_t>(type);
    if (value < sizeof reset_type_names / sizeof reset_type_names[0]) {
        return reset_type_names[value];
    }
    return zel::format_text("<unknown value for reset_type : %08x>", value);
}

bool is_tap_reset(reset_type type) {
    return type == reset_type::tap_both || type == reset_type::tap_async ||
           type == reset_type::tap_sync;
}

target::~target() = default;

void target::reserved_a(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t) {}

void target::reserved_b(const target_id&, std::uint32_t, request_bytes) {}

void target::reserved_c() {}
