// A MIPS32 thread stopped where its program asks the host for service through UHI: the
// instruction at the PC, the operation in t9, its arguments in a0 to a3, the memory they point at
// and a saved exception context all come from the input. Whatever they hold, the thread's file
// server decodes the stop into a request the handler knows or declines it, reports an exception
// or says why it cannot, formats a log line or refuses it within the text's limit, and answers in
// v0 and v1 exactly when those registers can be written. The seeds are the requests of the
// board's UHI program (files, arguments, log lines, memory range, standard input, asserts,
// exception reports, boot failures, exits) and the tests' log formats.
//
// Input: a byte of flags (bit 0 a little-endian core, bit 1 the register writes fail, bit 2
// memory that was not given cannot be read, bit 3 the trap is the input's own bytes), t9 and
// a0 to a3 as little-endian words (the addresses among them taken into the input's memory
// when bit 4 of the flags is set), the 4 bytes at the PC, then the bytes of target memory from
// 0x80010000 on.

#include "fuzz/fuzz_input.h"
#include "fuzz/mips_model_thread.h"

#include "debug/semihosting/file_server_console.h"
#include "debug/semihosting/mips_file_server.h"
#include "debug/threads/file_server_paths.h"
#include "targets/mips_register_blocks.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPc = 0x80001000u;
constexpr std::uint32_t kMemory = 0x80010000u;
constexpr std::size_t kHeader = 25;
constexpr std::size_t kMemoryLimit = 0x2000;

std::uint32_t Word(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

bool Known(int operation) {
    static const int known[] = {1,  2,  3,  4,  5,  17, 19, 21, 22, 25,
                                26, 27, 28, 29, 30, 31, 32, 33, 34};
    for (const int n : known) {
        if (n == operation) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const bool littleEndian = (flags & 1) != 0;
    fuzz::mips_model_thread& target = fuzz::mips_model_thread::OfOrder(littleEndian);
    xq_test::model_comms& comms = *target.comms;
    comms.memory.clear();
    comms.registers.clear();
    comms.failing.clear();
    comms.strictMemory = (flags & 4) != 0;
    if ((flags & 2) != 0) {
        comms.Fail("WriteRegisters");
        comms.Fail("WriteRegister");
    }
    std::uint32_t words[5];
    for (int n = 0; n < 5; ++n) {
        words[n] = Word(data + 1 + 4 * n);
        if (n > 0 && (flags & 0x10) != 0) {
            words[n] = kMemory + words[n] % kMemoryLimit;
        }
    }
    // SDBBP 1, or the input's own instruction.
    const std::uint8_t* given = data + 21;
    const std::uint8_t trapBig[] = {0x70, 0x00, 0x00, 0x7F};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t trap = littleEndian ? trapBig[3 - i] : trapBig[i];
        comms.memory[kPc + i] = (flags & 8) != 0 ? given[i] : trap;
    }
    for (std::size_t n = kHeader; n < size && n - kHeader < kMemoryLimit; ++n) {
        comms.memory[kMemory + (n - kHeader)] = data[n];
    }
    comms.registers[25] = integer_variant(words[0]);
    for (std::uint32_t n = 0; n < 4; ++n) {
        comms.registers[4 + n] = integer_variant(words[1 + n]);
    }
    comms.registers[31] = integer_variant(kPc + 0x40);
    comms.registers[66] = integer_variant(kPc);
    comms.pc = kPc;
    const auto slots = targets::mips::block_slots(targets::mips::kCategoryGeneral, 4, false);
    std::vector<std::uint8_t> block(targets::mips::block_size(slots));
    std::size_t offset = 0;
    for (const targets::mips::block_slot& slot : slots) {
        std::uint32_t value = 0;
        const auto found = comms.registers.find(slot.number);
        if (found != comms.registers.end()) {
            value = static_cast<std::uint32_t>(found->second.to_uint64());
        }
        std::memcpy(block.data() + offset, &value, 4);
        offset += slot.size;
    }
    comms.registerBlocks[targets::mips::kCategoryGeneral] = block;

    CThreadMIPS32& thread = target.thread;
    MipsFileServer server(thread, nullptr);
    FileServerRequest request;
    if (server.DecodeRequest(request)) {
        fuzz::check(request.marker == 0xFFFF00, "a decoded request without the marker");
        fuzz::check(Known(request.operation), "a decoded request the handler does not know");
        if (request.operation == 33) {
            try {
                const std::string text = server.ReportException(request);
                fuzz::check(!text.empty(), "an empty exception report");
            } catch (const std::exception&) {
                // Memory that cannot be read is reported as such.
            }
        }
        if (request.operation == 28) {
            try {
                const std::string format =
                    std::string(reinterpret_cast<const char*>(data + kHeader),
                                std::min<std::size_t>(size - kHeader, file_server::kLogTextLimit));
                const std::string text = file_server::FormatLogText(format, request.value);
                fuzz::check(text.size() <= 2 * file_server::kLogTextLimit + 32,
                            "a log line longer than its text allows");
            } catch (const FileServerError&) {
            }
        }
        request.result = static_cast<int>(words[4]);
        request.error = static_cast<int>(words[3] & 0xFF);
        const bool answered = server.CompleteRequest(request);
        if ((flags & 2) != 0) {
            fuzz::check(!answered, "an answer taken by registers that cannot be written");
        }
    }
    return 0;
}
