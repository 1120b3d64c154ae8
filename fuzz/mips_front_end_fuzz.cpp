// A MIPS32 thread's front end (Dis_MIPS) over instruction bytes, an ISA word, an offset and
// register values that the input gives. Whatever they are, a call ends with a result of 1 to 4
// bytes, a false answer is a ".word" line alone, and no byte past the request's buffer is read:
// the buffer is a copy of exactly its length, so that the sanitizer sees any read beyond it.
//
// Input: a byte of flags (bit 0 a little-endian core, bit 1 memory outside the buffer cannot be
// read, bit 2 tracing, bit 3 show_isa, bit 4 operand texts); the ISA word and the address as
// little-endian words; a byte choosing the offset; a count n of registers (at most 8), then n
// registers, each a number byte and a little-endian word; then the buffer (at most 16 bytes).
// The address lies in kseg0's first 64 KB.

#include "fuzz/fuzz_input.h"
#include "fuzz/mips_model_thread.h"

#include "debug/threads/mips/dis_mips.h"
#include "targets/mips_register_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t flags = input.byte();
    const std::uint32_t isaWord = input.word();
    const std::uint32_t address = 0x80000000u + input.word() % 0x10000u;
    const std::uint8_t offsetChoice = input.byte();
    const std::size_t count = std::min<std::size_t>(input.byte(), 8);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t number = input.byte() % 32u;
        registers.emplace_back(number, input.word());
    }
    const std::string code = input.rest();
    const std::size_t length = std::min<std::size_t>(code.size(), 16);
    if (length == 0) {
        return 0;
    }
    // Exactly the buffer's bytes, on the heap: a read past them is the sanitizer's to see.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length]);
    std::memcpy(buffer.get(), code.data(), length);

    fuzz::mips_model_thread& target = fuzz::mips_model_thread::OfOrder((flags & 1) != 0);
    xq_test::model_comms& comms = *target.comms;
    comms.strictMemory = (flags & 2) != 0;
    const auto slots = targets::mips::block_slots(targets::mips::kCategoryGeneral, 4, false);
    std::vector<std::uint8_t> block(targets::mips::block_size(slots));
    std::size_t slotOffset = 0;
    for (const targets::mips::block_slot& slot : slots) {
        std::uint32_t value = 0;
        for (const auto& r : registers) {
            if (r.first == slot.number) {
                value = r.second;
            }
        }
        std::memcpy(block.data() + slotOffset, &value, 4);
        slotOffset += slot.size;
    }
    comms.registerBlocks[targets::mips::kCategoryGeneral] = block;

    DisassemblyRequest request;
    request.address = TargetAddress(address, target.thread.addressKind());
    request.buffer = buffer.get();
    request.length = static_cast<std::uint32_t>(length);
    // Callers hand the front end four bytes after the offset; an offset past them is refused
    // before it (the thread's check), so the fuzzer keeps to what callers may ask.
    request.offset = length >= 4 ? offsetChoice % (length - 3) : 0;
    request.options = ((flags & 4) ? disassembly_options::kTracing : 0) |
                      ((flags & 8) ? disassembly_options::kShowIsa : 0) |
                      ((flags & 16) ? disassembly_options::kOpStrings : 0);
    request.isaMode = isaWord;

    Dis_MIPS frontEnd(target.thread);
    DisassemblyResult result;
    const bool decoded = frontEnd.Disassemble(request, result);
    fuzz::check(result.size >= 1 && result.size <= 4, "a result of 1 to 4 bytes");
    fuzz::check(decoded || (result.lines.size() == 1 && result.lines[0].mnemonic == ".word"),
                "an instruction not decoded is a \".word\" alone");
    fuzz::check(!decoded || (!result.lines.empty() && !result.lines[0].mnemonic.empty()),
                "a decoded instruction has a mnemonic");
    fuzz::check((result.isaMode & 0x00FFFFFFu) == 0, "the result's ISA word is an ISA code");
    target.thread.ForgetStopTimeState();
    comms.memory.clear();
    comms.ClearCalls();
    comms.notifications.clear();
    return 0;
}
