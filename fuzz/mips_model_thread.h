#pragma once

// A MIPS32 thread over a model target for the fuzz programs, one of each byte order made once:
// making a thread costs far more than an input's run (its register list is built name by name),
// so every input gives the same thread's comms its own target.

#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/tests/support/mips_entry.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace fuzz {

struct mips_model_thread {
    // Config0 and Config1 of a plain MIPS32 core.
    explicit mips_model_thread(bool littleEndian,
                               std::vector<std::uint32_t> configs = {0x80000000u, 0x80000000u})
        : comms(boost::make_shared<xq_test::model_comms>()),
          thread(STPID::ForCore(STPIDCore(VrellSerialNum("BusBlaster 00044"), 0, 0)), comms,
                 Entry(littleEndian, std::move(configs)), nullptr, nullptr) {}

    static ProcessorEntry Entry(bool littleEndian, std::vector<std::uint32_t> configs) {
        ProcessorEntry entry = xq_test::mips_entry(0x2001, std::move(configs));
        entry.threadWord = littleEndian ? 0 : 1;
        return entry;
    }

    // The thread of the byte order.
    static mips_model_thread& OfOrder(bool littleEndian) {
        static mips_model_thread little(true);
        static mips_model_thread big(false);
        return littleEndian ? little : big;
    }

    // A nanoMIPS core (the I7200's Config0 to Config5), reporting the nanoMIPS subset or not.
    static mips_model_thread& NanoMips(bool littleEndian, bool subset) {
        auto make = [](bool little, bool subsetBit) {
            return std::make_unique<mips_model_thread>(
                little, std::vector<std::uint32_t>{little ? 0x80040882u : 0x80048882u, 0x9EA35192u,
                                                   0x80000000u, 0xA60D7E2Du, 0xC0FC0000u,
                                                   0x00000030u | (subsetBit ? 1u << 21 : 0u)});
        };
        static const std::unique_ptr<mips_model_thread> threads[4] = {
            make(false, false), make(false, true), make(true, false), make(true, true)};
        return *threads[(littleEndian ? 2 : 0) + (subset ? 1 : 0)];
    }

    boost::shared_ptr<xq_test::model_comms> comms;
    CThreadMIPS32 thread;
};

} // namespace fuzz
