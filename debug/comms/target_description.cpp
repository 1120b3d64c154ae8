#include "debug/comms/target_description.h"

#include "foundation/text/strings.h"
#include "jtag/chain/chain_table.h"

#include <map>

namespace {

using value_names = std::map<std::uint32_t, const char*>;

// The enumerations that the description module knows, by their printed names.
const std::map<std::string, value_names>& enumerations() {
    static const std::map<std::string, value_names> table = [] {
        std::map<std::string, value_names> built = {
            {"KorvaDebugRevision",
             {{0, "unknown"},
              {1, "rareza_jtag_1_1"},
              {2, "rareza_jtag_1_2"},
              {3, "rareza_jtag_1_3"}}},
            {"MasterSlave", {{0, "slave"}, {1, "master"}}},
            {"KorvaTraceVersion", {{0, "no_trace"}, {1, "korva_16bit"}}},
            {"KorvaFPUType",
             {{0, "none"}, {1, "double"}, {2, "single_accum"}, {3, "single_no_accum"}}},
            {"KorvaDSPType", {{0, "korva"}, {1, "zib"}, {2, "zib_baseline"}, {99, "none"}}},
            {"KorvaCacheType",
             {{0, "l1_only_write_through"}, {1, "l1_only_write_back"}, {99, "none"}}},
            {"KorvaDebugType", {{0, "normal"}, {1, "mcm_only"}, {2, "no_mcm"}}},
        };
        // The TAP kinds and core ids are the chain table's own.
        for (std::uint32_t value = 0; value < 256; ++value) {
            if (const char* name = tdd::tap_types::name(value)) {
                built["TapType"][value] = name;
            }
            if (const char* name = tdd::core_kinds::name(value)) {
                built["CoreZelId"][value] = name;
            }
        }
        return built;
    }();
    return table;
}

using word_field = std::uint32_t tdd::Core::*;

struct core_field {
    const char* name;
    word_field field;
    // Printed through this enumeration; plain hexadecimal when null.
    const char* enumeration;
};

template <std::size_t N>
struct array_field {
    const char* name;
    std::array<std::uint32_t, N> tdd::Core::*field;
};

const core_field korva_head[] = {
    {"debug_rev", &tdd::Core::debugRev, "KorvaDebugRevision"},
    {"j_zel", &tdd::Core::jZel, nullptr},
    {"j_zel_f", &tdd::Core::jZelF, nullptr},
    {"j_zel_m", &tdd::Core::jZelM, nullptr},
    {"extra_shifts", &tdd::Core::extraShifts, nullptr},
    {"extra_poll_on_read", &tdd::Core::extraPollOnRead, nullptr},
    {"reset_master", &tdd::Core::resetMaster, "MasterSlave"},
    {"debug_master", &tdd::Core::debugMaster, "MasterSlave"},
    {"corereg_interlock", &tdd::Core::coreregInterlock, nullptr},
    {"corereg_arbitrate", &tdd::Core::coreregArbitrate, nullptr},
    {"icache_size", &tdd::Core::icacheSize, nullptr},
    {"dcache_size", &tdd::Core::dcacheSize, nullptr},
    {"cache_ways", &tdd::Core::cacheWays, nullptr},
    {"cache_line_size", &tdd::Core::cacheLineSize, nullptr},
    {"data_watch_fix", &tdd::Core::dataWatchFix, nullptr},
    {"cache_contexts", &tdd::Core::cacheContexts, nullptr},
    {"trace_version", &tdd::Core::traceVersion, "KorvaTraceVersion"},
    {"korva_core_base", &tdd::Core::korvaCoreBase, nullptr},
};

const core_field korva_tail[] = {
    {"hw_break_controllers", &tdd::Core::hwBreakControllers, nullptr},
    {"hw_watch_controllers", &tdd::Core::hwWatchControllers, nullptr},
    {"global_address_registers", &tdd::Core::globalAddressRegisters, nullptr},
    {"global_data_registers", &tdd::Core::globalDataRegisters, nullptr},
    {"global_accumulators", &tdd::Core::globalAccumulators, nullptr},
    {"fpu_type", &tdd::Core::fpuType, "KorvaFPUType"},
    {"dsp_type", &tdd::Core::dspType, "KorvaDSPType"},
    {"cache_type", &tdd::Core::cacheType, "KorvaCacheType"},
    {"debug_type", &tdd::Core::debugType, "KorvaDebugType"},
    {"txenable0", &tdd::Core::txenable0, nullptr},
    {"korvac_id", &tdd::Core::korvacId, nullptr},
    {"core_id_reg", &tdd::Core::coreIdReg, nullptr},
    {"core_config2", &tdd::Core::coreConfig2, nullptr},
    {"core_config3", &tdd::Core::coreConfig3, nullptr},
};

const core_field mips_head[] = {
    {"dcr", &tdd::Core::dcr, nullptr},
    {"prid", &tdd::Core::prid, nullptr},
};

const core_field mips_tail[] = {
    {"mvp_conf0", &tdd::Core::mvpConf0, nullptr},
    {"num_vcs", &tdd::Core::numVcs, nullptr},
    {"bev_overlay_base", &tdd::Core::bevOverlayBase, nullptr},
    {"bev_overlay_size", &tdd::Core::bevOverlaySize, nullptr},
    {"gcr_config", &tdd::Core::gcrConfig, nullptr},
    {"ibs", &tdd::Core::ibs, nullptr},
    {"dbs", &tdd::Core::dbs, nullptr},
    {"cbtc", &tdd::Core::cbtc, nullptr},
    {"trace_word_length", &tdd::Core::traceWordLength, nullptr},
    {"bev_base_phys", &tdd::Core::bevBasePhys, nullptr},
    {"perfctl_count", &tdd::Core::perfctlCount, nullptr},
    {"watch_count", &tdd::Core::watchCount, nullptr},
    {"srsctl", &tdd::Core::srsctl, nullptr},
    {"vpeconf0", &tdd::Core::vpeconf0, nullptr},
    {"vpeconf1", &tdd::Core::vpeconf1, nullptr},
    {"tcbconfig", &tdd::Core::tcbconfig, nullptr},
};

const std::string core_indent(12, ' ');
const std::string soc_indent(6, ' ');

void print_line(std::ostream& out, const std::string& indent, const char* name,
                const std::string& value) {
    out << indent << name << "=" << value << ",\n";
}

// Fields are printed only where they differ from the defaults a fresh core has.
template <std::size_t N>
void print_fields(std::ostream& out, const tdd::Core& core, const core_field (&fields)[N]) {
    static const tdd::Core defaults;
    for (const core_field& f : fields) {
        const std::uint32_t value = core.*f.field;
        if (value != defaults.*f.field) {
            print_line(out, core_indent, f.name,
                       f.enumeration ? FormatEnum(value, f.enumeration) : FormatHex(value));
        }
    }
}

// Trailing entries at their default are left out; a field with none left is not printed.
template <std::size_t N>
void print_array(std::ostream& out, const char* name, const std::array<std::uint32_t, N>& values) {
    std::size_t used = N;
    while (used > 0 && values[used - 1] == tdd::all_ones) {
        --used;
    }
    if (used == 0) {
        return;
    }
    out << core_indent << name << "=[";
    for (std::size_t i = 0; i < used; ++i) {
        out << (i == 0 ? "" : ", ") << FormatHex(values[i]);
    }
    out << "],\n";
}

void print_core(std::ostream& out, const tdd::Core& core) {
    const std::uint32_t id = core.coreZelId;
    const bool korva = id >= 1 && id <= 6;
    const bool mips = id == tdd::core_kinds::mips || id == tdd::core_kinds::mips64r6;
    out << "        tdd." << (korva ? "KorvaCore" : mips ? "MipsCore" : "Core") << "(\n";
    if (id != 0) {
        print_line(out, core_indent, "core_zel_id", FormatEnum(id, "CoreZelId"));
    }
    if (korva) {
        print_fields(out, core, korva_head);
        print_array(out, "core_code_mem_size", core.coreCodeMemSize);
        print_array(out, "core_data_mem_size", core.coreDataMemSize);
        print_array(out, "thread_type", core.threadType);
        print_fields(out, core, korva_tail);
    } else if (mips) {
        print_fields(out, core, mips_head);
        print_array(out, "config", core.config);
        print_fields(out, core, mips_tail);
    }
    out << "        ),\n";
}

void print_soc(std::ostream& out, const tdd::SoC& soc) {
    static const tdd::SoC defaults;
    out << "    tdd.SoC(\n";
    const struct {
        const char* name;
        std::uint32_t tdd::SoC::*field;
    } fields[] = {
        {"pos_in_chain", &tdd::SoC::posInChain},
        {"ir_length", &tdd::SoC::irLength},
        {"jtag_id", &tdd::SoC::jtagId},
        {"j_zel_attn", &tdd::SoC::jZelAttn},
        {"tap_type", &tdd::SoC::tapType},
        {"j_zel_status", &tdd::SoC::jZelStatus},
        {"j_zel_control", &tdd::SoC::jZelControl},
        {"taps_per_soc", &tdd::SoC::tapsPerSoc},
    };
    for (const auto& f : fields) {
        const std::uint32_t value = soc.*f.field;
        if (value != defaults.*f.field) {
            print_line(out, soc_indent, f.name,
                       f.field == &tdd::SoC::tapType ? FormatEnum(value, "TapType")
                                                     : FormatHex(value));
        }
    }
    if (!soc.cores.empty()) {
        out << "      cores=[\n";
        for (const auto& core : soc.cores) {
            print_core(out, core ? *core : tdd::Core());
        }
        out << "      ],\n";
    }
    out << "    ),\n";
}

} // namespace

