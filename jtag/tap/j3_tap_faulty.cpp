/*
 * Sends each overridden engine operation to one shared refusal, before any argument is looked at.
 */
#include "jtag/tap/j3_tap_faulty.h"

#include "jtag/tap/tap_common.h"
#include "probe_server/server_exception.h"

namespace {

// Declared [[noreturn]] because callers rely on it: temperature() has a result type but no return
// statement, as control cannot come back from here.
[[noreturn]] void refuse() {
    exceptions::raise_probe_error(tap_failure_code, j3_tap_faulty::upgrade_needed_text);
}

} // namespace

const char* const j3_tap_faulty::upgrade_needed_text =
    "FPGA upgrade needed. Please fit FPGA programming loopback cable.";

j3_tap_faulty::~j3_tap_faulty() = default;

void j3_tap_faulty::set_ir_lengths(const std::vector<std::uint8_t>&) {
    refuse();
}

void j3_tap_faulty::scan_sequence(unsigned, int, unsigned, unsigned, const std::uint32_t*,
                                  std::uint32_t*, bool) {
    refuse();
}

void j3_tap_faulty::tap_reset(int) {
    refuse();
}

double j3_tap_faulty::temperature() {
    refuse();
}
