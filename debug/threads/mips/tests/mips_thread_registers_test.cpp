#include "debug/threads/mips/mips32_thread.h"

#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/models/gdbserver_thread.h"
#include "debug/threads/models/thread_models.h"
#include "targets/mips_config.h"
#include "targets/mips_register_blocks.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

const STPIDCore kStubCore(xq_test::kTestProbe, 0, 1);

// The general block's registers in the order a MIPS32 gdbserver's all-registers reply holds
// them (gdb's numbering for qemu): the GPRs, then sr, lo, hi, bad, cause and pc.
std::vector<xq_test::GdbServerComms::DescribedRegister> StubGeneralReply() {
    std::vector<xq_test::GdbServerComms::DescribedRegister> reply;
    for (std::uint32_t number = 0; number < 32; ++number) {
        reply.push_back({number, "int", 32});
    }
    for (std::uint32_t number : {84u, 65u, 64u, 80u, 85u, 66u}) {
        reply.push_back({number, "int", 32});
    }
    return reply;
}

// EPC has a slot of the general block, but the gdbserver describes no such register: its slot
// reads as the fill bytes and is never written.
constexpr std::uint32_t kStubUndescribed = 86;
constexpr std::uint32_t kStubFillWord = 0xCDCDCDCDu;

// A value of its own for every register, so that a slot filled from another register shows.
std::uint32_t StubValueOf(std::uint32_t number) {
    return 0x5A000000u + number * 0x10101u;
}

// The thread announces what it learns (its ABI, say) through the comms; nobody listens here.
CommsNotifier StubNotifier() {
    return [](const STPID&, APPNOTIFY, const CNotifyParmeter&) { return NOTIFICATION_STATUS{0}; };
}

// A MIPS32 process of a gdbserver (a child of the gdbserver thread) over the tests' gdbserver
// comms, the reply in the byte order the thread was told.
struct stub_process {
    explicit stub_process(bool bigEndian, std::uint32_t config1 = 0x80000000u) {
        comms->replyBigEndian = bigEndian;
        comms->DescribeRegisters(StubGeneralReply());
        for (const auto& described : StubGeneralReply()) {
            if (described.number != 0) {
                comms->SetRegisterValue(described.number,
                                        integer_variant(StubValueOf(described.number)));
            }
        }
        // The gdbserver thread is one of the small models.
        thread_models::RegisterSmallModels();
        target = std::make_unique<CGenericTarget>(
            kStubCore, xq_test::MipsCore({0}, CThreadGdbServer::kProcessorType), comms, &shared,
            logger);
        server = target->GetThread(0);
        STPID id = server->id();
        id.softwareThread = 1;
        id.kind = 0;
        ProcessorEntry entry = server->description();
        entry.processorType = 0x2000;
        entry.threadWord = bigEndian ? 1 : 0;
        entry.cpuInfo = boost::make_shared<targets::mips::config>(
            0x00019300, 0, 0xFFFFFFFFu, std::vector<std::uint32_t>{0x80000000u, config1});
        thread = std::make_unique<CThreadMIPS32>(id, comms, entry, target.get(), server);
    }

    xq_test::recording_logger logger;
    boost::shared_ptr<xq_test::GdbServerComms> comms =
        boost::make_shared<xq_test::GdbServerComms>(logger, StubNotifier());
    FileServerSettings shared;
    std::unique_ptr<CGenericTarget> target;
    CGenericThread* server = nullptr;
    std::unique_ptr<CThreadMIPS32> thread;
};

TEST(MipsThreadStubBlocks, BehindAGdbServerARegisterExistsWhenTheServerDescribesIt) {
    constexpr std::uint32_t kConfig1Fpu = 0x80000001u;
    // (register, valid without an FPU, valid with one): described registers count; of the
    // others only the FPU's views, and only on a core with an FPU.
    struct Row {
        std::uint32_t number;
        bool plain;
        bool withFpu;
    };
    const Row rows[] = {
        {0, true, true},
        {31, true, true},
        {64, true, true},
        {mips_thread::kPC, true, true},
        {84, true, true},
        {kStubUndescribed, false, false},
        {32, false, true},
        {40, false, true},
        {63, false, true},
        {335, false, true},
        {367, false, true},
        {398, false, true},
        {334, false, false},
        {399, false, false},
        {mips_thread::kFir, false, false},
        {0xFFFF, false, false},
    };
    for (const std::uint32_t config1 : {0x80000000u, kConfig1Fpu}) {
        stub_process process(true, config1);
        for (const Row& row : rows) {
            EXPECT_EQ(process.thread->IsValidRegisterIndex(row.number),
                      config1 == kConfig1Fpu ? row.withFpu : row.plain)
                << "register " << row.number << (config1 == kConfig1Fpu ? " with" : " without")
                << " an FPU";
        }
    }
}