std::string FormatHex(std::uint32_t word) {
    return zel::format_text("0x%08x", word);
}

std::string FormatEnum(std::uint32_t value, const std::string& enumeration) {
    const auto table = enumerations().find(enumeration);
    if (table != enumerations().end()) {
        const auto name = table->second.find(value);
        if (name != table->second.end()) {
            return "tdd." + enumeration + "." + name->second;
        }
    }
    return FormatHex(value);
}

std::ostream& PrintTargetDescription(std::ostream& out, const tdd::Board& board) {
    out << "tdd.Board(\n";
    if (board.tapsOnChain != 1) {
        out << "  taps_on_chain=" << FormatHex(board.tapsOnChain) << ",\n";
    }
    if (!board.socs.empty()) {
        out << "  socs=[\n";
        for (const tdd::SoC& soc : board.socs) {
            print_soc(out, soc);
        }
        out << "  ],\n";
    }
    return out << ")\n";
}

VersionRecord::VersionRecord(std::int32_t major_, std::int32_t minor_, std::int32_t revision_,
                             std::int32_t build_, const std::string& name_)
    : major(major_), minor(minor_), revision(revision_), build(build_), name(name_),
      banner(zel::format_text("$ZELVersion: %d.%d.%d.%d %s $", major_, minor_, revision_, build_,
                              name_.c_str())) {}
