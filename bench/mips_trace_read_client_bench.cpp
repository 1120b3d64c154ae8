// The C++ side of bench/mips_trace_read_bench.py: the protocol client reading the whole on-chip
// trace buffer of the board's EJTAG trace control block, on the XQ-sim the script started (named
// by its identifier) after the script's traced run, with the requests XQ makes for it: the status
// inquiry, the configuration and write pointer each selected through control B and read through
// the data register, control B read for the wrap bit, the read pointer set through control B, and
// the buffer in one request. Prints the best and the median time in seconds
// ("read_trace BEST MEDIAN").
//
// Run by bench/mips_trace_read_bench.py; by hand:
//   build/<tree>/bench/mips_trace_read_client_bench '<XQ-sim identifier>' [repetitions]

#include "bench/client_timing.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/client_interface.h"
#include "protocol/messages/target_selector.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const Nail::TargetSelector board_core(0, 0);
// The EJTAG TAP registers, four bytes at number x 4, and the on-chip buffer.
constexpr std::uint32_t tap_registers = 31;
constexpr std::uint32_t trace_buffer = 32;
constexpr std::uint32_t control_b = 17;
constexpr std::uint32_t data_register = 18;
constexpr std::uint32_t config_register = 0;
constexpr std::uint32_t write_pointer_register = 6;
constexpr std::uint32_t write_enable = 0x80000000u;
constexpr std::uint32_t wrapped = 0x4000u;
constexpr std::uint32_t read_pointer_reset = 0x10000u;

// The TAP registers of the board's big-endian core, whose words the client hands over in the
// core's order: their fields are taken from the bytes in the order XQ takes them, so that the
// values written are those XQ writes.
class tap {
public:
    explicit tap(Nail::IDevice& device) : device_(device) {}

    std::uint32_t read(std::uint32_t number) {
        std::uint32_t value = 0;
        std::uint32_t done = 0;
        device_.ReadMemory(board_core, tap_registers,
                           TargetAddress(std::uint64_t{number} * 4, TargetAddress::kind_32), 4, 1,
                           &value, done, std::nullopt, nullptr, std::nullopt);
        if (done != 1) {
            throw std::runtime_error("short register read");
        }
        return __builtin_bswap32(value);
    }

    void write(std::uint32_t number, std::uint32_t value) {
        value = __builtin_bswap32(value);
        std::uint32_t done = 0;
        device_.WriteMemory(board_core, tap_registers,
                            TargetAddress(std::uint64_t{number} * 4, TargetAddress::kind_32), 4, 1,
                            &value, done, std::nullopt, nullptr, std::nullopt);
        if (done != 1) {
            throw std::runtime_error("short register write");
        }
    }

    // A trace control block register, selected in control B and read through the data register.
    std::uint32_t read_selected(std::uint32_t number) {
        const std::uint32_t b = read(control_b);
        write(control_b, (b & ~(0x1Fu << 21)) | ((number & 0x1Fu) << 21) | write_enable);
        return read(data_register);
    }

private:
    Nail::IDevice& device_;
};

// The buffer's 64-bit words, two halves each: its used part (all of it once it has wrapped).
std::vector<std::uint32_t> read_buffer(Nail::IDevice& device, tap& registers) {
    (void)device.InquiryTarget(board_core, 0);
    const std::uint32_t config = registers.read_selected(config_register);
    const std::uint32_t write_pointer = registers.read_selected(write_pointer_register);
    const std::uint32_t b = registers.read(control_b);
    const std::uint32_t size_code = (config >> 17) & 0xFu;
    const std::uint64_t buffer = std::uint64_t{1} << (size_code + 8);
    const std::uint64_t used =
        (b & wrapped) != 0 ? buffer : (write_pointer < buffer ? write_pointer : buffer);
    const std::uint64_t words = used / 8;
    registers.write(control_b, registers.read(control_b) | write_enable | read_pointer_reset);
    std::vector<std::uint32_t> halves(words * 2);
    std::uint32_t done = 0;
    device.ReadMemory(board_core, trace_buffer, TargetAddress(0, TargetAddress::kind_32), 4,
                      static_cast<std::uint32_t>(halves.size()), halves.data(), done, std::nullopt,
                      nullptr, std::nullopt);
    if (done != halves.size()) {
        throw std::runtime_error("short buffer read");
    }
    // The board's core is big-endian: each half comes in its order and is put in the host's, as
    // XQ does.
    for (std::uint32_t& half : halves) {
        half = __builtin_bswap32(half);
    }
    return halves;
}

int run(const std::string& identifier, int repetitions) {
    const std::unique_ptr<Nail::Interface> nail(Nail::CreateInterface());
    const std::unique_ptr<Nail::IDevice> device = client_timing::open_device(*nail, identifier);
    if (!device) {
        std::fprintf(stderr, "no device for %s\n", identifier.c_str());
        return 1;
    }
    tap registers(*device);
    const std::vector<std::uint32_t> first = read_buffer(*device, registers);
    // The core numbers the words it records, one apart, in the half that is not the PC; the
    // buffer holds a ring of them, so one step (where the oldest word follows the newest) goes
    // back by the number of words less one.
    const std::size_t words = first.size() / 2;
    if (words < 2) {
        throw std::runtime_error("the buffer holds no traced run");
    }
    const std::size_t sequence = first[2] - first[0] == 1 ? 0 : 1;
    const std::uint32_t wrap_step = 1u - static_cast<std::uint32_t>(words);
    int wraps = 0;
    for (std::size_t at = sequence; at + 2 < first.size(); at += 2) {
        const std::uint32_t step = first[at + 2] - first[at];
        if (step != 1 && (step != wrap_step || ++wraps > 1)) {
            throw std::runtime_error("the buffer's words are not numbered one apart");
        }
    }
    const client_timing::timing read = client_timing::measure(repetitions, [&] {
        if (read_buffer(*device, registers) != first) {
            throw std::runtime_error("the buffer changed between reads");
        }
    });
    std::printf("read_trace %.9f %.9f\nwords %zu 0\n", read.best, read.median, first.size() / 2);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return client_timing::run_main(argc, argv, 10, run);
}
