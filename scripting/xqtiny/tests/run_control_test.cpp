/*
 * These tests check what happens to the break status words when a stopped core is made to go on,
 * and which core family a status inquiry names. A derived model device answers each inquiry with a
 * chosen state and notes the family it was given. StoppedTiny puts that device under `tiny` with
 * hit bits already set, so a test makes one call and then sees which bits, writes and inquiries it
 * caused.
 */
#include "scripting/xqtiny/run_control.h"

#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Scripting::tiny_register;
using Scripting::TargetSelection;
using xqtiny_test::BoardOf;
using xqtiny_test::CoreOfKind;
using xqtiny_test::MipsCore;
using xqtiny_test::RegisterModelDevice;
using xqtiny_test::TinyOnModel;

const TargetSelection core{0, 0, 0, 0};

constexpr std::uint32_t mips_family = 5;
constexpr std::uint32_t sw_break = 6;
constexpr std::uint32_t hw_break = 7;
constexpr std::uint32_t stopped = 1;
// Break status words with trigger hit bits set, and as they are with the hit bits cleared.
constexpr std::uint64_t ibs_hit = 0x12008005;
// Clearing takes away the low 15 bits and leaves bit 15 upwards, so 0x0300FFFF becomes 0x03008000
// and 0x12008005 becomes 0x12008000.
constexpr std::uint64_t dbs_hit = 0x0300FFFF;
constexpr std::uint64_t ibs_clear = 0x12008000;
constexpr std::uint64_t dbs_clear = 0x03008000;

// The register model, stopped in the state given, noting the family each inquiry names.
class StoppedModelDevice : public RegisterModelDevice {
public:
    StoppedModelDevice(VrellSerialNum::VrellType kind, std::uint32_t state)
        : RegisterModelDevice(kind), state(state) {}

    Nail::TamselStatus InquiryTarget(const Nail::TargetSelector&, uint32_t kind) override {
        // One entry is added per inquiry, so the list's length is also the number of inquiries
        // made.
        familyHints.push_back(kind);
        Nail::TamselStatus status;
        status.pc = 0x80001000;
        status.state = state;
        return status;
    }

    std::uint32_t state;
    std::vector<std::uint32_t> familyHints;
};

struct StoppedTiny : TinyOnModel {
    StoppedTiny(const std::string& identifier, const bsp::LegacyBoardTable& board,
                std::uint32_t state)
        : TinyOnModel(identifier, board, [state](const VrellSerialNum& id, const Nail::OptionMap&) {
              return std::unique_ptr<Nail::IDevice>(std::make_unique<StoppedModelDevice>(
                  static_cast<VrellSerialNum::VrellType>(id.type), state));
          }) {
        // The device is requested before the registers are seeded, and every case then starts with
        // hit bits in both status words.
        tiny.GetDevice(false);
        probe().Set(ejtag_ibs, ibs_hit);
        probe().Set(ejtag_dbs, dbs_hit);
    }

    // The cast to a reference throws if the probe is not this model, so a wrong factory shows up
    // at once.
    StoppedModelDevice& model() const { return dynamic_cast<StoppedModelDevice&>(probe()); }
};

bsp::LegacyBoardTable MipsBoard() {
    return BoardOf({{MipsCore(0x00019300, 0, {0x80008482, 0x80000000, 0x80000000, 0})}});
}

// A core of a kind other than MIPS, for the row where the state alone would call for clearing.
bsp::LegacyBoardTable JovBoard() {
    return BoardOf({{CoreOfKind(3)}});
}

TEST(RunControlTest, OnlyAMipsCoreStoppedByATriggerHasItsHitBitsCleared) {
    // Clearing needs the right probe, core and state together. Each row that expects no clearing
    // differs from the first in just one of the three.
    const struct {
        const char* identifier;
        bsp::LegacyBoardTable board;
        std::uint32_t state;
        bool cleared;
    } cases[] = {
        {"Quillbox 127.0.0.1", MipsBoard(), hw_break, true},
        {"ZA-zez 00042", MipsBoard(), hw_break, true},
        {"Quillbox 127.0.0.1", MipsBoard(), sw_break, false},
        {"Quillbox 127.0.0.1", MipsBoard(), stopped, false},
        // The simulators keep no hit bits to clear.
        {"Simulator sim", MipsBoard(), hw_break, false},
        {"Quillbox 127.0.0.1", JovBoard(), hw_break, false},
    };
    for (const auto& c : cases) {
        StoppedTiny t(c.identifier, c.board, c.state);
        Scripting::ClearHardwareBreakToGoOn(t.tiny, core);
        const std::string what = std::string(c.identifier) + " state " + std::to_string(c.state);
        EXPECT_EQ(t.probe().Value(ejtag_ibs), c.cleared ? ibs_clear : ibs_hit) << what;
        EXPECT_EQ(t.probe().Value(ejtag_dbs), c.cleared ? dbs_clear : dbs_hit) << what;
        // Both status words change in a single write transfer, and no write at all is made when
        // nothing is to be cleared.
        EXPECT_EQ(t.probe().indexWrites, c.cleared ? 1 : 0) << what;
        // The state is asked for exactly once, also when the answer leads to no clearing.
        EXPECT_EQ(t.model().familyHints.size(), 1u) << what;
    }
}

TEST(RunControlTest, TheInquiryNamesTheFamilyOfAUsableCore) {
    const struct {
        bsp::LegacyBoardTable board;
        std::uint32_t hint;
    } cases[] = {
        {MipsBoard(), mips_family},
        // A board table with no usable core tells the probe nothing of the family.
        {BoardOf({{CoreOfKind(99)}}), 0},
    };
    for (const auto& c : cases) {
        StoppedTiny t("Simulator sim", c.board, stopped);
        // The model's answer must come back unchanged while the family goes out with the inquiry.
        const Nail::TamselStatus status = Scripting::QueryTargetStatus(t.tiny, core);
        EXPECT_EQ(status.state, stopped);
        EXPECT_EQ(status.pc, 0x80001000u);
        // Comparing the whole list checks the hint and also that there was just one inquiry.
        EXPECT_EQ(t.model().familyHints, std::vector<std::uint32_t>{c.hint});
    }
}

} // namespace
