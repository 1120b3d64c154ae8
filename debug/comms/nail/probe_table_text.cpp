#include "debug/comms/nail/probe_table_text.h"

#include <memory>
#include <sstream>

namespace {

std::shared_ptr<tdd::Core> CoreOfRecord(const xq::core_table& record) {
    auto core = std::make_shared<tdd::Core>();
    core->coreZelId = record.core_zel_id;
    if (const auto* mips = dynamic_cast<const xq::mips_core_table*>(&record)) {
        core->dcr = mips->dcr;
        core->prid = mips->prid;
        core->config = mips->config;
        core->mvpConf0 = mips->mvp_conf0;
        core->numVcs = mips->num_vcs;
        core->bevOverlayBase = mips->bev_overlay_base;
        core->bevOverlaySize = mips->bev_overlay_size;
        core->gcrConfig = mips->gcr_config;
        core->ibs = mips->ibs;
        core->dbs = mips->dbs;
        core->cbtc = mips->cbtc;
        core->traceWordLength = mips->trace_word_length;
        core->bevBasePhys = mips->bev_base_phys;
        core->perfctlCount = mips->perfctl_count;
        core->watchCount = mips->watch_count;
        core->srsctl = mips->srsctl;
        core->vpeconf0 = mips->vpeconf0;
        core->vpeconf1 = mips->vpeconf1;
        core->tcbconfig = mips->tcbconfig;
    } else if (const auto* korva = dynamic_cast<const xq::korva_core_table*>(&record)) {
        core->debugRev = korva->debug_rev;
        core->jZel = korva->j_zel;
        core->jZelF = korva->j_zel_f;
        core->jZelM = korva->j_zel_m;
        core->extraShifts = korva->extra_shifts;
        core->extraPollOnRead = korva->extra_poll_on_read;
        core->resetMaster = korva->reset_master;
        core->debugMaster = korva->debug_master;
        core->coreregInterlock = korva->corereg_interlock;
        core->coreregArbitrate = korva->corereg_arbitrate;
        core->icacheSize = korva->icache_size;
        core->dcacheSize = korva->dcache_size;
        core->cacheWays = korva->cache_ways;
        core->cacheLineSize = korva->cache_line_size;
        core->dataWatchFix = korva->data_watch_fix;
        core->cacheContexts = korva->cache_contexts;
        core->traceVersion = korva->trace_version;
        core->korvaCoreBase = korva->korva_core_base;
        core->coreCodeMemSize = korva->core_code_mem_size;
        core->coreDataMemSize = korva->core_data_mem_size;
        core->threadType = korva->thread_type;
        core->hwBreakControllers = korva->hw_break_controllers;
        core->hwWatchControllers = korva->hw_watch_controllers;
        core->globalAddressRegisters = korva->global_address_registers;
        core->globalDataRegisters = korva->global_data_registers;
        core->globalAccumulators = korva->global_accumulators;
        core->fpuType = korva->fpu_type;
        core->dspType = korva->dsp_type;
        core->cacheType = korva->cache_type;
        core->debugType = korva->debug_type;
        core->txenable0 = korva->txenable0;
        core->korvacId = korva->korvac_id;
        core->coreIdReg = korva->core_id_reg;
        core->coreConfig2 = korva->core_config2;
        core->coreConfig3 = korva->core_config3;
    }
    return core;
}

} // namespace

tdd::Board TargetDescriptionOfTable(const bsp::LegacyBoardTable& table) {
    tdd::Board board;
    board.tapsOnChain = table.board.taps_on_chain;
    for (const bsp::LegacySoC& entry : table.socs) {
        tdd::SoC soc;
        soc.posInChain = entry.soc.pos_in_chain;
        soc.irLength = entry.soc.ir_length;
        soc.jtagId = entry.soc.jtag_id;
        soc.jZelAttn = entry.soc.j_zel_attn;
        soc.tapType = entry.soc.tap_type;
        soc.unprinted = entry.soc.num_of_cores;
        soc.jZelStatus = entry.soc.j_zel_status;
        soc.jZelControl = entry.soc.j_zel_control;
        soc.tapsPerSoc = entry.soc.taps_per_soc;
        for (const auto& record : entry.cores) {
            if (record) {
                soc.cores.push_back(CoreOfRecord(*record));
            }
        }
        board.socs.push_back(soc);
    }
    return board;
}

std::string ProbeTableText(const bsp::LegacyBoardTable& table) {
    std::ostringstream text;
    PrintTargetDescription(text, TargetDescriptionOfTable(table));
    return text.str();
}
