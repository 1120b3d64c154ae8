// Code accesses through the thread view: a Korva core that runs Vantle code in one region shows
// the units the comms' memory holds as core words, and a write of core words becomes the units
// the hardware keeps; a thread without such code leaves the bytes as they are.

#include "debug/facade/tests/view_operations_fixture.h"

#include "debug/threads/korva/korva_qlv1_thread.h"
#include "debug/threads/thread_factory.h"
#include "testing/korva_codec_stand_in/korva_codec_stand_in.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t kRegion = 0x80000;

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(4 * words.size());
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// A QLV1 core with Vantle code in [kRegion, kRegion + 0x100) and the table codec.
class vantle_korva : public CThreadQLV1 {
public:
    vantle_korva(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                 CGenericTarget* target, CGenericThread* parent)
        : CThreadQLV1(id, comms, processor, target, parent) {
        SetCodec(std::make_shared<korva_codec_stand_in::TableCodec>());
    }
    bool HasVantle() override { return true; }
    bool IsVantleCodeAddress(const TargetAddress& address) override {
        return address.value >= kRegion && address.value < kRegion + 0x100;
    }
};

class thread_view_code_access_test : public fops_test::view_fixture {
protected:
    // A second probe whose core's two threads are Vantle-running Korva threads.
    STPID ConnectKorvaBoard() {
        const thread_factory::ScopedModel korva(
            thread_factory::ThreadModel::mips32,
            [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
               CGenericTarget* target, zel::logger&, CGenericThread* parent) {
                return std::unique_ptr<CGenericThread>(
                    new vantle_korva(id, comms, processor, target, parent));
            });
        ProbeDescription described = Description();
        described.probe = VrellSerialNum("ZA-zez 00081");
        facade.ConnectTargets(described, log);
        return STPID::ForThread(STPIDCore(described.probe, 0, 0), 0);
    }

    CVORN::ThreadView& view = facade.threadView;
};

TEST_F(thread_view_code_access_test, vantle_code_reads_and_writes_as_core_words) {
    using namespace korva_codec_stand_in;
    const STPID korva = ConnectKorvaBoard();
    // The hardware's units: a one-unit instruction, then a two-unit one.
    const std::vector<std::uint8_t> units = Bytes({0xFFFF1002, 0xFFFF85AB, 0xFFFFCDEF});
    comms->PutBytes(kRegion, units);
    std::vector<std::uint8_t> bytes = comms->GetBytes(kRegion, 12);
    bool incomplete = true;
    ASSERT_TRUE(view.TranslateCodeAccess(korva, true, At(kRegion), bytes.size(), bytes.data(),
                                         incomplete, TargetAddress()));
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(bytes, Bytes({kMoveWord, korva_vantle::kExtendedMarker, kCallWord}));

    // Read up to the middle of the two-unit instruction.
    std::vector<std::uint8_t> cut = comms->GetBytes(kRegion, 8);
    ASSERT_TRUE(view.TranslateCodeAccess(korva, true, At(kRegion), cut.size(), cut.data(),
                                         incomplete, TargetAddress()));
    EXPECT_TRUE(incomplete);
    EXPECT_EQ(cut, Bytes({kMoveWord, korva_vantle::kExtendedMarker}));

    // A write of the view gives the units back.
    std::vector<std::uint8_t> write = Bytes({kMoveWord, korva_vantle::kExtendedMarker, kCallWord});
    ASSERT_TRUE(view.TranslateCodeAccess(korva, false, At(kRegion), write.size(), write.data(),
                                         incomplete, TargetAddress()));
    EXPECT_EQ(write, units);

    // Outside the region the bytes stay.
    const std::vector<std::uint8_t> core = Bytes({0xFFFF1002});
    std::vector<std::uint8_t> outside = core;
    ASSERT_TRUE(view.TranslateCodeAccess(korva, true, At(0x1000), outside.size(), outside.data(),
                                         incomplete, TargetAddress()));
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(outside, core);
}

TEST_F(thread_view_code_access_test, other_threads_leave_the_bytes_and_unknown_ones_answer_false) {
    const std::vector<std::uint8_t> units = Bytes({0xFFFF85AB, 0xFFFFCDEF});
    std::vector<std::uint8_t> bytes = units;
    bool incomplete = true;
    // The fixture's MIPS thread has no code of another form.
    EXPECT_TRUE(view.TranslateCodeAccess(Thread(0), true, At(kRegion), 4, bytes.data(), incomplete,
                                         TargetAddress()));
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(bytes, units);
    for (const STPID& id : MissingThreads()) {
        incomplete = true;
        EXPECT_FALSE(view.TranslateCodeAccess(id, true, At(kRegion), 4, bytes.data(), incomplete,
                                              TargetAddress()))
            << fops_test::text_of(id);
        EXPECT_FALSE(incomplete);
        EXPECT_EQ(bytes, units);
    }
}

} // namespace