TEST(MipsThreadStubBlocks, TheGeneralBlockMovesThroughTheGdbServersReply) {
    for (const bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        stub_process process(bigEndian);
        CThreadMIPS32& thread = *process.thread;
        const std::vector<targets::mips::block_slot> slots =
            targets::mips::block_slots(mips_thread::kCategoryGeneral, 4, false);
        const std::uint32_t size = targets::mips::block_size(slots);
        ASSERT_EQ(size, thread.GetRegisterBlockSize(mips_thread::kCategoryGeneral, false));

        // A buffer short of the block is refused and left as it was.
        std::vector<std::uint8_t> block(size + 4, 0x77);
        EXPECT_FALSE(
            thread.ReadRegisterBlock(CGenericThread::kMainContext, block.data(), size - 1));
        EXPECT_EQ(block, std::vector<std::uint8_t>(size + 4, 0x77));
        EXPECT_FALSE(
            thread.WriteRegisterBlock(CGenericThread::kMainContext, block.data(), size - 1));
        EXPECT_EQ(process.comms->blockWrites, 0u);

        // The whole block: each slot, in host order, from the gdbserver's register of its
        // number, and nothing past the block.
        ASSERT_TRUE(thread.ReadRegisterBlock(CGenericThread::kMainContext, block.data(), size));
        std::uint32_t offset = 0;
        for (const targets::mips::block_slot& slot : slots) {
            std::uint32_t value = 0;
            std::memcpy(&value, block.data() + offset, 4);
            EXPECT_EQ(value, slot.number == 0                  ? 0u
                             : slot.number == kStubUndescribed ? kStubFillWord
                                                               : StubValueOf(slot.number))
                << "slot of register " << slot.number;
            offset += slot.size;
        }
        EXPECT_EQ(block[size], 0x77);

        // Changed slots written back land in the gdbserver's registers; the others keep theirs.
        const std::uint32_t changed[] = {5, 31, mips_thread::kPC, kStubUndescribed};
        offset = 0;
        for (const targets::mips::block_slot& slot : slots) {
            for (std::uint32_t number : changed) {
                if (slot.number == number) {
                    const std::uint32_t value = 0xC0DE0000u + number;
                    std::memcpy(block.data() + offset, &value, 4);
                }
            }
            offset += slot.size;
        }
        ASSERT_TRUE(thread.WriteRegisterBlock(CGenericThread::kMainContext, block.data(), size));
        EXPECT_FALSE(process.comms->RegisterValue(kStubUndescribed).valid());
        EXPECT_GE(process.comms->blockWrites, 1u);
        for (const targets::mips::block_slot& slot : slots) {
            if (slot.number == 0 || slot.number == kStubUndescribed) {
                continue;
            }
            const bool isChanged =
                slot.number == 5 || slot.number == 31 || slot.number == mips_thread::kPC;
            EXPECT_EQ(process.comms->RegisterValue(slot.number).to_uint64(),
                      isChanged ? 0xC0DE0000u + slot.number : StubValueOf(slot.number))
                << "register " << slot.number;
        }
    }
}

TEST(MipsThreadStubBlocks, RegistersByNameComeFromTheBlock) {
    stub_process process(true);
    CThreadMIPS32& thread = *process.thread;
    process.comms->blockReads = 0;
    process.comms->readByNumber.clear();
    for (const auto& [name, number] :
         std::vector<std::pair<const char*, std::uint32_t>>{{"r4", 4}, {"r29", 29}, {"$pc", 66}}) {
        integer_variant value;
        ASSERT_TRUE(thread.ReadRegisterInFrame(thread.LookupRegisterByName(name), value, false, -1))
            << name;
        EXPECT_EQ(value.to_uint64(), StubValueOf(number)) << name;
    }
    EXPECT_GE(process.comms->blockReads, 1u);
}

} // namespace
