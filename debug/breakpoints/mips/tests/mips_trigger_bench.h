/*
 * Builds one simulated core from a register profile and hands out triggers over it. Construction
 * runs from the profile to a config, from there to a 32- or 64-bit thread, and last to the
 * accessors, which work on the register layer chosen for the bench. A test takes triggers from the
 * bench, drives them, and checks comparator registers on the model and action registers through
 * the comms. The set-up's own writes are flushed and dropped from the log, so what a test counts
 * there is its own traffic.
 */
#pragma once

// What the tests of the MIPS triggers share: a MIPS thread over the model comms (which holds the
// core's action registers) and the two breakpoint accessors of its core over the debug-register
// stand-in (which holds the comparators), the accessors directly on the stand-in or behind a
// register cache as a thread has them.

#include "debug/breakpoints/mips/breakpoint_accessors.h"
#include "debug/breakpoints/mips/mips_trigger_impl.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/mips/tests/support/mips_block_comms.h"
#include "targets/mips_config.h"
#include "testing/drseg_model/drseg_model.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <vector>

namespace mips_trigger_test {

using namespace mips_triggers;

// The thread of each bench gets this same id, so two benches in one test differ by their objects
// and not by thread id.
inline STPID ModelThreadId() {
    return STPID::ForCore(STPIDCore(VrellSerialNum("ZA-zez 00077"), 0, 0));
}

// How the core keeps its trace actions.
enum class scheme { trace_bpc, iflowtrace, pairs };

// The thread, the stand-in and the accessors of one core.
struct bench {
    explicit bench(xq_testing::drseg_profile wanted, scheme actions = scheme::trace_bpc,
                   bool cached = false)
        : profile(std::move(wanted)), model(std::make_shared<xq_testing::drseg_model>(profile)),
          comms(boost::make_shared<xq_test::mips_block_comms>()) {
        // The config words are copied out because a scheme is chosen by what the core's
        // configuration says, not by a parameter of the thread: iflowtrace by a bit in word 3,
        // pairs by another processor id, trace_bpc by leaving both as the profile gives them.
        const auto base = xq_testing::make_profile_config(profile);
        std::vector<std::uint32_t> words;
        for (std::uint32_t n = 0; n < 4; ++n) {
            words.push_back(base->config_register(n));
        }
        if (actions == scheme::iflowtrace) {
            words[3] |= 1u << 8;
        }
        const std::uint32_t prid = actions == scheme::pairs ? 0x0000B000u : base->prid();
        config = boost::make_shared<targets::mips::config>(prid, 0, base->dcr(), words);
        config->ibs = base->ibs;
        config->dbs = base->dbs;
        config->cbtc = base->cbtc;
        ProcessorEntry entry;
        entry.cpuInfo = config;
        // The thread's width must follow the same flag as wide(), since trigger() picks its
        // register type by it.
        if (profile.sixty_four) {
            entry.processorType = CGenericThread::kMips64;
            thread =
                std::make_unique<CThreadMIPS64>(ModelThreadId(), comms, entry, nullptr, nullptr);
        } else {
            entry.processorType = CGenericThread::kMips32;
            thread =
                std::make_unique<CThreadMIPS32>(ModelThreadId(), comms, entry, nullptr, nullptr);
        }
        registers = cached ? drseg::make_cached_register_accessor(model) : model;
        code = drseg::make_code_breakpoint_accessor(*registers, *config);
        data = drseg::make_data_breakpoint_accessor(*registers, *config);
        // The flush comes before the clearing: with a cache, set-up writes still held back would
        // otherwise be logged later, among the test's own.
        registers->flush();
        model->clear_log();
    }

    bool wide() const { return profile.sixty_four; }

    std::shared_ptr<MipsTrigger> trigger(bool isData, std::int32_t index) {
        drseg::breakpoint_accessor& accessor = isData ? *data : *code;
        if (wide()) {
            return isData ? make_data_trigger<std::uint64_t>(*thread, accessor, index)
                          : make_code_trigger<std::uint64_t>(*thread, accessor, index);
        }
        return isData ? make_data_trigger<std::uint32_t>(*thread, accessor, index)
                      : make_code_trigger<std::uint32_t>(*thread, accessor, index);
    }

    // The nine register images of a trigger.
    static std::vector<std::uint64_t> images(MipsTrigger& trigger) {
        // Narrow images are widened to 64 bits so that tests compare both widths alike. A trigger
        // of neither type makes the reference cast throw std::bad_cast.
        std::vector<std::uint64_t> all;
        for (std::size_t n = 0; n < kImageCount; ++n) {
            if (auto* narrow = dynamic_cast<MipsTriggerImpl<std::uint32_t>*>(&trigger)) {
                all.push_back(narrow->image(static_cast<image_index>(n)));
            } else {
                all.push_back(dynamic_cast<MipsTriggerImpl<std::uint64_t>&>(trigger).image(
                    static_cast<image_index>(n)));
            }
        }
        return all;
    }

    // A register missing from the comms answers 0, the same as one holding 0.
    std::uint64_t action(std::uint32_t id) const {
        const auto found = comms->registers.find(id);
        return found == comms->registers.end() ? 0 : found->second.to_uint64();
    }

    // Must stay declared before model: members are initialized in declaration order, and the model
    // is built from this member after the constructor's argument has been moved from.
    xq_testing::drseg_profile profile;
    std::shared_ptr<xq_testing::drseg_model> model;
    boost::shared_ptr<xq_test::mips_block_comms> comms;
    boost::shared_ptr<targets::mips::config> config;
    std::unique_ptr<CThreadMIPS> thread;
    std::shared_ptr<drseg::register_accessor> registers;
    std::shared_ptr<drseg::breakpoint_accessor_impl> code;
    std::shared_ptr<drseg::breakpoint_accessor_impl> data;
};

inline xq_testing::drseg_profile Profile(bool wide, bool complex = true) {
    xq_testing::drseg_profile profile =
        complex ? xq_testing::full_complex_profile(4, 4) : xq_testing::no_complex_profile(4, 4);
    profile.sixty_four = wide;
    profile.width = wide ? 8 : 4;
    return profile;
}

} // namespace mips_trigger_test
