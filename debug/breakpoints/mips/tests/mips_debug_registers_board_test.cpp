// The MIPS thread's debug-register cache and its data breakpoint accessor on a core of the
// simulated board served by XQ-sim: what the thread writes reaches the core only at a flush, and
// what a read-modify-write probes is the core's own answer. A protocol client of XQ-sim's own
// reads and sets the comparators beside the thread.

#include "debug/breakpoints/mips/breakpoint_accessors.h"

#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/tests/support/board_thread_session.h"
#include "protocol/client/client_interface.h"
#include "targets/mips_config.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace drseg;

constexpr std::uint32_t kO32Abi = 6;
constexpr IDXMIPS kDba1 = bp_register::ejtag_dba0 + 1;
constexpr IDXMIPS kDbm1 = bp_register::ejtag_dbm0 + 1;
constexpr IDXMIPS kDbc0 = bp_register::ejtag_dbc0;
constexpr IDXMIPS kDbc1 = bp_register::ejtag_dbc0 + 1;
constexpr IDXMIPS kDbv1 = bp_register::ejtag_dbv0 + 1;

integer_variant U32(std::uint64_t value) {
    return integer_variant::from_bytes(value, 4, false);
}

TEST(MipsDebugRegistersBoard, TheThreadsWritesReachTheCoreAtAFlushAndProbesAskTheCore) {
    if (!xq_sim_probe::available()) {
        GTEST_FAIL() << "XQ-sim or the MIPS board is not built here";
    }
    xq_sim_probe::served_probe server({"--tap", "mips32,halted", "--elf", "none"},
                                      "debug registers");
    std::unique_ptr<Nail::Interface> client(Nail::CreateInterface());
    std::unique_ptr<Nail::IDevice> board =
        client->ConnectDevice(nullptr, server.identifier(), server.options());
    ASSERT_NE(board, nullptr);
    board->AutoDetect({});
    const Nail::TargetSelector core(0, 0);
    board->Suspend({core});
    auto onBoard = [&](const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint64_t> values;
        for (const integer_variant& v : board->ReadRegistersByIndex(core, ids, kO32Abi)) {
            values.push_back(v.to_uint64());
        }
        return values;
    };
    // The control bits the core keeps, as the client finds them.
    board->WriteRegistersByIndex(core, {kDbc1}, {U32(0xFFFFFFFF)}, kO32Abi);
    const std::uint64_t controlBits = onBoard({kDbc1}).at(0);
    board->WriteRegistersByIndex(core, {kDbc0, kDbc1}, {U32(0x5), U32(0)}, kO32Abi);
    ASSERT_NE(controlBits, 0u);
    ASSERT_NE(controlBits, 0xFFFFFFFFu);

    {
        xq_test::board_thread_session session(server);
        auto held = session.facade.threadView.LockThread(session.id).Acquire();
        auto* thread = dynamic_cast<CThreadMIPS*>(&*held);
        ASSERT_NE(thread, nullptr);
        auto* cache = dynamic_cast<drseg_register_cache*>(&thread->DebugRegisters());
        ASSERT_NE(cache, nullptr);
        ASSERT_NE(dynamic_cast<drseg_by_register*>(&cache->underlying()), nullptr);

        // The thread's set-up, run as it connected, took the core's comparators over and
        // disabled them.
        EXPECT_TRUE(thread->HardwareBreakpointsSetUp());
        EXPECT_EQ(onBoard({kDbc0}), std::vector<std::uint64_t>{0});
        board->WriteRegistersByIndex(core, {kDbc0}, {U32(0x5)}, kO32Abi);
        cache->invalidate_all();

        // The factory's disabling reaches the core at the flush.
        const auto data = make_data_breakpoint_accessor(*cache, thread->Configuration());
        ASSERT_EQ(data->count(), 2);
        EXPECT_EQ(onBoard({kDbc0}), std::vector<std::uint64_t>{0x5});
        data->flush();
        EXPECT_EQ(onBoard({kDbc0}), std::vector<std::uint64_t>{0});

        bp_register_image image;
        image.address = U32(0x80001230);
        image.mask = U32(0xF);
        image.asid = U32(0);
        image.control = U32(0x3005);
        image.value = U32(0xCAFE);
        data->write_breakpoint(1, image);
        EXPECT_EQ(onBoard({kDba1, kDbc1}), (std::vector<std::uint64_t>{0, 0}));
        data->flush();
        EXPECT_EQ(onBoard({kDba1, kDbm1, kDbc1, kDbv1}),
                  (std::vector<std::uint64_t>{0x80001230, 0xF, 0x3005 & controlBits, 0xCAFE}));

        // A probe with restore: the bits the core keeps, and the core as it was.
        std::vector<integer_variant> old;
        const std::vector<integer_variant> flipped = cache->modify_registers(
            {kDbc0, kDbc1}, U32(0xFFFFFFFF), U32(0xFFFFFFFF), &old, true, "^");
        ASSERT_EQ(old.size(), 2u);
        ASSERT_EQ(flipped.size(), 2u);
        EXPECT_EQ(old[1].to_uint64(), 0x3005 & controlBits);
        EXPECT_EQ(flipped[0].to_uint64() ^ old[0].to_uint64(), controlBits);
        EXPECT_EQ(flipped[1].to_uint64() ^ old[1].to_uint64(), controlBits);
        EXPECT_EQ(onBoard({kDbc0, kDbc1}), (std::vector<std::uint64_t>{0, 0x3005 & controlBits}));

        // Without restore the cache knows what the core left, and a later flush keeps it.
        const std::vector<integer_variant> set =
            cache->modify_registers({kDba1}, U32(0x4), U32(0xF), nullptr, false, "=");
        EXPECT_EQ(set.at(0).to_uint64(), 0x80001234u);
        EXPECT_EQ(cache->read_register(kDba1).to_uint64(), 0x80001234u);
        data->flush();
        EXPECT_EQ(onBoard({kDba1}), std::vector<std::uint64_t>{0x80001234});

        // A change on the core is seen once the cache forgets the register.
        board->WriteRegistersByIndex(core, {kDbv1}, {U32(0xBEEF)}, kO32Abi);
        EXPECT_EQ(cache->read_register(kDbv1).to_uint64(), 0xCAFEu);
        cache->invalidate(kDbv1);
        EXPECT_EQ(cache->read_register(kDbv1).to_uint64(), 0xBEEFu);

        // Reads by id go past the cache to the core.
        board->WriteRegistersByIndex(core, {kDbv1}, {U32(0x2222)}, kO32Abi);
        EXPECT_EQ(thread->ReadRegisterById(kDbv1).to_uint64(), 0x2222u);
        EXPECT_EQ(cache->read_register(kDbv1).to_uint64(), 0xBEEFu);

        // The thread's own writes past the cache make it forget the registers: a later write of
        // the value it knew is sent again.
        thread->WriteRegisterById(kDbv1, U32(0x1111));
        EXPECT_EQ(cache->cached().count(kDbv1), 0u);
        EXPECT_EQ(onBoard({kDbv1}), std::vector<std::uint64_t>{0x1111});
        EXPECT_EQ(cache->read_register(kDbv1).to_uint64(), 0x1111u);
        cache->read_register(kDbm1);
        RegisterSpecification mask;
        mask.number = kDbm1;
        const bool written = thread->WriteRegistersByIndex(mask, U32(0xFF));
        EXPECT_EQ(cache->cached().count(kDbm1), 0u);
        EXPECT_EQ(onBoard({kDbm1}), std::vector<std::uint64_t>{written ? 0xFFu : 0xFu});
        image.address = U32(0x80001234);
        data->write_breakpoint(1, image);
        data->flush();
        EXPECT_EQ(onBoard({kDbm1, kDbv1}), (std::vector<std::uint64_t>{0xF, 0xCAFE}));
    }
}

} // namespace
