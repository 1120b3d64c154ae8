#include "testing/drseg_model/drseg_model.h"

#include "debug/breakpoints/mips/breakpoint_accessors.h"
#include "targets/mips_config.h"

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <utility>

namespace xq_testing {
namespace {

using namespace drseg::bp_register;

constexpr std::uint32_t dcr_instruction_breakpoints = 1u << 16;
constexpr std::uint32_t dcr_data_breakpoints = 1u << 17;
constexpr std::uint32_t dcr_complex = 1u << 10;
constexpr std::uint32_t cbtc_all_features = 0xF;
constexpr std::uint64_t status_hits = 0x7FFF;

// Precondition bytes: (kind << 4) | index.
constexpr std::uint32_t condition(std::uint32_t kind, std::uint32_t index) {
    return (kind << 4) | index;
}

bool is_status(IDXMIPS id) {
    return id == ejtag_ibs || id == ejtag_dbs;
}

// The precondition registers of every breakpoint list the breakpoints of their own kind, one per
// byte, from breakpoint 0 on.
void list_conditions(drseg_profile& profile) {
    for (std::int32_t data = 0; data < 2; ++data) {
        const std::int32_t count =
            data ? profile.data_breakpoints : profile.instruction_breakpoints;
        const IDXMIPS first = data ? ejtag_prcndad0 : ejtag_prcndai0;
        const std::uint32_t kind = data ? drseg::choice_data : drseg::choice_instruction;
        for (std::int32_t n = 0; n < count; ++n) {
            for (std::int32_t k = 0; k < preconditions_per_breakpoint; ++k) {
                std::uint32_t word = 0;
                for (std::uint32_t byte = 0; byte < 4; ++byte) {
                    const std::uint32_t index = (4 * static_cast<std::uint32_t>(k) + byte) %
                                                static_cast<std::uint32_t>(count);
                    word |= condition(kind, index) << (8 * byte);
                }
                profile.values[first + static_cast<IDXMIPS>(preconditions_per_breakpoint * n + k)] =
                    word;
            }
        }
    }
}

drseg_profile counted(std::int32_t instruction, std::int32_t data, const std::string& name) {
    drseg_profile profile;
    profile.name = name;
    profile.instruction_breakpoints = instruction;
    profile.data_breakpoints = data;
    return profile;
}

} // namespace

drseg_profile no_complex_profile(std::int32_t instruction, std::int32_t data) {
    return counted(instruction, data, "no complex block");
}

drseg_profile full_complex_profile(std::int32_t instruction, std::int32_t data) {
    drseg_profile profile = counted(instruction, data, "full complex block");
    profile.complex = true;
    profile.cbtc = cbtc_all_features;
    list_conditions(profile);
    return profile;
}

drseg_profile partial_fields_profile(std::int32_t instruction, std::int32_t data) {
    drseg_profile profile = counted(instruction, data, "partial fields");
    profile.complex = true;
    profile.cbtc = cbtc_all_features;
    list_conditions(profile);
    // Tuple enable and the lowest index bit, qualifier enable and the lowest index bit, two
    // priming bits, the complex break enable.
    const std::uint64_t instruction_fields =
        (1u << 15) | (1u << 16) | (1u << 4) | (1u << 5) | (0x3u << 10) | (1u << 9);
    // The data breakpoints' qualifier index is fixed: the core keeps the one it holds (1).
    const std::uint64_t data_fields =
        (1u << 15) | (1u << 16) | (1u << 4) | (0x3u << 10) | (1u << 9);
    for (std::int32_t n = 0; n < instruction; ++n) {
        profile.writable[ejtag_ibcc0 + static_cast<IDXMIPS>(n)] = instruction_fields;
    }
    for (std::int32_t n = 0; n < data; ++n) {
        profile.writable[ejtag_dbcc0 + static_cast<IDXMIPS>(n)] = data_fields;
        profile.values[ejtag_dbcc0 + static_cast<IDXMIPS>(n)] = 1u << 5;
    }
    return profile;
}

boost::shared_ptr<targets::mips::config> make_profile_config(const drseg_profile& profile) {
    std::uint32_t dcr = dcr_instruction_breakpoints | dcr_data_breakpoints;
    if (profile.complex) {
        dcr |= dcr_complex;
    }
    // Config0 (M, AT), Config1 and Config2 (M), Config3 (MSAP bit 28, VZ bit 23).
    const std::uint32_t config0 = 0x80000000u | (profile.sixty_four ? 0x4000u : 0);
    const std::uint32_t config3 = (profile.msa ? 1u << 28 : 0) | (profile.guest_ids ? 1u << 23 : 0);
    auto config = boost::make_shared<targets::mips::config>(
        0x0001A800, 0, dcr, std::vector<std::uint32_t>{config0, 0x80000000u, 0x80000000u, config3});
    config->ibs = static_cast<std::uint32_t>(profile.instruction_breakpoints) << 24;
    config->dbs = static_cast<std::uint32_t>(profile.data_breakpoints) << 24;
    config->cbtc = profile.cbtc;
    return config;
}

drseg_model::drseg_model(drseg_profile profile) : profile_(std::move(profile)) {
    for (const auto& value : profile_.values) {
        registers_[value.first] = value.second;
    }
    registers_[ejtag_ibs] |= static_cast<std::uint64_t>(profile_.instruction_breakpoints) << 24;
    registers_[ejtag_dbs] |= static_cast<std::uint64_t>(profile_.data_breakpoints) << 24;
}

std::uint64_t drseg_model::value(IDXMIPS id) const {
    const auto found = registers_.find(id);
    return found == registers_.end() ? 0 : found->second;
}

void drseg_model::set(IDXMIPS id, std::uint64_t value) {
    registers_[id] = sized(value).to_uint64();
}

std::uint64_t drseg_model::writable(IDXMIPS id) const {
    if (is_status(id)) {
        return status_hits;
    }
    const auto found = profile_.writable.find(id);
    return found == profile_.writable.end() ? ~std::uint64_t{0} : found->second;
}

std::size_t drseg_model::count_of(const std::string& kind) const {
    std::size_t count = 0;
    for (const transaction& t : log_) {
        count += t.kind == kind ? 1 : 0;
    }
    return count;
}

std::vector<IDXMIPS> drseg_model::ids_of(const std::string& kind) const {
    std::vector<IDXMIPS> ids;
    for (const transaction& t : log_) {
        if (t.kind == kind) {
            ids.insert(ids.end(), t.ids.begin(), t.ids.end());
        }
    }
    return ids;
}

void drseg_model::fail(const std::string& kind, int times) {
    faults_[kind] += times;
}

void drseg_model::check_fault(const std::string& kind) {
    auto found = faults_.find(kind);
    if (found != faults_.end() && found->second > 0) {
        --found->second;
        throw std::runtime_error(kind + " refused");
    }
}

integer_variant drseg_model::sized(std::uint64_t value) const {
    return integer_variant::from_bytes(value, profile_.width, false);
}

void drseg_model::store(IDXMIPS id, std::uint64_t value) {
    const std::uint64_t bits = writable(id);
    std::uint64_t now = this->value(id);
    if (is_status(id)) {
        // Hit bits are cleared by a 0 and kept by a 1.
        now &= ~(~value & bits);
    } else {
        now = (now & ~bits) | (value & bits);
    }
    registers_[id] = sized(now).to_uint64();
}

std::vector<integer_variant> drseg_model::read_registers(const std::vector<IDXMIPS>& ids) {
    log_.push_back({"read", ids, {}, false, ""});
    check_fault("read");
    std::vector<integer_variant> values;
    for (IDXMIPS id : ids) {
        values.push_back(answer_ ? answer_(id, value(id)) : sized(value(id)));
    }
    if (shortReads_ > 0 && !values.empty()) {
        --shortReads_;
        values.pop_back();
    }
    return values;
}

void drseg_model::write_registers(const std::vector<IDXMIPS>& ids,
                                  const std::vector<integer_variant>& values) {
    const std::size_t pairs = std::min(ids.size(), values.size());
    log_.push_back({"write", std::vector<IDXMIPS>(ids.begin(), ids.begin() + pairs),
                    std::vector<integer_variant>(values.begin(), values.begin() + pairs), false,
                    ""});
    check_fault("write");
    for (std::size_t i = 0; i < pairs; ++i) {
        store(ids[i], values[i].to_uint64());
    }
}

std::vector<integer_variant>
drseg_model::modify_registers(const std::vector<IDXMIPS>& ids, const integer_variant& value,
                              const integer_variant& mask, std::vector<integer_variant>* old_values,
                              bool restore, const std::string& operation) {
    log_.push_back({"modify", ids, {value, mask}, restore, operation});
    check_fault("modify");
    const drseg::modify_operation op =
        drseg::register_modify_operation(operation, value.to_uint64());
    std::vector<integer_variant> before;
    std::vector<integer_variant> after;
    for (IDXMIPS id : ids) {
        const integer_variant old = sized(this->value(id));
        before.push_back(old);
        const std::uint64_t saved = this->value(id);
        store(id, drseg::modified_register_value(old, op, mask).to_uint64());
        after.push_back(answer_ ? answer_(id, this->value(id)) : sized(this->value(id)));
        if (restore) {
            registers_[id] = saved;
        }
    }
    if (old_values != nullptr) {
        *old_values = before;
    }
    return after;
}

} // namespace xq_testing
