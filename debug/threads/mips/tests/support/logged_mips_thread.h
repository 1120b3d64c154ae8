#pragma once

// A MIPS thread of the tests whose messages go to a logger of its own that keeps every line, once
// the thread is built (during construction there is no target, so nothing is logged).

#include "scripting/xqtiny/tests/support/recording_logger.h"

namespace xq_test {

template <typename Thread>
class logged_mips_thread : public Thread {
public:
    using Thread::Thread;
    zel::logger* MessageLogger() override { return &log; }

    xqtiny_test::RecordingLogger log;
};

} // namespace xq_test
