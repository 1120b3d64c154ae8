#include "simulators/processor/mcm_mapped_accessor.h"

#include "cores/framework/memory/accessor.h"

#include <memory>

namespace simulator {

namespace {

constexpr std::uint32_t read_access = 4;

} // namespace

memory::request mcm_mapped_accessor::mapped(const memory::request& r) const {
    memory::request moved = r;
    if (moved.range.kind == TargetAddress::kind_64) {
        moved.range.start -= base_;
        moved.range.end -= base_;
    } else {
        moved.range.start = static_cast<std::uint32_t>(moved.range.start - base_);
        moved.range.end = static_cast<std::uint32_t>(moved.range.end - base_);
    }
    moved.type = memory_type_;
    return moved;
}

void mcm_mapped_accessor::read(memory::request& r) {
    memory::request moved = mapped(r);
    port_.read(moved);
}

void mcm_mapped_accessor::write(const memory::request& r) {
    port_.write(mapped(r));
}

void register_mcm_region(memory::registrar& registrar, target_view& target,
                         const mcm_region& region) {
    auto accessor = std::make_shared<mcm_mapped_accessor>(
        target, region.registers, region.wait_for_idle, region.memory_type, region.base);
    zel::address_range range;
    range.kind = region.address_kind;
    range.start = 0;
    range.end = region.end;
    range.flag = region.end == 0 ? 1 : 0;
    registrar.set_alignment(region.memory_type, read_access, region.write_access);
    registrar.add_descriptor(region.memory_type,
                             memory::descriptor(range, accessor, region.name, true));
}

std::shared_ptr<memory::basic_accessor>
korva_mcm_port::accessor(target_view& target, const mcm_registers& registers, bool wait_for_idle) {
    return std::make_shared<mcm_accessor>(target, registers, wait_for_idle);
}

std::shared_ptr<memory::basic_accessor>
korva_mcm_port::mapped_accessor(target_view& target, const mcm_registers& registers,
                                bool wait_for_idle, std::uint8_t memory_type, std::uint32_t base) {
    return std::make_shared<mcm_mapped_accessor>(target, registers, wait_for_idle, memory_type,
                                                 base);
}

void korva_mcm_port::register_region(memory::registrar& registrar, target_view& target,
                                     const mcm_region& region) {
    register_mcm_region(registrar, target, region);
}

} // namespace simulator
