// The MIPS trace methods count and read on-chip trace from registers and block words a probe
// reports: any values must give an entry count within the buffer and a read of at most the words
// asked for and the buffer holds, never a division by a zero entry size, a size that wrapped or a
// read that stalls. Words read from the memory-mapped buffer equal the bytes there.
//
// Input: the path (byte: 0 EJTAG PDtrace, 1 register-table PDtrace, 2 iFlowtrace registers, 3
// memory-mapped iFlowtrace); TCBCONFIG or TFCONFIG, the write pointer, TCBCONTROLB or TFCONTROL,
// the block's start, write pointer and size code, the read pointer's probed maximum (words); the
// words per entry and the count asked for (words); the rest is the buffer's bytes.

#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/trace_hardware_comms.h"
#include "debug/trace/mips_trace_methods.h"
#include "fuzz_input.h"
#include "targets/mips_config.h"

#include <boost/make_shared.hpp>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reads beyond these are not asked for, to keep runs fast; the counts are still computed.
constexpr std::uint32_t kLargestCount = 4096;
constexpr std::uint32_t kLargestEntry = 16;

std::uint32_t Uncached(std::uint32_t address) {
    return address <= 0x1FFFFFFFu ? (address | 0xA0000000u) : address;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const unsigned path = input.byte() % 4;
    const std::uint32_t config = input.word();
    const std::uint32_t writePointer = input.word();
    const std::uint32_t control = input.word();
    const std::uint32_t blockStart = input.word() & 0x1FFFFFF8u;
    const std::uint32_t blockWrite = input.word();
    const std::uint32_t sizeCode = input.word() % 64;
    const std::uint32_t readPointerBits = input.word();
    const std::uint32_t wordsPerEntry = input.word() % (kLargestEntry + 1);
    const std::uint32_t count = input.word() % (kLargestCount + 1);
    const std::string bytes = input.rest();

    auto comms = boost::make_shared<xq_test::trace_hardware_comms>();
    comms->buffer.assign(bytes.begin(), bytes.end());
    comms->writableBits[mips_trace::kIflowReadPointer] = readPointerBits;
    // A nanoMIPS core for the memory-mapped block, another MIPS32 core otherwise.
    const std::uint32_t config0 = path == 3 ? 0x80000000u | (2u << 10) : 0x80000000u;
    const std::uint32_t config3 = path == 3 ? (1u << 8) | (1u << 14) | (3u << 18) : 0x101u;
    ProcessorEntry entry;
    entry.cpuInfo = boost::make_shared<targets::mips::config>(
        0x00019300, 0, 0xFFFFFFFFu,
        std::vector<std::uint32_t>{config0, 0x80000002u, 0x80000000u, config3});
    const auto& core = static_cast<const targets::mips::config&>(*entry.cpuInfo);
    xq_test::model_thread thread(comms, xq_test::model_thread::DefaultId(), entry);

    comms->tcbRegisters[0] = config;
    comms->tcbRegisters[6] = writePointer;
    comms->ejtag[17] = control;
    comms->registers[mdhTCBregAccessor::kTfConfig] = integer_variant(config);
    comms->registers[mdhTCBregAccessor::kTraceWritePointer] = integer_variant(writePointer);
    comms->registers[mdhTCBregAccessor::kTfControl] = integer_variant(control);
    comms->registers[mips_trace::kIflowWritePointer] = integer_variant(writePointer);
    comms->registers[mips_trace::kIflowBlock] = integer_variant(std::uint32_t{0x1000});
    const std::uint32_t mapped = Uncached(blockStart);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        comms->memory[mapped + i] = static_cast<std::uint8_t>(bytes[i]);
    }
    // The block's words go in last: a buffer laid over them leaves them as the input gives them.
    comms->PutWord(Uncached(0x1000), blockStart);
    comms->PutWord(Uncached(0x1004), blockWrite);
    comms->PutWord(Uncached(0x1008), sizeCode);

    // The buffer's bytes as each path reports its size.
    const std::uint64_t onChipBytes = tcb::BufferBytes((config >> 17) & 0xF);
    std::int32_t entries = 0;
    std::vector<std::uint32_t> halves;
    if (path <= 1) {
        std::unique_ptr<TCBregAccessor> accessor;
        if (path == 0) {
            accessor = std::make_unique<ejtagTCBregAccessor>(thread, false, false);
        } else {
            accessor = std::make_unique<mdhTCBregAccessor>(thread);
        }
        PDTrace trace(thread, core, std::move(accessor));
        entries = trace.GetNumEntries(wordsPerEntry);
        fuzz::check(entries >= 0, "an entry count is never negative");
        fuzz::check(wordsPerEntry != 0 || entries == 0, "no entries of zero words");
        if (wordsPerEntry != 0) {
            fuzz::check(std::uint64_t(entries) * wordsPerEntry * 8 <= onChipBytes,
                        "entries fit the buffer");
        }
        halves = trace.Read(count, wordsPerEntry, true, 0);
        fuzz::check(halves.size() <= std::uint64_t{count} * wordsPerEntry * 2,
                    "no more words than asked for");
        fuzz::check(halves.size() / 2 * 8 <= onChipBytes, "no more words than the buffer holds");
        fuzz::check(halves.size() % 2 == 0, "whole 64-bit words");
    } else {
        IFlowTrace trace(thread, core);
        entries = trace.GetNumEntries(wordsPerEntry);
        fuzz::check(entries >= 0, "an entry count is never negative");
        fuzz::check(wordsPerEntry != 0 || entries == 0, "no entries of zero words");
        if (path == 3) {
            const std::uint64_t blockBytes =
                sizeCode + 1 > 31 ? 0 : std::uint64_t{1} << (sizeCode + 1);
            if (wordsPerEntry != 0) {
                fuzz::check(std::uint64_t(entries) * wordsPerEntry * 8 <= blockBytes,
                            "entries fit the block's buffer");
            }
            fuzz::check(blockWrite >= blockStart || entries == 0,
                        "a write pointer below the start gives no entries");
            halves = trace.Read(count, wordsPerEntry, true, 0);
            fuzz::check(halves.size() <= std::uint64_t{count} * 2, "no more words than asked for");
            // Each word read is the memory at the cursor, halves exchanged.
            std::uint64_t at = (blockWrite & 1u) != 0 ? (blockWrite & ~1u) : blockStart;
            const std::uint64_t end = std::uint64_t{blockStart} + (blockBytes / 8) * 8;
            for (std::size_t i = 0; i + 1 < halves.size() && at >= blockStart && at < end; i += 2) {
                // Less than a word before the end (an unaligned write pointer): the read wraps
                // to the start first.
                if (at + 8 > end) {
                    at = blockStart;
                }
                // A word across the uncached window's end is read through the window.
                if (at < 0x20000000 && at + 8 > 0x20000000) {
                    at += 8;
                    continue;
                }
                const std::vector<std::uint8_t> raw =
                    comms->GetBytes(Uncached(static_cast<std::uint32_t>(at)), 8);
                std::uint32_t first = 0;
                std::uint32_t second = 0;
                std::memcpy(&first, raw.data(), 4);
                std::memcpy(&second, raw.data() + 4, 4);
                fuzz::check(halves[i] == second && halves[i + 1] == first,
                            "a mapped word is the memory at the cursor");
                at += 8;
            }
        } else {
            halves = trace.Read(count, wordsPerEntry, true, 0);
            fuzz::check(halves.size() == std::uint64_t{count} * 2, "the words asked for");
        }
    }
    return 0;
}
