#include "disasm/cached_model.h"

#include <algorithm>
#include <cstring>

namespace disasm {
namespace {

using block_map = std::map<TargetAddress, std::string>;

// A place in the ordering of blocks: the address space, then a value that may lie one past the
// top of a 64-bit space (the end of a block that holds the last byte).
__extension__ typedef unsigned __int128 wide;

struct place {
    std::uint32_t space;
    wide value;
};

bool operator<(const place& a, const place& b) {
    return a.space != b.space ? a.space < b.space : a.value < b.value;
}

place Start(const TargetAddress& address) {
    return {address.space, address.value};
}

place End(const block_map::value_type& block) {
    return {block.first.space, wide{block.first.value} + block.second.size()};
}

// Bytes from the address to the top of its address space.
std::uint64_t RoomToTop(const TargetAddress& address) {
    if (address.kind == TargetAddress::kind_32) {
        return (std::uint64_t{1} << 32) - (address.value & 0xFFFFFFFFu);
    }
    // 2^64 - value, the last byte of the space given up when the value is 0.
    return address.value == 0 ? ~std::uint64_t{0} : ~address.value + 1;
}

TargetAddress Plus(const TargetAddress& address, std::uint64_t offset) {
    TargetAddress result = address;
    result.value += offset;
    return result;
}

// Where a block ends lies where the next run begins: same space and value. The flag byte takes
// no part, or a run read under another flag would start a block that the copy-out below could
// not find the start of.
bool EndsAt(const block_map::value_type& block, const TargetAddress& address) {
    return block.first.space == address.space &&
           wide{block.first.value} + block.second.size() == wide{address.value};
}

// The first block from `from` on that ends at or after `at`.
block_map::iterator FirstEndingFrom(block_map& blocks, block_map::iterator from, const place& at) {
    while (from != blocks.end() && End(*from) < at) {
        ++from;
    }
    return from;
}

} // namespace

cached_model::cached_model(model& underlying) : underlying(&underlying) {}

variant cached_model::read_register(std::uint32_t index) {
    const auto found = registers.find(index);
    if (found != registers.end()) {
        return found->second;
    }
    const variant value = underlying->read_register(index);
    registers.emplace(index, value);
    return value;
}

std::uint64_t cached_model::read_memory(const TargetAddress& address, std::uint64_t length,
                                        std::uint32_t unit, std::uint8_t* buffer,
                                        std::uint32_t attribute) {
    length = std::min(length, RoomToTop(address));
    if (length == 0) {
        return 0;
    }
    const place end{address.space, wide{address.value} + length};

    // The block at or before the address, the one after it, and the first that reaches the end.
    auto next = blocks.upper_bound(address);
    auto first = next == blocks.begin() ? blocks.end() : std::prev(next);
    const auto last = FirstEndingFrom(blocks, next, end);

    std::uint64_t front = 0;
    TargetAddress gapStart = address;
    if (first != blocks.end() && first->first.space == address.space &&
        Start(address) < End(*first)) {
        front = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(End(*first).value - address.value), length);
        gapStart = Plus(address, front);
        length -= front;
    }
    std::uint64_t tail = 0;
    if (last != blocks.end() && Start(last->first) < end && !(End(*last) < end)) {
        tail = static_cast<std::uint64_t>(end.value - last->first.value);
        length -= tail;
    }

    std::uint64_t got = 0;
    if (length != 0) {
        // The gap in pieces of whole units.
        std::uint64_t piece = max_gap_read;
        if (unit > 1 && unit <= piece) {
            piece -= piece % unit;
        }
        // Each piece is read straight into the run, into room that starts zeroed.
        std::string read;
        while (got < length) {
            const std::uint64_t ask = std::min(piece, length - got);
            read.resize(static_cast<std::size_t>(got + ask));
            const std::uint64_t delivered = std::min(
                underlying->read_memory(Plus(gapStart, got), ask, unit,
                                        reinterpret_cast<std::uint8_t*>(&read[got]), attribute),
                ask);
            got += delivered;
            read.resize(static_cast<std::size_t>(got));
            if (delivered < ask) {
                break;
            }
        }
        if (got != 0) {
            if (first != blocks.end() && EndsAt(*first, gapStart)) {
                first->second += read;
            } else {
                first = blocks.emplace_hint(next, gapStart, std::move(read));
            }
            // Blocks the read covered go; one that reaches past it joins the run.
            const place reached{gapStart.space, wide{gapStart.value} + got};
            auto covered = FirstEndingFrom(blocks, next, reached);
            if (covered != blocks.end() && !(reached < Start(covered->first))) {
                first->second.append(covered->second,
                                     static_cast<std::size_t>(reached.value - covered->first.value),
                                     std::string::npos);
                ++covered;
            }
            blocks.erase(next, covered);
        }
        if (got < length) {
            tail = 0;
        }
    }

    const std::uint64_t total = front + got + tail;
    if (total != 0 && buffer != nullptr) {
        std::memcpy(buffer, first->second.data() + (address.value - first->first.value),
                    static_cast<std::size_t>(total));
    }
    return total;
}

std::string cached_model::address_text(const TargetAddress& address) {
    return underlying->address_text(address);
}

int cached_model::big_endian() {
    return underlying->big_endian();
}

std::string cached_model::read_error_text() {
    return underlying->read_error_text();
}

targets::abi::type cached_model::abi() {
    return underlying->abi();
}

std::uint32_t cached_model::isa_mode(const TargetAddress& address) {
    return underlying->isa_mode(address);
}

std::uint32_t cached_model::address_size() {
    return underlying->address_size();
}

std::string cached_model::symbol_text(const std::string& text, std::uint32_t hint,
                                      std::uint32_t count) {
    return underlying->symbol_text(text, hint, count);
}

const targets::cpu_info* cached_model::cpu_info() {
    return underlying->cpu_info();
}

} // namespace disasm
