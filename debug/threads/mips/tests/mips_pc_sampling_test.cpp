// PC sampling of a MIPS thread over a model comms whose memory holds the EJTAG debug control
// register: starting switches sampling on in the register (read back from the model's memory),
// a register that cannot be read is left unwritten, stopping leaves it alone, a core whose debug
// control value is not known gets its enable register written instead, and a core without PC
// sampling refuses; the comms always get the request as it was made.

#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mips32_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kDcr = 0xFF300000;
// A debug control value with PC sampling (bit 9), its rate, data sampling and an interrupt
// bit set.
constexpr std::uint32_t kDcrWithSampling = 0x4003C2A0;
constexpr std::uint32_t kStarted = 0x4003C220;

struct sampling_core {
    // A big-endian core; dcr: the debug control value its description knows (all ones:
    // unknown); prid decides the core-table fallback.
    explicit sampling_core(std::uint32_t dcr, std::uint32_t prid = 0x00019300) {
        comms->strictMemory = true;
        ProcessorEntry entry;
        entry.processorType = 0x2000;
        entry.threadWord = 1;
        entry.cpuInfo = boost::make_shared<targets::mips::config>(
            prid, 0, dcr, std::vector<std::uint32_t>{0x80008000u, 0x80000000u});
        thread = std::make_unique<CThreadMIPS32>(
            STPID::ForCore(STPIDCore(VrellSerialNum("BusBlaster 00044"), 0, 0)), comms, entry,
            nullptr, nullptr);
        thread->GetMemoryMap(0)->AllowAll();
    }
    void StoreDcr(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            comms->memory[kDcr + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    }
    std::uint32_t Dcr() const {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | comms->memory.at(kDcr + i);
        }
        return value;
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    std::unique_ptr<CThreadMIPS32> thread;
};

TEST(MipsPcSampling, StartingSwitchesSamplingOnInTheDebugControlRegister) {
    sampling_core core(kDcrWithSampling);
    core.StoreDcr(kDcrWithSampling);
    EXPECT_TRUE(core.thread->SamplePC(0, 5, 1, 20));
    EXPECT_EQ(core.Dcr(), kStarted);
    // Both as memory of type 1, the debug registers: type 0 is plain memory at that address.
    EXPECT_EQ(core.comms->CallsOf("ReadDataBuffer"),
              std::vector<std::string>{"ReadDataBuffer 1 4281335808 4 4"});
    EXPECT_EQ(core.comms->CallsOf("WriteDataBuffer"),
              std::vector<std::string>{"WriteDataBuffer 1 4281335808 4 4"});
    EXPECT_EQ(core.comms->CallsOf("ConfigureSampling"),
              std::vector<std::string>{"ConfigureSampling 5 1 20"});
    // The comms' answer is the thread's.
    core.comms->Fail("ConfigureSampling");
    EXPECT_FALSE(core.thread->SamplePC(0, 5, 1, 20));
}

TEST(MipsPcSampling, ARegisterThatCannotBeReadIsNotWritten) {
    sampling_core core(kDcrWithSampling);
    // Nothing at the register: the strict model's read fails.
    EXPECT_TRUE(core.thread->SamplePC(0, 5, 1, 20));
    EXPECT_FALSE(core.comms->CallsOf("ReadDataBuffer").empty());
    EXPECT_TRUE(core.comms->CallsOf("WriteDataBuffer").empty());
    EXPECT_EQ(core.comms->memory.count(kDcr), 0u);
    EXPECT_EQ(core.comms->CallsOf("ConfigureSampling"),
              std::vector<std::string>{"ConfigureSampling 5 1 20"});
    // A refused read the same.
    core.StoreDcr(kDcrWithSampling);
    core.comms->Fail("ReadDataBuffer");
    EXPECT_TRUE(core.thread->SamplePC(0, 7, 1, 20));
    EXPECT_TRUE(core.comms->CallsOf("WriteDataBuffer").empty());
    EXPECT_EQ(core.Dcr(), kDcrWithSampling);
}

TEST(MipsPcSampling, StoppingLeavesTheRegisterAlone) {
    sampling_core core(kDcrWithSampling);
    core.StoreDcr(kDcrWithSampling);
    EXPECT_TRUE(core.thread->SamplePC(0, 0, 1, 20));
    EXPECT_TRUE(core.comms->CallsOf("ReadDataBuffer").empty());
    EXPECT_TRUE(core.comms->CallsOf("WriteDataBuffer").empty());
    EXPECT_EQ(core.Dcr(), kDcrWithSampling);
    EXPECT_EQ(core.comms->CallsOf("ConfigureSampling"),
              std::vector<std::string>{"ConfigureSampling 0 1 20"});
}

TEST(MipsPcSampling, AnUnknownDebugControlValueWritesTheEnableRegister) {
    // Company 1, processor 0xB0: the core table says it samples.
    sampling_core core(0xFFFFFFFFu, 0x0001B000);
    ASSERT_TRUE(core.thread->Configuration().pc_sampling());
    EXPECT_TRUE(core.thread->SamplePC(0, 5, 1, 20));
    EXPECT_TRUE(core.comms->CallsOf("ReadDataBuffer").empty());
    EXPECT_TRUE(core.comms->CallsOf("WriteDataBuffer").empty());
    ASSERT_EQ(core.comms->registers.count(1068), 1u);
    EXPECT_EQ(core.comms->registers.at(1068).to_uint64(), 1u);
    EXPECT_EQ(core.comms->CallsOf("ConfigureSampling"),
              std::vector<std::string>{"ConfigureSampling 5 1 20"});
}

TEST(MipsPcSampling, ACoreWithoutSamplingRefuses) {
    for (std::uint32_t dcr : {0xFFFFFFFFu, kDcrWithSampling & ~(1u << 9)}) {
        sampling_core core(dcr);
        try {
            core.thread->SamplePC(0, 5, 1, 20);
            ADD_FAILURE() << "no refusal";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "PC sampling is not implemented on this processor");
        }
        EXPECT_TRUE(core.comms->CallsOf("ConfigureSampling").empty());
    }
}

} // namespace
