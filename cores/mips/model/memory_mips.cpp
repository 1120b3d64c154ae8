#include "cores/mips/model/memory_mips.h"

#include "cores/mips/model/context.h"
#include "cores/mips/model/mips_core.h"
#include "foundation/base/exceptions.h"

#include <algorithm>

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

private:
    mips_core& core_;
    context& registers_;
};

// The end of a record for ordering: a range running to the top of the space (end 0) ends
// above every other.
std::uint64_t effective_end(const write_record& r) {
    if (r.range.end == 0 && (r.range.start != 0 || r.range.flag != 0)) {
        return std::uint64_t{1} << 32;
    }
    if (r.range.end == 0 && r.range.start == 0) {
        return 0;
    }
    return r.range.end;
}

} // namespace

std::unique_ptr<core_view> make_core_view(mips_core& core, context& registers) {
    return std::make_unique<mips_core_view>(core, registers);
}

void sort_and_merge_regions(std::vector<write_record>& records) {
    if (records.empty()) {
        return;
    }
    std::stable_sort(
        records.begin(), records.end(),
        [](const write_record& a, const write_record& b) { return a.range.start < b.range.start; });
    std::vector<write_record> merged;
    merged.push_back(records.front());
    for (std::size_t i = 1; i < records.size(); ++i) {
        write_record& last = merged.back();
        const write_record& next = records[i];
        const std::uint64_t last_end = effective_end(last);
        if (next.range.start <= last_end) {
            if (effective_end(next) > last_end) {
                last.range.end = next.range.end;
            }
        } else {
            merged.push_back(next);
        }
    }
    records.swap(merged);
}

} // namespace mips_memory

memory_mips::memory_mips(std::unique_ptr<mips_memory::core_view> core,
                         std::shared_ptr<target_comms> comms)
    : core_(std::move(core)), comms_(std::move(comms)) {}

memory_mips::~memory_mips() = default;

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
