#include "library/korva_config.h"

#include "foundation/text/strings.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace targets {
namespace korva {

namespace {

constexpr std::uint32_t config2_group = 20;
constexpr std::uint32_t first_extended_id = 0x2000000;
constexpr std::uint32_t dsp_extension_mode = 1;
// The memory access kind of plain 32-bit reads.
constexpr std::uint32_t word_access = 0;

const char* const version_format = "%d%d%d-%d";
const char* const pyrn_prefix = "PYRN-";
const char* const kuz_prefix = "KUZ-";
const char* const zib_prefix = "ZIB-";
const char* const korva_prefix = "KORVA-";
const char* const zov_prefix = "ZOV-";

std::uint32_t field(std::uint32_t word, int shift, std::uint32_t mask) {
    return (word >> shift) & mask;
}

std::int32_t as_property(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

std::uint32_t read_word(memory_accessor& target, std::uint32_t address) {
    return target.read_word(TargetAddress(address, TargetAddress::kind_32, 0, 0), word_access);
}

} // namespace

const CoreKind KorvaCoreKindTable[16] = {
    {1, 16, 0, 8, 16}, {1, 16, 0, 8, 8}, {0, 0, 0, 0, 0},  {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},   {0, 0, 0, 0, 0},  {0, 0, 0, 0, 0},  {0, 0, 0, 0, 0},
    {2, 8, 1, 4, 0},   {0, 8, 0, 4, 0},  {2, 8, 1, 4, 16}, {2, 8, 1, 4, 8},
    {0, 8, 0, 4, 16},  {0, 8, 0, 4, 8},  {0, 8, 0, 4, 16}, {0, 8, 0, 4, 8},
};

config::config(std::uint32_t id_word, std::uint32_t revision_word, std::uint32_t config_word,
               std::uint32_t config2_word, std::uint32_t thread_count)
    : id_word_(id_word), revision_word_(revision_word), config_word_(config_word),
      config2_word_(config2_word), thread_count_(thread_count) {}

std::uint32_t config::revision() const {
    // Pyrn cores and the first Korva generations keep their revision in the identity word.
    if (is_pyrn() || (major_version() == 1 && minor_version() <= 1)) {
        return field(id_word_, 4, 0xF);
    }
    return field(revision_word_, 8, 0xFF);
}

std::uint32_t config::build() const {
    return is_pyrn() ? 0 : field(revision_word_, 0, 0xFF);
}

bool config::has_extended_config() const {
    return !is_pyrn() && id_word_ >= first_extended_id;
}

bool config::has_config2() const {
    return has_extended_config() && group_id() == config2_group;
}

bool config::has_dsp_extension() const {
    return has_config2() && field(config_word_, 3, 7) == dsp_extension_mode &&
           (config2_word_ >> 31) != 0;
}

bool config::has_fpu() const {
    return has_config2() && field(config_word_, 7, 3) != 0;
}

bool config::has_dsp() const {
    return kind().dsp_kind != 0;
}

bool config::has_dsp_full() const {
    switch (kind().dsp_kind) {
    case 1:
        return true;
    case 2:
        return has_config2() && field(config_word_, 3, 7) == 0;
    default:
        return false;
    }
}

bool config::has_real_time_trace() const {
    return field(config2_word_, 4, 1) == 0;
}

std::uint32_t config::local_data_registers() const {
    const CoreKind& k = kind();
    const bool extra = k.dsp_kind == 2 && (has_dsp_full() || has_dsp_extension());
    return k.local_data_registers + (extra ? k.extra_data_registers : 0);
}

std::uint32_t config::local_address_registers() const {
    return kind().local_address_registers;
}

std::uint32_t config::global_data_registers() const {
    static const std::uint32_t counts[8] = {0, 1, 2, 4, 8, 16, 16, 0};
    return counts[field(config2_word_, 8, 7)];
}

std::uint32_t config::global_address_registers() const {
    static const std::uint32_t counts[5] = {0, 1, 2, 4, 8};
    const std::uint32_t value = field(config2_word_, 0, 0xFF);
    return value > 159 ? 0 : counts[value / 32];
}

std::uint32_t config::global_accumulators() const {
    return field(config2_word_, 11, 3) + 1;
}

std::uint32_t config::float_registers() const {
    return has_fpu() ? kind().float_registers : 0;
}

std::uint32_t config::double_registers() const {
    return field(config_word_, 7, 3) == 2 ? float_registers() / 2 : 0;
}

std::uint32_t config::fpu_accumulators() const {
    return has_fpu() && field(config_word_, 6, 1) != 0 ? 4 : 0;
}

std::uint32_t config::code_breakpoints() const {
    static const std::uint32_t counts[4] = {0, 2, 4, 8};
    return counts[field(config2_word_, 0, 3)];
}

std::uint32_t config::data_breakpoints() const {
    static const std::uint32_t counts[4] = {0, 2, 4, 8};
    return counts[field(config2_word_, 2, 3)];
}

std::string config::name() const {
    const char* prefix = korva_prefix;
    if (is_pyrn()) {
        prefix = pyrn_prefix;
    } else if (thread_count_ == 1) {
        prefix = kuz_prefix;
    } else if (core_id() >= 16) {
        prefix = zib_prefix;
    } else if (major_version() >= 2) {
        prefix = zov_prefix;
    }
    return prefix + zel::format_text(version_format, static_cast<int>(major_version()),
                                     static_cast<int>(minor_version()),
                                     static_cast<int>(revision()), static_cast<int>(build()));
}

property_list config::properties() const {
    return {
        {"display_name", name()},
        {"num_threads", as_property(thread_count_)},
        {"core_id", as_property(core_id())},
        {"is_pyrn", is_pyrn()},
        {"group_id", as_property(group_id())},
        {"has_fpu", has_fpu()},
        {"has_dsp", has_dsp()},
        {"has_dsp_full", has_dsp_full()},
        {"has_real_time_trace", has_real_time_trace()},
        {"local_data_registers", as_property(local_data_registers())},
        {"local_address_registers", as_property(local_address_registers())},
        {"global_data_registers", as_property(global_data_registers())},
        {"global_address_registers", as_property(global_address_registers())},
        {"global_accumulators", as_property(global_accumulators())},
        {"float_registers", as_property(float_registers())},
        {"double_registers", as_property(double_registers())},
        {"fpu_accumulators", as_property(fpu_accumulators())},
        {"code_breakpoints", as_property(code_breakpoints())},
        {"data_breakpoints", as_property(data_breakpoints())},
    };
}

boost::shared_ptr<cpu_info> config::clone() const {
    return boost::make_shared<config>(*this);
}

} // namespace korva
} // namespace targets

