#include "scripting/xqtiny/target_configuration_cache.h"

#include "foundation/text/strings.h"
#include "library/korva_config.h"
#include "protocol/errors/error.h"
#include "scripting/xqtiny/name_tables.h"
#include "scripting/xqtiny/placeholder_descriptions.h"
#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/result_conversions.h"
#include "scripting/xqtiny/target_accessors.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/cmconfig.h"
#include "targets/custom_register_block_config.h"
#include "targets/jov_config.h"
#include "targets/mips_config.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <stdexcept>

namespace Scripting {

namespace {

constexpr const char* no_cores_text = "The probe was not able to detect any socs/cores";
constexpr const char* soc_range_format = "SoC index %d out of range for %d SoCs";
constexpr const char* core_range_format = "Core index %d out of range for SoC %d with %d cores";
constexpr const char* unknown_type_text = "Cannot get cpu info for target type ";
constexpr const char* too_many_vpes_format =
    "Core reports %u VPEs, more than the %u that can be described";
constexpr const char* too_many_threads_format =
    "Core reports %u threads, more than the %u its board record describes";

// Core kinds of the board table.
constexpr std::uint32_t core_mips32 = 32;
constexpr std::uint32_t core_mips = 37;
constexpr std::uint32_t core_cm = 48;
constexpr std::uint32_t core_jov = 3;
constexpr std::uint32_t core_register_block = 255;
constexpr std::uint32_t not_given = 0xFFFFFFFFu;

bool IsKorvaKind(std::uint32_t kind) {
    return kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6;
}

// A description made after reading the core failed. It answers only the call that made it: the
// next lookup reads the core again.
bool IsStandIn(const boost::shared_ptr<targets::cpu_info>& info) {
    return !info || dynamic_cast<const targets::offline_cpu_info*>(info.get()) != nullptr;
}

bool NextSocHasCoherenceManager(const bsp::LegacyBoardTable& table, std::size_t soc) {
    if (soc + 1 >= table.socs.size()) {
        return false;
    }
    const bsp::LegacySoC& next = table.socs[soc + 1];
    return !next.cores.empty() && next.cores.front() && next.cores.front()->core_zel_id == core_cm;
}

template <std::size_t N>
void CopyWords(const std::vector<std::uint32_t>& from, std::array<std::uint32_t, N>& to) {
    std::copy_n(from.begin(), std::min(from.size(), N), to.begin());
}

TargetSelection ThreadOf(const TargetSelection& selection, std::int32_t thread) {
    TargetSelection copy = selection;
    copy.thread = thread;
    return copy;
}

} // namespace

bool HasUsableCore(const bsp::LegacyBoardTable& table) {
    for (const bsp::LegacySoC& soc : table.socs) {
        for (const auto& core : soc.cores) {
            if (core && core->core_zel_id != placeholder_core_kind) {
                return true;
            }
        }
    }
    return false;
}

targets::cpu_info& XQtinyImpl::GetCpuInfo(const TargetSelection& selection, bool refresh) {
    const std::shared_ptr<Nail::IDevice> probe = GetDevice(true);
    // Rereads the core's registers and trigger masks into a description that exists.
    auto refreshed = [&](const boost::shared_ptr<targets::cpu_info>& kept) -> targets::cpu_info& {
        comms_target_accessor accessor(probe, MakeTargetId(selection),
                                       static_cast<std::uint32_t>(GetAbi(selection)));
        kept->read_configuration(accessor);
        const auto counts = GetTriggerCounts(selection);
        const std::uint32_t guestMask = ProbeGuestCapableTriggers(selection, counts);
        const std::uint32_t flagMask = ReadTriggerFlagMask(selection, counts);
        kept->set_breakpoint_features(flagMask, guestMask);
        return *kept;
    };
    boost::shared_ptr<targets::cpu_info>& entry = cpuInfoCache[selection];
    if (!IsStandIn(entry)) {
        return refresh ? refreshed(entry) : *entry;
    }
    entry.reset();

    if (!HasUsableCore(boardTable)) {
        ThrowError(no_cores_text);
    }
    const std::int32_t socCount = static_cast<std::int32_t>(boardTable.socs.size());
    if (selection.soc < 0 || selection.soc >= socCount) {
        ThrowError(zel::format_text(soc_range_format, selection.soc, socCount));
    }
    const bsp::LegacySoC& soc = boardTable.socs[static_cast<std::size_t>(selection.soc)];
    const std::int32_t coreCount = static_cast<std::int32_t>(soc.cores.size());
    if (selection.core < 0 || selection.core >= coreCount) {
        ThrowError(zel::format_text(core_range_format, selection.core, selection.soc, coreCount));
    }
    const boost::shared_ptr<xq::core_table> core =
        soc.cores[static_cast<std::size_t>(selection.core)];
    const std::uint32_t kind = core->core_zel_id;

    // Reading the core from scratch: a probe error leaves an offline description for this call.
    auto readFromTarget = [&](std::uint32_t abi, std::int32_t family, auto make) {
        try {
            comms_target_accessor accessor(probe, MakeTargetId(selection), abi);
            return make(accessor);
        } catch (const Nail::Error::any&) {
            return boost::shared_ptr<targets::cpu_info>(
                boost::make_shared<targets::offline_cpu_info>("", family, 0, 1));
        }
    };

    if (kind == core_mips32 || kind == core_mips) {
        const auto* record = dynamic_cast<const xq::mips_core_table*>(core.get());
        if (record == nullptr || record->config[0] == not_given) {
            entry = readFromTarget(targets::abi::numeric, targets::architecture::mips32,
                                   [](comms_target_accessor& accessor) {
                                       return boost::shared_ptr<targets::cpu_info>(
                                           targets::mips::make_config(accessor));
                                   });
        } else {
            targets::core_config_record words;
            CopyWords(record->words(), words.words);
            targets::soc_record socWords;
            const auto socFields = soc.soc.words();
            std::copy(socFields.begin(), socFields.end(), socWords.words.begin());
            entry = targets::mips::make_config(
                words, socWords,
                NextSocHasCoherenceManager(boardTable, static_cast<std::size_t>(selection.soc)));
        }
        if (const auto* mips = dynamic_cast<const targets::mips::config*>(entry.get())) {
            const boost::shared_ptr<targets::cpu_info> made = entry;
            const std::uint32_t vpes = mips->num_vpe();
            if (vpes > max_vpes_per_core) {
                entry.reset();
                ThrowError(zel::format_text(too_many_vpes_format, vpes, max_vpes_per_core));
            }
            for (std::uint32_t i = 0; i < vpes; ++i) {
                cpuInfoCache[ThreadOf(selection, static_cast<std::int32_t>(i))] = made->clone();
            }
        }
    } else if (kind == core_cm) {
        entry = targets::mips::make_cm_config();
    } else if (kind == core_jov) {
        entry = targets::jov::make_config(core->words());
    } else if (IsKorvaKind(kind)) {
        const auto* record = dynamic_cast<const xq::korva_core_table*>(core.get());
        if (record == nullptr || record->txenable0 == not_given || record->korvac_id == not_given) {
            entry = readFromTarget(targets::abi::korva, targets::architecture::korva,
                                   [](comms_target_accessor& accessor) {
                                       return boost::shared_ptr<targets::cpu_info>(
                                           MakeKorvaConfigFromTarget(accessor));
                                   });
        } else {
            const auto threads = static_cast<std::uint32_t>(
                std::count_if(record->thread_type.begin(), record->thread_type.end(),
                              [](std::uint32_t type) { return type != not_given; }));
            const auto made = boost::make_shared<targets::korva::config>(
                record->txenable0, record->korvac_id, record->core_id_reg, record->core_config2,
                threads);
            if (made->thread_count() > record->thread_type.size()) {
                ThrowError(zel::format_text(too_many_threads_format, made->thread_count(),
                                            max_korva_threads));
            }
            entry = made;
            for (std::uint32_t i = 0; i < made->thread_count(); ++i) {
                auto copy = boost::static_pointer_cast<targets::korva::config>(made->clone());
                copy->set_id_word((record->thread_type[i] << 12) | record->txenable0);
                cpuInfoCache[ThreadOf(selection, static_cast<std::int32_t>(i))] = copy;
            }
        }
    } else if (kind == core_register_block) {
        entry = targets::custom_register_block::make_config(kind);
    }

    boost::shared_ptr<targets::cpu_info>& result = cpuInfoCache[selection];
    if (!result) {
        ThrowError(unknown_type_text + CoreFamilyNameOrCode(kind));
    }
    // A description just made from the board table has not read the core itself; a refresh asks
    // for that too. An offline description has nothing to reread.
    if (refresh && !IsStandIn(result)) {
        return refreshed(result);
    }
    return *result;
}

std::int32_t XQtinyImpl::GetFamily(const TargetSelection& selection) {
    return static_cast<std::int32_t>(GetCpuInfo(selection, false).architecture());
}

std::int32_t XQtinyImpl::GetAddressKind(const TargetSelection& selection) {
    return GetFamily(selection) == static_cast<std::int32_t>(targets::architecture::mips64)
               ? TargetAddress::kind_64
               : TargetAddress::kind_32;
}

std::int32_t XQtinyImpl::GetEndianness(const TargetSelection& selection) {
    return GetCpuInfo(selection, false).is_big_endian() ? 1 : 0;
}

namespace {

template <class Config>
Config& ConfigOfClass(targets::cpu_info& info, const char* message) {
    if (auto* config = dynamic_cast<Config*>(&info)) {
        return *config;
    }
    ThrowError(message);
}

} // namespace

targets::mips::config& XQtinyImpl::GetMipsConfig(const TargetSelection& selection, bool refresh) {
    return ConfigOfClass<targets::mips::config>(GetCpuInfo(selection, refresh),
                                                "Cannot get mips config for this target type");
}

targets::korva::config& XQtinyImpl::GetKorvaConfig(const TargetSelection& selection, bool refresh) {
    return ConfigOfClass<targets::korva::config>(GetCpuInfo(selection, refresh),
                                                 "Cannot get korva config for this target type");
}

targets::jov::config& XQtinyImpl::GetJovConfig(const TargetSelection& selection, bool refresh) {
    return ConfigOfClass<targets::jov::config>(GetCpuInfo(selection, refresh),
                                               "Cannot get jov config for this target type");
}

bool XQtinyImpl::Is64Bit(const TargetSelection& selection) {
    return !GetMipsConfig(selection, false).is_mips32();
}

std::pair<std::uint32_t, std::uint32_t>
XQtinyImpl::GetTriggerCounts(const TargetSelection& selection) {
    switch (identifier.type) {
    case VrellSerialNum::Simulator:
    case VrellSerialNum::RemoteSimulator:
    case VrellSerialNum::RemoteImperas:
        return {0, 0};
    default:
        break;
    }
    targets::mips::config& config = GetMipsConfig(selection, false);
    const bool unknown = !targets::is_present(config.ibs) && !targets::is_present(config.dbs) &&
                         !targets::is_present(config.cbtc);
    const bool instruction = config.has_instruction_breakpoints();
    const bool data = config.has_data_breakpoints();
    if (unknown && (instruction || data)) {
        config.ibs =
            instruction ? ReadRegisterChecked(selection, tiny_register::ejtag_ibs).to_uint32() : 0;
        config.dbs =
            data ? ReadRegisterChecked(selection, tiny_register::ejtag_dbs).to_uint32() : 0;
        config.cbtc = config.has_cbt()
                          ? ReadRegisterChecked(selection, tiny_register::ejtag_cbtc).to_uint32()
                          : 0;
    }
    return {config.num_inst_bkpts(), config.num_data_bkpts()};
}

// Script methods.

int XQtiny::GetTargetFamily() {
    const std::int32_t family = GetImpl()->GetFamily(Selection());
    return family == static_cast<std::int32_t>(targets::architecture::mips64)
               ? static_cast<int>(targets::architecture::mips32)
               : family;
}

bool XQtiny::GetEndian() {
    return GetImpl()->GetEndianness(Selection()) == 1;
}

int XQtiny::GetThreadCount() {
    try {
        return static_cast<int>(GetImpl()->GetCpuInfo(Selection(), false).num_vpe());
    } catch (const std::runtime_error&) {
        return 0;
    }
}

Any XQtiny::CpuInfo() {
    return CpuInfo(false);
}

Any XQtiny::CpuInfo(bool refresh) {
    std::vector<Any> entries;
    for (const targets::property& property :
         GetImpl()->GetCpuInfo(Selection(), refresh).properties()) {
        entries.push_back(CpuInfoEntry(property));
    }
    return Any(entries);
}

} // namespace Scripting
