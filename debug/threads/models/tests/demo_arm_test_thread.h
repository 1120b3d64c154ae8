#pragma once

// A fixture of the tests of ARM threads: the ARM7 thread that the thread factory makes for the
// core of a demonstration probe whose serial text asks for an ARM core, on demonstration comms
// that the tests of a suite share, its target reset before each test.

#include "debug/comms/demo_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/models/arm_thread.h"
#include "debug/threads/models/thread_models.h"
#include "debug/threads/thread_factory.h"
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>

namespace xq_test {

class DemoArmThreadTest : public ::testing::Test {
protected:
    static constexpr const char* kArmSerial = "arm7 board";

    static void SetUpTestSuite() {
        thread_models::RegisterSmallModels();
        comms = boost::make_shared<CDemoProcComms>(logger, CommsNotifier());
    }
    static void TearDownTestSuite() { comms.reset(); }

    void SetUp() override {
        ProcessorEntry processor;
        processor.processorType = DemoProcessorType(kArmSerial);
        processor.socIndex = 0;
        processor.coreIndex = 0;
        processor.cpuInfo = boost::make_shared<configured_cpu>();
        created = CreateThread(id, comms, processor, nullptr, logger, nullptr);
        thread = dynamic_cast<CThreadARM7*>(created.get());
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(comms->SelectTarget(id));
        ASSERT_TRUE(comms->Reset(id, 1));
        comms->DeselectTarget();
    }

    inline static zel::null_progress logger;
    inline static boost::shared_ptr<CDemoProcComms> comms;
    const STPID id =
        STPID::ForThread(STPIDCore(VrellSerialNum(VrellSerialNum::Demo, kArmSerial), 0, 0), 0);
    std::unique_ptr<CGenericThread> created;
    CThreadARM7* thread = nullptr;
};

} // namespace xq_test
