#pragma once

// A MIPS32 core with the MT ASE for the core model's tests: the hardware threads of
// fake_mips_comms plus thread contexts (TCs) whose registers live apart, answered from a table
// and recorded when read or written. mt_core_fixture connects a core over it that reports a
// given number of VPEs and TCs.

#include "cores/mips/model/tests/support/fake_mips_comms.h"

#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace mips_model_testing {

// MT registers by the MIPS register table's numbers.
namespace mt_reg {
constexpr std::uint32_t mvp_control = 104;
constexpr std::uint32_t vpe_control = 105;
constexpr std::uint32_t tc_status = 106;
constexpr std::uint32_t tc_restart = 170;
constexpr std::uint32_t tc_halt = 202;
constexpr std::uint32_t config1 = 120;
constexpr std::uint32_t config2 = 152;
} // namespace mt_reg

// TCBind of a TC: CurTC in bits 28:21, CurVPE in bits 3:0.
constexpr std::uint32_t tc_bind_of(std::uint32_t tc, std::uint32_t vpe) {
    return (tc << 21) | vpe;
}
constexpr std::uint32_t tc_status_a = 1u << 13; // TCStatus.A: the TC is activated

// (thread the access went through, TC, register index, value)
using tc_access = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

class scripted_mt_comms : public fake_mips_comms {
public:
    // (TC, register index) -> value; 0 where nothing was set.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> tc_regs;
    std::vector<tc_access> tc_reads;
    std::vector<tc_access> tc_writes;

    std::uint32_t& tc(std::uint32_t number, std::uint32_t index) {
        return tc_regs[{number, index}];
    }
    // The writes of one register of one TC, in order.
    std::vector<tc_access> tc_writes_of(std::uint32_t number, std::uint32_t index) const {
        std::vector<tc_access> found;
        for (const tc_access& a : tc_writes) {
            if (std::get<1>(a) == number && std::get<2>(a) == index) {
                found.push_back(a);
            }
        }
        return found;
    }

    // `count` TCs from `first`, each giving the whole list (32-bit entries), one after another.
    void read_tc_register_list(std::uint32_t thread, std::uint32_t first,
                               comms::register_list& list, std::uint32_t count) override {
        std::uint32_t* words = list.value_words(0);
        std::size_t at = 0;
        for (std::uint32_t number = first; number < first + count; ++number) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::uint32_t index = list.entry(i).index;
                const std::uint32_t value = tc_regs[{number, index}];
                tc_reads.emplace_back(thread, number, index, value);
                words[at++] = value;
            }
        }
    }
    void write_tc_register_list(std::uint32_t thread, std::uint32_t number,
                                const comms::register_list& list) override {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint32_t index = list.entry(i).index;
            const std::uint32_t value = list.value(i).to_uint32();
            tc_writes.emplace_back(thread, number, index, value);
            tc_regs[{number, index}] = value;
        }
    }
    // The bits of `keep` stay, `value` is ORed in.
    bool read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t number, std::uint32_t index,
                            const integer_variant& value, const integer_variant& keep) override {
        std::uint32_t& r = tc_regs[{number, index}];
        r = (r & keep.to_uint32()) | value.to_uint32();
        tc_writes.emplace_back(thread, number, index, r);
        return true;
    }
};

// A connected MIPS32 core whose Config3 reports the MT ASE and whose MVPConf0 reports `vpes`
// VPEs and `tcs` TCs. TC i starts bound to VPE vpe_of[i] (VPE 0 where not given), activated,
// and is the current TC of that VPE when it is the first TC bound to it; a VPE without TCs
// reports ECR.VPED. MVPControl.EVP is set.
struct mt_core_fixture : core_fixture {
    std::shared_ptr<scripted_mt_comms> mt;

    // `given` replaces the plain scripted comms by a derived one (null: the plain one).
    mt_core_fixture(std::uint32_t vpes, std::uint32_t tcs,
                    const std::vector<std::uint32_t>& vpe_of = {}, bool connect = true,
                    std::shared_ptr<scripted_mt_comms> given = nullptr)
        : core_fixture(tdd::tap_types::mips_ejtag, 0, 1,
                       given ? std::move(given) : std::make_shared<scripted_mt_comms>()),
          mt(std::static_pointer_cast<scripted_mt_comms>(comms)) {
        comms->reg(mips_reg::ejtag_impcode) = 0x60000000u;
        comms->reg(mips_reg::ejtag_dcr) = 1u << 29;
        comms->reg(mips_reg::prid) = 0x00019300u;
        comms->reg(mips_reg::config0) = 0x80000483u;
        comms->reg(mt_reg::config1) = 0x80000000u;
        comms->reg(mt_reg::config2) = 0x80000000u;
        comms->reg(mips_reg::config3) = 1u << 2; // MT
        comms->reg(mips_reg::mvpconf0) = ((vpes - 1) << 10) | (tcs - 1);
        std::vector<bool> has_current(16, false);
        for (std::uint32_t i = 0; i < tcs; ++i) {
            const std::uint32_t vpe = i < vpe_of.size() ? vpe_of[i] : 0;
            mt->tc(i, mips_reg::tcbind) = tc_bind_of(i, vpe);
            mt->tc(i, mt_reg::tc_status) = tc_status_a;
            mt->tc(i, mips_reg::vpeconf0) = 1; // VPA
            if (vpe < 4 && !has_current[vpe]) {
                has_current[vpe] = true;
                comms->reg(mips_reg::tcbind, vpe) = tc_bind_of(i, vpe);
            }
        }
        for (std::uint32_t t = 0; t < 4; ++t) {
            comms->reg(mt_reg::mvp_control, t) = 1; // EVP
            if (t < vpes && !has_current[t]) {
                comms->reg(mips_reg::ejtag_ecr, t) = 1u << 23; // VPED: no TC to run
            }
        }
        if (connect) {
            core->on_connect_target(0);
        }
    }

    execution_mips& execution() { return core->execution(); }
};

} // namespace mips_model_testing
