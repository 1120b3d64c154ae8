#include "cores/mips/model/memory_mips.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/mips_core.h"
#include "foundation/base/exceptions.h"

#include <cstring>
#include <stdexcept>

namespace mips_memory {

namespace {

class mips_core_view : public core_view {
public:
    mips_core_view(mips_core& core, context& registers) : core_(core), registers_(registers) {}

    int soc_number() const override { return static_cast<int>(core_.soc_number()); }
    int core_number() const override { return core_.core_number(); }
    std::uint32_t config(unsigned n) const override { return core_.config(n); }
    std::uint32_t prid() const override { return core_.prid(); }
    core_part& settings() override { return core_.settings(); }
    bool mt_present() const override { return core_.mt_present(); }
    int bound_tc(std::uint32_t thread) const override { return core_.bound_tc(thread); }
    bool uses_guest_id(std::uint32_t thread) override {
        return core_.has_vz() && !core_.root_asid_dealias_off(thread);
    }
    bool is_big_endian() override { return core_.read_core_config() == 1; }
    std::uint32_t read_register(std::uint32_t thread, std::uint32_t index) override {
        return registers_.read_register(thread, 0, -1, index).to_uint32();
    }
    void write_register(std::uint32_t thread, std::uint32_t index, std::uint32_t value) override {
        registers_.write_register(thread, 0, -1, index, integer_variant(value));
    }
    std::uint64_t read_register64(std::uint32_t thread, std::uint32_t index) override {
        return registers_.read_register(thread, 0, -1, index).to_uint64();
    }
    void write_register64(std::uint32_t thread, std::uint32_t index, std::uint64_t value) override {
        registers_.write_register(thread, 0, -1, index, integer_variant(value));
    }

private:
    mips_core& core_;
    context& registers_;
};

} // namespace

void core_view::write_register64(std::uint32_t thread, std::uint32_t index, std::uint64_t value) {
    if (value > 0xFFFFFFFFu) {
        throw std::out_of_range("register value wider than 32 bits");
    }
    write_register(thread, index, static_cast<std::uint32_t>(value));
}

void add_bound_region(memory::map& map, std::uint8_t type, const zel::address_range& range,
                      const std::string& name, bound_accessor::read_function read,
                      bound_accessor::write_function write) {
    auto accessor = std::make_shared<bound_accessor>(std::move(read), std::move(write));
    map.add_descriptor(type, memory::descriptor(range, accessor, name, true));
}

std::unique_ptr<core_view> make_core_view(mips_core& core, context& registers) {
    return std::make_unique<mips_core_view>(core, registers);
}

} // namespace mips_memory

memory_mips::memory_mips(std::unique_ptr<mips_memory::core_view> core,
                         std::shared_ptr<target_comms> comms)
    : core_(std::move(core)), comms_(std::move(comms)) {}

memory_mips::~memory_mips() = default;

void memory_mips::read_unmapped(memory::request& r, bool fast_allowed) {
    const std::uint64_t words = zel::size(r.range) / 4;
    if (fast_allowed && words > 16) {
        const std::uint32_t mode = core().settings().ejtag.fast_reads;
        bool fast = mode == 1;
        if (mode == 2) {
            fast =
                words > 1024 || comms().simple_action(r.thread, comms_action::fast_monitor_loaded);
        }
        if (fast && comms().read(r, true)) {
            return;
        }
    }
    comms().read(r, false);
}

void memory_mips::write_unmapped(const memory::request& r, bool code, bool fast_allowed) {
    if (zel::size(r.range) > 67 && fast_allowed && core().settings().ejtag.fast_writes) {
        if (comms().write(r, code, true)) {
            return;
        }
    }
    comms().write(r, code, false);
}

void memory_mips::write_cached(const memory::request& r, bool fast_allowed) {
    write_unmapped(r, icache_coherency_mode_ == 0, fast_allowed);
    if (icache_coherency_mode_ == 1) {
        pending_code_writes_.add(r);
    }
}

void memory_mips::read_dmseg(memory::request& r) {
    const std::uint32_t pattern = 0xDEADDEADu;
    const std::uint64_t length = zel::size(r.range);
    for (std::uint64_t i = 0; i < length; i += 4) {
        std::memcpy(r.buffer + i, &pattern, length - i < 4 ? length - i : 4);
    }
}

void memory_mips::read_tc_snapshot(target_comms& comms, std::uint32_t thread, tc_snapshot& list,
                                   std::uint32_t tc_count, std::uint32_t first_register,
                                   std::uint32_t second_register) {
    list.entries = {{first_register, 4}, {second_register, 4}};
    list.values.assign(static_cast<std::size_t>(tc_count) * 2, 0);
    if (tc_count == 0) {
        return;
    }
    comms::register_list registers(list.entries, list.values);
    comms.read_tc_register_list(thread, 0, registers, tc_count);
}

bool memory_mips::tc_snapshot_values(const tc_snapshot& list, std::uint32_t tc,
                                     std::uint32_t& first, std::uint32_t& second) {
    const std::size_t at = static_cast<std::size_t>(tc) * 2;
    if (at + 1 >= list.values.size()) {
        return false;
    }
    first = list.values[at];
    second = list.values[at + 1];
    return true;
}