using targets::korva::config;

boost::shared_ptr<config> MakeKorvaConfigFromTarget(targets::memory_accessor& target) {
    const std::uint32_t id_word =
        targets::korva::read_word(target, targets::korva::id_word_address);
    // A Pyrn core has no revision word.
    const bool pyrn = config(id_word, 0, 0, 0, 1).is_pyrn();
    const std::uint32_t revision_word =
        pyrn ? 0 : targets::korva::read_word(target, targets::korva::revision_word_address);
    return MakeKorvaConfig(id_word, revision_word, target);
}

boost::shared_ptr<config> MakeKorvaConfig(std::uint32_t id_word, std::uint32_t revision_word,
                                          targets::memory_accessor& target) {
    using namespace targets::korva;
    // The derivations decide which words exist; a description of the words known so far asks.
    config known(id_word, revision_word, 0, 0, 1);
    std::uint32_t config_word = 0;
    std::uint32_t config2_word = 0;
    if (known.has_extended_config()) {
        config_word = read_word(target, config_word_address);
        if (config(id_word, revision_word, config_word, 0, 1).has_config2()) {
            config2_word = read_word(target, config2_word_address);
        }
    }
    std::uint32_t threads = 1;
    if (!known.is_pyrn() && id_word != 0) {
        for (std::uint32_t address : thread_word_addresses) {
            if (read_word(target, address) == 0) {
                break;
            }
            ++threads;
        }
    }
    return boost::make_shared<config>(id_word, revision_word, config_word, config2_word, threads);
}

boost::shared_ptr<config> MakeKorvaConfigFromCoreTable(const CoreScanEntry& entry) {
    const auto threads =
        std::count_if(entry.threads.begin(), entry.threads.end(),
                      [](std::uint32_t word) { return word != CoreScanEntry::missing_thread; });
    return boost::make_shared<config>(entry.id_word, entry.revision_word, entry.config_word,
                                      entry.config2_word, static_cast<std::uint32_t>(threads));
}
