// Raw disassembly over a facade with one demonstration target whose memory is a bank the demo
// comms keep, and whose memory type 0 has an extent: the walk from the address, the window at
// the end of the extent, the encoding values in the target's byte order, and the refusal of an
// unknown instruction-set text.

#include "debug/comms/comms_factory.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/module_version.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::Handler;

constexpr std::uint32_t kExtentStart = 0x1000;
constexpr std::uint32_t kExtentBytes = 0x100;

class bounded_thread : public xq_test::model_thread {
public:
    using model_thread::model_thread;
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override {
        MemoryTypeDescription details = model_thread::GetMemoryTypeDescription(memoryType);
        if (memoryType == 0) {
            details.value1 = kExtentStart;
            details.value3 = kExtentBytes;
        }
        return details;
    }
};

class DisassembleRawTest : public ::testing::Test {
protected:
    DisassembleRawTest() {
        facade.registry().SetLockDirectory(scratch.path());
        handler.AddTarget(Any("demo mips"));
    }

    static Any U32(std::uint64_t v) { return Any::FromUInt32(static_cast<std::uint32_t>(v)); }

    std::vector<std::uint64_t> Addresses(const Any& entries) {
        std::vector<std::uint64_t> addresses;
        for (const Any& entry : entries.ToVector()) {
            addresses.push_back(entry.get_element(0).to_unsigned());
        }
        return addresses;
    }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor, CGenericTarget*,
           zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(new bounded_thread(comms, id, processor, 1));
        }};
    CVORN facade;
    Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
};

TEST_F(DisassembleRawTest, WalksFromTheAddressAndStopsAtTheEndOfTheExtent) {
    const std::uint32_t words[] = {0x25090001u, 0x2529FFFDu, 0x254A0007u, 0x00000000u};
    for (std::uint32_t i = 0; i < 4; ++i) {
        handler.WriteLong(U32(kExtentStart + 0xF0 + 4 * i), U32(words[i]));
    }
    const bool big = handler.GetEndian();
    const Any entries = handler.DisassembleRaw(U32(kExtentStart + 0xF0), 3);
    ASSERT_EQ(entries.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Any entry = entries.get_element(static_cast<std::int32_t>(i));
        ASSERT_EQ(entry.size(), 9u);
        EXPECT_EQ(entry.get_element(0), Any::FromUInt64(kExtentStart + 0xF0 + 4 * i));
        EXPECT_EQ(entry.get_element(1), Any::FromUInt8(4));
        // WriteLong stores host values in the target's order; the encoding reads them back so.
        EXPECT_EQ(entry.get_element(3), Any::FromUInt32(words[i])) << big;
        EXPECT_TRUE(entry.get_element(5).empty());
    }
    // Near the end of the extent the window runs out before the count is reached.
    EXPECT_EQ(Addresses(handler.DisassembleRaw(U32(kExtentStart + 0xF8), 5)),
              (std::vector<std::uint64_t>{kExtentStart + 0xF8, kExtentStart + 0xFC}));
    EXPECT_EQ(handler.DisassembleRaw(U32(kExtentStart + kExtentBytes), 2).size(), 0u);
    // At the start of the extent there is no context below; the walk still starts there.
    EXPECT_EQ(Addresses(handler.DisassembleRaw(U32(kExtentStart), 2)),
              (std::vector<std::uint64_t>{kExtentStart, kExtentStart + 4}));
}

TEST_F(DisassembleRawTest, UnknownInstructionSetTextIsRefusedBeforeAnyRead) {
    try {
        handler.DisassembleRaw(U32(kExtentStart), 1, false, true, "mips33");
        FAIL() << "nothing raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unrecognised ISA mips33 in ISA format : mips33");
    }
}

} // namespace
