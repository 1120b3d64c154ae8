// Reads through the disassemblers' cached model against a flat model over the same bytes that
// delivers fewer bytes than asked when told to. Every read must deliver the flat model's bytes
// for the addresses it covers, no more than asked, and all that was asked when nothing was
// short; no read may reach the flat model for more than the cache's piece size; the cache's
// blocks must never overlap or touch, and hold only bytes of the memory; a register is read from
// the flat model once.
//
// Input: a count byte, then that many (modulo 32) reads of 8 bytes each: a 16-bit offset from 32
// bytes before the memory, a 16-bit length (shifted up by 5 when its top bit is set, to reach
// past the piece size), an access unit (1, 2, 4, 8 or 12), a limit on each flat read (0xFF: none,
// else 4 times the byte), flags (bit 0 a null buffer, bit 1 address space 1) and a register
// index. What follows is the memory, from 0x80001000.

#include "fuzz/fuzz_input.h"

#include "disasm/cached_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t memory_base = 0x80001000u;

class flat_model : public disasm::model {
public:
    explicit flat_model(std::string bytes) : bytes(std::move(bytes)) {}

    variant read_register(std::uint32_t index) override {
        ++registerReads[index];
        return variant(index * 3u);
    }
    int big_endian() override { return 1; }
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length, std::uint32_t,
                              std::uint8_t* buffer, std::uint32_t) override {
        fuzz::check(length <= disasm::cached_model::max_gap_read,
                    "a read asks for more than a piece");
        fuzz::check(buffer != nullptr, "the cache reads into no buffer");
        if (address.space != 0 || address.value < memory_base ||
            address.value - memory_base >= bytes.size()) {
            return 0;
        }
        const std::uint64_t offset = address.value - memory_base;
        const std::uint64_t take = std::min({length, bytes.size() - offset, limit});
        shortened = shortened || take < std::min(length, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, take);
        return take;
    }
    targets::abi::type abi() override { return targets::abi::o32; }
    std::uint32_t isa_mode(const TargetAddress&) override { return 0x1000000; }
    std::uint32_t address_size() override { return TargetAddress::kind_32; }
    std::string symbol_text(const std::string& text, std::uint32_t, std::uint32_t) override {
        return text;
    }
    const targets::cpu_info* cpu_info() override { return nullptr; }

    // The byte at an address of space 0, or -1 outside the memory.
    int at(std::uint64_t address) const {
        if (address < memory_base || address - memory_base >= bytes.size()) {
            return -1;
        }
        return static_cast<unsigned char>(bytes[address - memory_base]);
    }

    std::string bytes;
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    bool shortened = false;
    std::map<std::uint32_t, int> registerReads;
};

void CheckBlocks(const disasm::cached_model& cache, const flat_model& flat) {
    const TargetAddress* previous = nullptr;
    std::uint64_t previousEnd = 0;
    for (const auto& block : cache.cached_blocks()) {
        fuzz::check(!block.second.empty(), "an empty block");
        fuzz::check(block.first.space == 0, "a block of a space the memory does not have");
        if (previous != nullptr) {
            fuzz::check(previousEnd < block.first.value, "blocks overlap or touch");
        }
        for (std::size_t i = 0; i < block.second.size(); ++i) {
            if (flat.at(block.first.value + i) != static_cast<unsigned char>(block.second[i])) {
                fuzz::fail("a cached byte that is not the memory's");
            }
        }
        previous = &block.first;
        previousEnd = block.first.value + block.second.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    struct read {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t unit;
        std::uint8_t limit;
        std::uint8_t flags;
        std::uint8_t index;
    };
    std::vector<read> reads(input.byte() % 32);
    constexpr std::uint32_t units[] = {1, 2, 4, 8, 12};
    for (read& r : reads) {
        const std::uint32_t where = input.word();
        r.offset = where & 0xFFFF;
        r.length = where >> 16;
        if (r.length & 0x8000) {
            r.length = (r.length & 0x7FFF) << 5;
        }
        r.unit = units[input.byte() % 5];
        r.limit = input.byte();
        r.flags = input.byte();
        r.index = input.byte();
    }
    flat_model flat(input.rest());
    disasm::cached_model cache(flat);
    std::vector<std::uint8_t> buffer;
    for (const read& r : reads) {
        const std::uint64_t address = memory_base + r.offset % (flat.bytes.size() + 64) - 32;
        const TargetAddress at(address, TargetAddress::kind_32, (r.flags & 2) ? 1 : 0);
        flat.limit = r.limit == 0xFF ? std::numeric_limits<std::uint64_t>::max() : r.limit * 4u;
        flat.shortened = false;
        buffer.assign(r.length, 0xA5);
        const bool none = (r.flags & 1) != 0;
        const std::uint64_t got =
            cache.read_memory(at, r.length, r.unit, none ? nullptr : buffer.data(), 0);
        fuzz::check(got <= r.length, "more bytes than asked");
        if (!none) {
            for (std::uint64_t i = 0; i < got; ++i) {
                if (at.space != 0 || flat.at(address + i) != buffer[i]) {
                    fuzz::fail("a byte that is not the memory's");
                }
            }
            for (std::uint64_t i = got; i < r.length; ++i) {
                if (buffer[i] != 0xA5) {
                    fuzz::fail("a byte written past those delivered");
                }
            }
        }
        // Inside the memory, a read that nothing shortened delivers all of it.
        if (at.space == 0 && !flat.shortened && flat.at(address) >= 0) {
            const std::uint64_t room = flat.bytes.size() - (address - memory_base);
            fuzz::check(got == std::min<std::uint64_t>(r.length, room), "a read came back short");
        }
        CheckBlocks(cache, flat);
        fuzz::check(cache.read_register(r.index).to_uint64() == r.index * 3u, "a register value");
        fuzz::check(flat.registerReads[r.index] == 1, "a register read twice");
    }
    return 0;
}
