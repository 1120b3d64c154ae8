/*
 * Gives the tests three ways to reach a target view: directly, through an accessor that rebases
 * requests, or as a region added to a registrar. The accessors hold the target by reference or
 * unowned pointer, so the target has to outlive them. The wait flags and regions passed in are
 * logged for tests to inspect.
 */
#include "cores/korva/korva_sim/tests/support/korva_test_port.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/simulator_target_view.h"
#include "probe_server/server_exception.h"

namespace korva_sim_testing {

namespace {

class mapped : public memory::basic_accessor {
public:
    mapped(simulator::target_view& target, std::uint8_t unit, std::uint32_t base)
        : target_(target), unit_(unit), base_(base) {}
    void read(memory::request& r) override {
        // Works on a copy, so the caller's range and type stay as they were; the bytes come back
        // through the buffer, which the copy has to share.
        memory::request moved = moved_down(r);
        target_.read(moved);
    }
    void write(const memory::request& r) override { target_.write(moved_down(r)); }

private:
    memory::request moved_down(const memory::request& r) const {
        memory::request moved = r;
        // The cast keeps the low 32 bits: with base 0xB0000000, a start of 0xB0000010 becomes
        // 0x10, and so does its sign-extended 64-bit form.
        moved.range.start = static_cast<std::uint32_t>(moved.range.start - base_);
        moved.range.end = static_cast<std::uint32_t>(moved.range.end - base_);
        moved.type = unit_;
        return moved;
    }

    simulator::target_view& target_;
    std::uint8_t unit_;
    std::uint32_t base_;
};

class silent_port : public memory::basic_accessor {
public:
    void read(memory::request&) override { fail(); }
    void write(const memory::request&) override { fail(); }

private:
    [[noreturn]] static void fail() {
        throw exceptions::simulator_error(
            "MCM port still busy after 11 polls of its status register");
    }
};

} // namespace

std::shared_ptr<memory::basic_accessor> korva_test_port::accessor(simulator::target_view& target,
                                                                  const simulator::mcm_registers&,
                                                                  bool wait_for_idle) {
    // Logged before the silent check, so requests to a silent port are counted too.
    waits.push_back(wait_for_idle);
    // Decided when the accessor is made; changing silent later does not affect accessors already
    // handed out, nor does it affect mapped ones.
    if (silent) {
        return std::make_shared<silent_port>();
    }
    return memory::unowned_accessor<memory::basic_accessor>(&target);
}

std::shared_ptr<memory::basic_accessor>
korva_test_port::mapped_accessor(simulator::target_view& target, const simulator::mcm_registers&,
                                 bool wait_for_idle, std::uint8_t memory_type, std::uint32_t base) {
    waits.push_back(wait_for_idle);
    return std::make_shared<mapped>(target, memory_type, base);
}

void korva_test_port::register_region(memory::registrar& registrar, simulator::target_view& target,
                                      const simulator::mcm_region& region) {
    regions.push_back(region);
    zel::address_range range;
    range.kind = region.address_kind;
    range.start = 0;
    range.end = region.end;
    // A region end of 0 is passed on with flag 1; an end of 0x1000 gives the range 0 to 0x1000
    // with flag 0.
    range.flag = region.end == 0 ? 1 : 0;
    registrar.set_alignment(region.memory_type, 4, region.write_access);
    registrar.add_descriptor(
        region.memory_type,
        memory::descriptor(range, std::make_shared<mapped>(target, region.memory_type, 0),
                           region.name, true));
}

} // namespace korva_sim_testing
