#pragma once

// A MIPS32 thread over a model target for the fuzz programs, one of each byte order made once:
// making a thread costs far more than an input's run (its register list is built name by name),
// so every input gives the same thread's comms its own target.

#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/tests/support/mips_entry.h"

#include <boost/make_shared.hpp>

namespace fuzz {

struct mips_model_thread {
    explicit mips_model_thread(bool littleEndian)
        : comms(boost::make_shared<xq_test::model_comms>()),
          thread(STPID::ForCore(STPIDCore(VrellSerialNum("BusBlaster 00044"), 0, 0)), comms,
                 Entry(littleEndian), nullptr, nullptr) {}

    static ProcessorEntry Entry(bool littleEndian) {
        ProcessorEntry entry = xq_test::mips_entry(0x2001, {0x80000000u, 0x80000000u});
        entry.threadWord = littleEndian ? 0 : 1;
        return entry;
    }

    // The thread of the byte order.
    static mips_model_thread& OfOrder(bool littleEndian) {
        static mips_model_thread little(true);
        static mips_model_thread big(false);
        return littleEndian ? little : big;
    }

    boost::shared_ptr<xq_test::model_comms> comms;
    CThreadMIPS32 thread;
};

} // namespace fuzz
