/*
 * Plays a disassembly memory model over one contiguous block that starts at base. Each request is
 * recorded first and then answered or refused with an exception, so the records include failed
 * reads as well. Answers are simple functions of the arguments, which lets a test predict the text
 * a disassembler builds from them.
 */
#include "disasm/tests/support/memory_stand_in.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace disasm_test {
namespace {

// Fills in the whole cpu_info interface with fixed values; it reports itself as not valid and
// clones to null.
class no_core : public targets::cpu_info {
public:
    std::string name() const override { return "stand-in"; }
    bool is_big_endian() const override { return true; }
    std::uint32_t architecture() const override { return 0; }
    std::uint32_t num_vpe() const override { return 1; }
    targets::property_list properties() const override { return {}; }
    boost::shared_ptr<cpu_info> clone() const override { return nullptr; }
    void read_configuration(targets::accessor&) override {}
    bool is_valid() const override { return false; }
    std::uint32_t address_width() const override { return 32; }
};

} // namespace

memory_stand_in::memory_stand_in(std::uint64_t base, std::vector<std::uint8_t> bytes,
                                 std::uint32_t isa, int byteOrder)
    : base(base), bytes(std::move(bytes)), isa(isa), byteOrder(byteOrder) {}

variant memory_stand_in::read_register(std::uint32_t index) {
    registerReads.push_back(index);
    if (std::find(failing.begin(), failing.end(), index) != failing.end()) {
        throw std::runtime_error("register " + std::to_string(index) + " cannot be read");
    }
    return variant(std::uint32_t{index});
}

std::uint64_t memory_stand_in::read_memory(const TargetAddress& address, std::uint64_t length,
                                           std::uint32_t unit, std::uint8_t* buffer,
                                           std::uint32_t attribute) {
    reads.push_back({address, length, unit, attribute});
    // Testing value < base first keeps the unsigned subtraction from wrapping. With an empty block
    // every read throws, since an offset of 0 is already past the end.
    if (address.space != 0 || address.value < base || address.value - base >= bytes.size()) {
        throw std::runtime_error("unmapped " + address.ToString());
    }
    const std::uint64_t offset = address.value - base;
    // With an 8-byte block at 0x1000, a 4-byte read at 0x1006 delivers 2 bytes. The check above
    // guarantees bytes.size() - offset is at least 1.
    const std::uint64_t take = std::min({length, bytes.size() - offset, readLimit});
    std::memcpy(buffer, bytes.data() + offset, take);
    return take;
}

std::string memory_stand_in::symbol_text(const std::string& text, std::uint32_t hint,
                                         std::uint32_t count) {
    // Shows the arguments as received: text "main", hint 0 and count 4 give "<main,0,4>".
    return "<" + text + "," + std::to_string(hint) + "," + std::to_string(count) + ">";
}

const targets::cpu_info* memory_stand_in::cpu_info() {
    static no_core core;
    return &core;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> Spans(const memory_stand_in& memory) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const memory_stand_in::read& r : memory.reads) {
        spans.emplace_back(r.address.value, r.length);
    }
    return spans;
}

} // namespace disasm_test
