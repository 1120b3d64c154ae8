#include "disasm/tests/support/memory_stand_in.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace disasm_test {
namespace {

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

variant memory_stand_in::ReadRegister(std::uint32_t id) {
    return variant(std::uint32_t{id});
}

std::uint64_t memory_stand_in::ReadMemory(const TargetAddress& address, std::uint64_t count,
                                          std::uint32_t, std::uint8_t* destination, std::int32_t) {
    reads.emplace_back(address.value, count);
    if (address.value < base || address.value - base >= bytes.size()) {
        throw std::runtime_error("unmapped " + address.ToString());
    }
    const std::uint64_t offset = address.value - base;
    const std::uint64_t take = std::min<std::uint64_t>(count, bytes.size() - offset);
    std::memcpy(destination, bytes.data() + offset, take);
    return take;
}

const targets::cpu_info& memory_stand_in::GetCpuInfo() {
    static no_core core;
    return core;
}

} // namespace disasm_test
