// MPSSE command bytes written for one DR scan of an FTDI probe, against the fewest bytes the
// MPSSE command set allows for it. A scan starts and ends in Run-Test/Idle, so at the least it
// needs the TMS move into Shift-DR (one 3-byte TMS command), the first n - 1 bits in data
// commands (3 header bytes per byte command of up to 65536 bytes plus one byte per 8 bits, and
// one 3-byte bit command for a remainder of 1 to 7 bits), the TMS move back that also clocks
// the last bit (3 bytes), and for a read the send-immediate byte that makes the chip answer.
// The device ends every batch with send-immediate, so a write scan pays that byte as well. The
// counters are the point of the program; the time is what building the batch costs. No
// hardware is needed.

#include "jtag/ftdi/command_batch.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::uint64_t least_bytes(std::uint64_t bits, bool read) {
    const std::uint64_t data_bits = bits - 1;
    const std::uint64_t whole_bytes = data_bits / 8;
    const std::uint64_t byte_commands = (whole_bytes + 65535) / 65536;
    const std::uint64_t data = 3 * byte_commands + whole_bytes + (data_bits % 8 != 0 ? 3 : 0);
    return 3 + data + 3 + (read ? 1 : 0);
}

void dr_scan(benchmark::State& state) {
    const auto bits = static_cast<std::uint32_t>(state.range(0));
    const bool read = state.range(1) != 0;
    const zel::bitstream value(std::vector<std::uint32_t>((bits + 31) / 32, 0xA5A5A5A5u), bits,
                               false);
    std::size_t written = 0;
    for (auto _ : state) {
        ftdi::command_batch batch;
        if (read) {
            ftdi::append_read_scan(batch, ftdi::data_register, value);
        } else {
            ftdi::append_write_scan(batch, ftdi::data_register, value);
        }
        // What the device appends before it writes the batch.
        batch.commands.push_back(ftdi::mpsse::send_immediate);
        written = batch.commands.size();
        benchmark::DoNotOptimize(batch.commands.data());
    }
    const auto least = least_bytes(bits, read);
    state.counters["bytes_written"] = static_cast<double>(written);
    state.counters["least_bytes"] = static_cast<double>(least);
    state.counters["extra_bytes"] = static_cast<double>(written) - static_cast<double>(least);
    state.counters["reply_bytes"] = read ? ftdi::read_back_bytes(bits) : 0;
    state.SetLabel(read ? "read" : "write");
}

BENCHMARK(dr_scan)->ArgNames({"bits", "read"})->ArgsProduct({{32, 4096}, {1, 0}});

} // namespace
