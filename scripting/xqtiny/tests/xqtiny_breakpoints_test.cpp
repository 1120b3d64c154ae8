// Breakpoints of an XQtiny connection on a probe model with target memory and trigger registers:
// creation and its checks, trigger allocation, activation and the recovery of breakpoints from
// the trigger registers.

#include "disasm/isa_mode_text.h"
#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/tests/support/recording_memory_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"
#include "scripting/xqtiny/trigger_programming.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/mips_config.h"
#include "targets/register_naming.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Scripting::tiny_register;
using Scripting::Any;
using Scripting::BreakpointRecord;
using Scripting::TargetSelection;
using xqtiny_test::BoardOf;
using xqtiny_test::ErrorOf;
using xqtiny_test::MipsCore;
using bytes = std::vector<std::uint8_t>;
using Options = std::map<std::string, Any>;

constexpr std::uint32_t prid_24k = 0x00019300;
constexpr std::uint32_t config0_be = 0x80008482; // MIPS32 release 2, big-endian
// Bit 31 of a MIPS Config register says that the next one exists. The chain must hold up to
// Config3, where the VZ bit is.
constexpr std::uint32_t config_more = 0x80000000;
constexpr std::uint32_t config3_vz = 1u << 23;
constexpr std::uint32_t dcr_triggers = (1u << 16) | (1u << 17);
constexpr std::uint32_t mips32 = disasm::IsaMips32;

const TargetSelection core{0, 0, 0, 0};
// The SDBBP instruction as stored by a big-endian core; a little-endian core would hold these
// bytes in reverse.
const bytes sdbbp = {0x70, 0x00, 0x00, 0x3F};
// Two instructions of four bytes. A software breakpoint at the start replaces only the first.
const bytes program = {0x27, 0xBD, 0xFF, 0xE0, 0x24, 0x02, 0x00, 0x01};
constexpr std::uint64_t code = 0x80001000;
// Memory from here on keeps its contents against writes, as ROM does.
constexpr std::uint64_t rom = 0xBFC00000;

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Gives the message of the exception. The tests compare it with "no error", the text for an action
// that threw nothing, where the failure matters but not its wording.
std::string FailureOf(const std::function<void()>& action) {
    return test_support::message_of<std::exception>(action);
}

class RomBackedMemory : public xqtiny_test::RecordingMemoryDevice {
public:
    RomBackedMemory() : RecordingMemoryDevice(VrellSerialNum::ZaZez) {}

    void WriteMemory(const Nail::TargetSelector& target, uint32_t memory_type,
                     const TargetAddress& address, uint32_t element_size, uint32_t element_count,
                     const void* buffer, uint32_t& done, std::optional<uint32_t> data_order,
                     Nail::MemoryProgress* progress, std::optional<uint32_t> asid) override {
        // Reports all elements as written although nothing changed, so the caller sees success and
        // can only find out by reading back. Returning before the base class also keeps these
        // writes out of its log.
        if (address.value >= rom) {
            done = element_count;
            return;
        }
        RecordingMemoryDevice::WriteMemory(target, memory_type, address, element_size,
                                           element_count, buffer, done, data_order, progress, asid);
    }
};

// Builds the register's numeric name, so Cp0(12, 6) looks up "cp0.12.6".
std::uint32_t Cp0(std::uint32_t reg, std::uint32_t select) {
    return targets::register_index(targets::abi::numeric,
                                   "cp0." + std::to_string(reg) + "." + std::to_string(select));
}

// A hardware probe on one big-endian MIPS32 core with four instruction and two data triggers.
// With guests, the core has VZ with eight guest ids.
struct Probe {
    explicit Probe(bool guests = false)
        : model("ZA-zez 00042",
                BoardOf(
                    {{MipsCore(prid_24k, dcr_triggers,
                               {config0_be, config_more, config_more, guests ? config3_vz : 0})}}),
                [](const VrellSerialNum&, const Nail::OptionMap&) {
                    // Puts the ROM behaviour under the connection. The cast in device() depends on
                    // this type and would throw for another device.
                    return std::make_unique<RomBackedMemory>();
                }),
          tiny(model.tiny) {
        // The number of triggers sits from bit 24 upwards in each status register. Tests that set
        // these registers again must repeat the count.
        device().Set(ejtag_ibs, 4u << 24);
        device().Set(ejtag_dbs, 2u << 24);
        if (guests) {
            device().Set(Cp0(12, 6), 1u << 22);
            // Fixed bits do not change when the register is written. With all but the low three
            // fixed, the guest id can only take the values 0 to 7, and that is how the eight ids
            // come about.
            device().fixedBits[Cp0(10, 4)] = ~std::uint64_t{0x7};
        }
        device().Fill(code, program);
        // Gets past the write block above, so the ROM holds the same program as the RAM. The
        // read-only case checks that it is still there after the refusal.
        device().Fill(rom, program);
    }

    RomBackedMemory& device() const { return dynamic_cast<RomBackedMemory&>(*tiny.device); }
    bytes Memory(std::uint64_t address = code) const { return device().Bytes(address, 4); }
    // Returns a reference to the record kept by the connection. Look it up again after creating or
    // deleting a breakpoint instead of holding on to it.
    BreakpointRecord& Record(std::uint64_t handle) {
        return Scripting::FindBreakpoint(tiny.breakpoints, handle);
    }
    std::uint64_t Software(std::uint64_t address = code) {
        return tiny.CreateSoftwareBreakpoint(core, At(address), mips32, {}, std::nullopt);
    }
    // Type 1 is an instruction breakpoint and type 2 a data breakpoint. A trigger of -1 leaves the
    // choice to the connection; other numbers name the trigger to use.
    std::uint64_t Hardware(std::int32_t type, std::uint64_t address, const Options& options = {},
                           std::int32_t trigger = -1) {
        return tiny.CreateHardwareBreakpoint(core, At(address), mips32, type == 1 ? 4 : 2, type,
                                             options, trigger);
    }

    // Must be declared before the reference below, which is bound to a part of it: members are
    // initialised in the order of their declaration.
    xqtiny_test::TinyOnModel model;
    Scripting::XQtinyImpl& tiny;
};

TEST(XQtinyBreakpointsTest, SoftwareBreakpointsReplaceAndRestoreTheCode) {
    Probe p;
    const std::uint64_t handle = p.Software();
    EXPECT_EQ(p.Memory(), sdbbp);
    EXPECT_EQ(p.Record(handle).savedBytes, bytes(program.begin(), program.begin() + 4));

    // Suppressed: the code is back and the breakpoint stays enabled.
    p.tiny.DeactivateBreakpoint(handle);
    EXPECT_EQ(p.Memory(), bytes(program.begin(), program.begin() + 4));
    EXPECT_TRUE(p.Record(handle).enabled);
    EXPECT_FALSE(p.Record(handle).active);
    // Active again without reading memory first.
    p.device().requests.clear();
    p.tiny.ActivateBreakpoint(handle);
    EXPECT_EQ(p.Memory(), sdbbp);
    for (const auto& request : p.device().requests) {
        EXPECT_TRUE(request.write) << request.Text();
    }

    // Code that changes while the breakpoint is disabled is what later comes back.
    p.tiny.DisableBreakpoint(handle);
    const bytes patched = {0x00, 0x00, 0x00, 0x00};
    p.device().Fill(code, patched);
    // Enabling, unlike activating, saves the memory again. If it kept the bytes saved at creation,
    // the delete below would write the old program over the patched code.
    p.tiny.EnableBreakpointRecord(handle);
    EXPECT_EQ(p.Memory(), sdbbp);
    p.tiny.DeleteBreakpointRecord(handle);
    EXPECT_EQ(p.Memory(), patched);
    EXPECT_TRUE(p.tiny.breakpoints.empty());
}

TEST(XQtinyBreakpointsTest, RefreshPutsBackWhatTheTargetLost) {
    struct Case {
        const char* what;
        bool enabled;
        bytes before; // memory when the refresh comes
        bytes after;
    };
    // Refresh goes by the enabled flag and by what memory holds now. An enabled breakpoint is
    // written again. A disabled one restores the saved code only where the break instruction is
    // still found; anything else, here 11 22 33 44, is taken as newer code and left alone.
    const bytes original(program.begin(), program.begin() + 4);
    const bytes newer = {0x11, 0x22, 0x33, 0x44};
    const Case cases[] = {
        {"enabled, after a reset", true, original, sdbbp},
        {"disabled, break still there", false, sdbbp, original},
        {"disabled, newer code loaded", false, newer, newer},
    };
    for (const Case& c : cases) {
        Probe p;
        const std::uint64_t handle = p.Software();
        if (!c.enabled) {
            p.tiny.DisableBreakpoint(handle);
        }
        // Changes memory behind the connection's back, so the record still describes the state
        // before the reset or download.
        p.device().Fill(code, c.before);
        p.tiny.RefreshBreakpointRecord(handle);
        EXPECT_EQ(p.Memory(), c.after) << c.what;
        EXPECT_EQ(p.Record(handle).active, c.enabled) << c.what;
    }
}

TEST(XQtinyBreakpointsTest, FailedTargetAccessIsReportedAndKeepsTheRecord) {
    const bytes original(program.begin(), program.begin() + 4);
    struct Case {
        const char* what;
        bool startEnabled;
        // A pointer to the member function, so that one loop can run all three operations against
        // the same checks.
        void (Scripting::XQtinyImpl::*operation)(std::uint64_t);
        // The record's flags and the memory after the failure. They equal the state before the
        // operation, so that the record still tells the truth about the target and the operation
        // can be repeated.
        bool enabled;
        bool active;
        bytes memory;
    };
    const Case cases[] = {
        {"delete", true, &Scripting::XQtinyImpl::DeleteBreakpointRecord, true, true, sdbbp},
        {"disable", true, &Scripting::XQtinyImpl::DisableBreakpoint, true, true, sdbbp},
        {"enable", false, &Scripting::XQtinyImpl::EnableBreakpointRecord, false, false, original},
    };
    for (const Case& c : cases) {
        Probe p;
        const std::uint64_t handle = p.Software();
        if (!c.startEnabled) {
            p.tiny.DisableBreakpoint(handle);
        }
        // Set after the preparation, whose own memory accesses would otherwise use up the failure.
        p.device().failNext = "memory gone";
        EXPECT_NE(FailureOf([&] { (p.tiny.*c.operation)(handle); }), "no error") << c.what;
        // Stops the test if the record is gone, since the lookups below need it.
        ASSERT_EQ(p.tiny.breakpoints.size(), 1u) << c.what;
        EXPECT_EQ(p.Record(handle).enabled, c.enabled) << c.what;
        EXPECT_EQ(p.Record(handle).active, c.active) << c.what;
        EXPECT_EQ(p.Memory(), c.memory) << c.what;
    }
    // A delete that can reach the target removes both.
    Probe p;
    const std::uint64_t handle = p.Software();
    // Only one request fails, so the first delete throws and keeps the record, while the second,
    // under the same handle, gets through.
    p.device().failNext = "memory gone";
    EXPECT_NE(FailureOf([&] { p.tiny.DeleteBreakpointRecord(handle); }), "no error");
    p.tiny.DeleteBreakpointRecord(handle);
    EXPECT_EQ(p.Memory(), original);
    EXPECT_TRUE(p.tiny.breakpoints.empty());
}

TEST(XQtinyBreakpointsTest, SoftwareCreationChecksBeforeTouchingMemory) {
    struct Case {
        const char* what;
        std::uint64_t address;
        Options options;
        std::string error;
        bool touches; // memory is read and written before the refusal
    };
    const Case cases[] = {
        {"option of another type",
         code,
         {{"shared", Any(true)}},
         "Invalid options for software code breakpoint: shared",
         false},
        {"unknown action", code, {{"action", Any("nope")}}, "Unrecognised action: nope.", false},
        {"read-only memory", rom, {}, "failed to write soft breakpoint at 0xbfc00000", true},
    };
    for (const Case& c : cases) {
        Probe p;
        // Drops whatever the log holds from setting up, so that an empty log means the creation
        // itself made no request.
        p.device().requests.clear();
        EXPECT_EQ(ErrorOf([&] {
                      p.tiny.CreateSoftwareBreakpoint(core, At(c.address), mips32, c.options,
                                                      std::nullopt);
                  }),
                  c.error)
            << c.what;
        // In the read-only case the write never reaches the log, so the requests seen there are
        // reads. The read back is what reveals that the break instruction did not arrive.
        EXPECT_EQ(p.device().requests.empty(), !c.touches) << c.what;
        EXPECT_EQ(p.Memory(c.address), bytes(program.begin(), program.begin() + 4)) << c.what;
        EXPECT_TRUE(p.tiny.breakpoints.empty()) << c.what;
    }
    Probe p;
    // The second creation at the same address must be refused. Otherwise it would save the first
    // one's break instruction as if it were the program's code.
    p.Software();
    EXPECT_EQ(ErrorOf([&] { p.Software(); }),
              "A software code breakpoint already exists at 0x80001000");
}

TEST(XQtinyBreakpointsTest, HardwareOptionsAreCheckedInOrder) {
    struct Case {
        std::int32_t type;
        Options options;
        std::string error;
    };
    // Unknown names are reported before any value is looked at, and all together. They come out
    // sorted because the options are a std::map: "zeta" is given first but listed after "bogus".
    // The mask 0x1FFFFFFFF needs 33 bits, and 0xF0 covers only half of a byte.
    const Case cases[] = {
        {1,
         {{"zeta", Any(1)}, {"bogus", Any(1)}, {"action", Any("trace_start")}},
         "Invalid options for hardware code breakpoint: bogus, zeta"},
        {1, {{"guest_id", Any(1)}}, "guest_id option is invalid, the target does not have VZ."},
        {1,
         {{"shared", Any(true)}},
         "Cannot set a shared hardware code breakpoint on this target."},
        {2, {{"access_type", Any("sideways")}}, "Invalid access_type 'sideways'"},
        {2, {{"access_size", Any(24)}}, "Invalid access_size 24"},
        {2, {{"access_size", Any(64)}}, "This target only supports access_size up to 32 bit"},
        {2,
         {{"watch_value_mask", Any(0x1FFFFFFFFull)}},
         "This target only supports watch_value_mask up to 32 bits"},
        {2,
         {{"watch_value_mask", Any(0xF0)}},
         "Invalid watch value mask 0x000000f0, only whole bytes can be masked."},
        {2, {{"action", Any("stop")}}, "Unrecognised action: stop."},
    };
    for (const Case& c : cases) {
        Probe p;
        EXPECT_EQ(ErrorOf([&] { p.Hardware(c.type, code, c.options); }), c.error);
        EXPECT_TRUE(p.tiny.breakpoints.empty()) << c.error;
    }
    Probe p;
    // Accepted because 0x00FF00FF covers bytes 0 and 2 completely. With no access_size given, the
    // record ends up with the full 32 bits.
    const std::uint64_t masked = p.Hardware(2, 0x80002000, {{"watch_value_mask", Any(0x00FF00FF)}});
    EXPECT_EQ(p.Record(masked).watchValueMask, 0x00FF00FFu);
    EXPECT_EQ(p.Record(masked).accessSize, 32);
    // Takes the second and last data trigger. A watch_value without a mask leaves the mask at 0.
    const std::uint64_t watched = p.Hardware(2, 0x80002010, {{"watch_value", Any(7)}});
    EXPECT_EQ(p.Record(watched).watchValueMask, 0u);
}

TEST(XQtinyBreakpointsTest, TriggersAreAllocatedAndNeverShared) {
    Probe p;
    // Triggers 0 and 2 are taken by number, which leaves a gap. The next breakpoint names none and
    // must get 1, the lowest free trigger, not the one after the last used.
    const std::uint64_t first = p.Hardware(1, 0x80001000, {}, 0);
    p.Hardware(1, 0x80001004, {}, 2);
    const std::uint64_t next = p.Hardware(1, 0x80001008);
    EXPECT_EQ(p.Record(next).triggerIndex, 1);
    // The registers of one kind have consecutive ids, so adding the trigger's index to the first
    // id gives the register of that trigger.
    EXPECT_EQ(p.device().Value(ejtag_iba0 + 1), 0x80001008u);
    EXPECT_EQ(p.device().Value(ejtag_ibc0 + 1), 1u | 8u);

    struct Case {
        std::int32_t trigger;
        std::string error;
    };
    const Case cases[] = {
        {4, "Invalid trigger 4, must be in the range 0-3. in parameter 'Trigger'"},
        {-2, "Invalid trigger -2, must be in the range 0-3. in parameter 'Trigger'"},
        {2, "failed to create hardware breakpoint at 0x80001010, trigger 2 is already in use"},
    };
    for (const Case& c : cases) {
        // Forgets the ids written by the creations above, so that only writes of the refused
        // creation are examined.
        p.device().writtenIds.clear();
        EXPECT_EQ(ErrorOf([&] { p.Hardware(1, 0x80001010, {}, c.trigger); }), c.error);
        // No trigger was programmed (the configuration refresh only probes the ASID registers).
        for (std::uint32_t id : p.device().writtenIds) {
            EXPECT_FALSE(id >= ejtag_iba0 && id < ejtag_iba0 + 4) << c.error;
            EXPECT_FALSE(id >= ejtag_ibc0 && id < ejtag_ibc0 + 4) << c.error;
            EXPECT_NE(id, traceibpc) << c.error;
        }
    }
    // The refused request for trigger 2 must leave the address of the breakpoint that owns it.
    EXPECT_EQ(p.device().Value(ejtag_iba0 + 2), 0x80001004u);
    // Takes trigger 3, the last one free, so that the next creation finds none.
    p.Hardware(1, 0x8000100C);
    EXPECT_EQ(ErrorOf([&] { p.Hardware(1, 0x80001010); }),
              "failed to create hardware breakpoint at 0x80001010, insufficient hardware resources "
              "available");
    // A deleted breakpoint frees its trigger and clears it.
    p.tiny.DeleteBreakpointRecord(first);
    // Of the value 1 | 8 written at creation only the 8 remains.
    EXPECT_EQ(p.device().Value(ejtag_ibc0), 8u);
    EXPECT_EQ(p.Record(p.Hardware(1, 0x80001010)).triggerIndex, 0);
}

TEST(XQtinyBreakpointsTest, GuestIdsNeedVirtualizationAndGuestCapableTriggers) {
    Probe p(true);
    // Triggers 0 and 1 cannot compare guest ids.
    p.device().fixedBits[ejtag_ibasid0] = Scripting::trigger_guest_compare;
    p.device().fixedBits[ejtag_ibasid0 + 1] = Scripting::trigger_guest_compare;
    // The first breakpoint of a new connection reads the guest ids from the core.
    EXPECT_EQ(ErrorOf([&] {
                  p.Hardware(1, code, {{"guest_id", Any(8)}});
              }),
              "Invalid guest_id 8, must be in the range 0-7.");
    const std::uint64_t guest3 = p.Hardware(1, code, {{"guest_id", Any(3)}});
    // Triggers 0 and 1 are free but passed over, because they could not tell guest 3 from the
    // others.
    EXPECT_EQ(p.Record(guest3).triggerIndex, 2);
    EXPECT_EQ(p.device().Value(ejtag_ibasid0 + 2), 0x03800000u);
    EXPECT_EQ(ErrorOf([&] {
                  p.Hardware(1, code, {{"guest_id", Any(3)}});
              }),
              "A hardware code breakpoint already exists at 0x80001000 with guest ID 3");
    // The same address is allowed again for another guest: a duplicate is one with the same
    // address and the same guest id.
    EXPECT_EQ(p.Record(p.Hardware(1, code, {{"guest_id", Any(4)}})).triggerIndex, 3);
    // Guests 3 and 4 now hold triggers 2 and 3. Two triggers are still free, so the message speaks
    // of guest capable resources and not of hardware resources in general.
    EXPECT_EQ(ErrorOf([&] {
                  p.Hardware(1, code, {{"guest_id", Any(5)}});
              }),
              "Failed to create hardware breakpoint, no guest capable resources are available.");
    // Without a guest the other triggers serve.
    EXPECT_EQ(p.Record(p.Hardware(1, code)).triggerIndex, 0);
}

TEST(XQtinyBreakpointsTest, TheStopNamesItsBreakpoint) {
    Probe p;
    const std::uint64_t soft = p.Software();
    const std::uint64_t codeTrigger = p.Hardware(1, 0x80001100, {}, 1);
    const std::uint64_t dataTrigger = p.Hardware(2, 0x80002000);
    struct Case {
        // Bits of the EJTAG Debug register, which give the cause of the stop: bit 1 for SDBBP, bit
        // 4 for an instruction trigger, bits 2 and 3 for a data trigger on a load or a store.
        std::uint64_t debugBits;
        std::uint64_t pc;
        // One bit for each trigger that matched: bit 1 stands for trigger 1, which the code
        // breakpoint was given by number.
        std::uint32_t ibs;
        std::uint32_t dbs;
        std::uint64_t handle;
    };
    // All bits set is the answer when no breakpoint fits the stop.
    constexpr std::uint64_t none = ~std::uint64_t{0};
    // The cause decides where to look: the pc for SDBBP, the status bits for triggers. A pc or
    // trigger that belongs to no record gives none. In the last row the pc and both status words
    // would fit, but the cause is 0, so they must not be used.
    const Case cases[] = {
        {1u << 1, code, 0, 0, soft},           {1u << 1, code + 4, 0, 0, none},
        {1u << 4, 0, 1u << 1, 0, codeTrigger}, {1u << 4, 0, 1u << 0, 0, none},
        {1u << 2, 0, 0, 1u << 0, dataTrigger}, {1u << 3, 0, 0, 1u << 0, dataTrigger},
        {0, code, 1u << 1, 1u << 0, none},
    };
    for (const Case& c : cases) {
        p.device().Set(debug, c.debugBits);
        // The count and the match bits share the register; writing the match bits alone would
        // leave the core with no triggers.
        p.device().Set(ejtag_ibs, (4u << 24) | c.ibs);
        p.device().Set(ejtag_dbs, (2u << 24) | c.dbs);
        EXPECT_EQ(p.tiny.FindTriggeredBreakpoint(core, c.pc), c.handle) << c.debugBits;
    }
}

TEST(XQtinyBreakpointsTest, TriggersInUseAreRebuiltFromTheirRegisters) {
    Probe first;
    first.Software();
    const std::uint64_t codeTrigger = first.Hardware(
        1, 0x80001100, {{"address_mask", Any(0xF)}, {"action", Any("trace_start")}}, 2);
    const std::uint64_t dataTrigger = first.Hardware(
        2, 0x80002004, {{"access_type", Any("write")}, {"watch_value", Any(0x1234)}});

    // A second connection to the same core sees only the registers.
    Probe second;
    // The registers that describe a trigger, each named by its first id. Copying them carries over
    // the state of the target without the records of the first connection.
    std::vector<std::uint32_t> banks = {ejtag_ibc0,    ejtag_iba0,    ejtag_ibm0,
                                        ejtag_ibasid0, ejtag_dbc0,    ejtag_dba0,
                                        ejtag_dbm0,    ejtag_dbasid0, ejtag_dbv0};
    for (std::uint32_t bank : banks) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            second.device().Set(bank + i, first.device().Value(bank + i));
        }
    }
    // A stale hardware record of the core, whose trigger the core no longer holds, goes; the
    // software one stays.
    second.Hardware(1, 0x80003000, {}, 0);
    // Clears the trigger behind the connection's back, which makes the record just created stale.
    // The address is cleared as well because the registers are compared with those of the first
    // probe at the end, where trigger 0 was never used.
    second.device().Set(ejtag_ibc0, 0);
    second.device().Set(ejtag_iba0, 0);
    second.Software();
    second.tiny.InitBreakpointsFromHardware(core);
    // The software record and the two rebuilt from triggers 2 and 0; the stale one is not among
    // them.
    ASSERT_EQ(second.tiny.breakpoints.size(), 3u);
    EXPECT_EQ(second.tiny.breakpoints[0].type, Scripting::software_code_breakpoint);
    for (std::uint64_t handle : {codeTrigger, dataTrigger}) {
        const BreakpointRecord& was = first.Record(handle);
        // The handles belong to the first connection and mean nothing in the second, so records
        // are matched by type and trigger index, which together name one trigger.
        const auto found = std::find_if(
            second.tiny.breakpoints.begin(), second.tiny.breakpoints.end(),
            [&](const BreakpointRecord& record) {
                return record.type == was.type && record.triggerIndex == was.triggerIndex;
            });
        ASSERT_NE(found, second.tiny.breakpoints.end()) << was.type;
        EXPECT_EQ(found->address.value, was.address.value);
        EXPECT_EQ(found->addressMask, was.addressMask);
        EXPECT_EQ(found->accessType, was.accessType);
        EXPECT_EQ(found->watchValue, was.watchValue);
        EXPECT_EQ(found->allThreads, was.allThreads);
        EXPECT_TRUE(found->enabled && found->active);
    }
    // The trace action is not kept in the trigger: a trace point comes back as a trigger point.
    EXPECT_EQ(second.tiny.breakpoints[1].action, 1);
    // Rebuilding must not alter a trigger, so all copied registers still equal those of the first
    // probe.
    for (std::uint32_t bank : banks) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(second.device().Value(bank + i), first.device().Value(bank + i)) << bank + i;
        }
    }

    // Nothing in use: the hardware records of the core go and none come.
    Probe empty;
    empty.Hardware(2, 0x80002000);
    // Only the control register is cleared; the address stays. A trigger counts as unused by its
    // control register alone.
    empty.device().Set(ejtag_dbc0, 0);
    empty.tiny.InitBreakpointsFromHardware(core);
    EXPECT_TRUE(empty.tiny.breakpoints.empty());
}

TEST(XQtinyBreakpointsTest, ASharedTriggerIsRebuiltShared) {
    Probe p;
    // Instruction triggers shared by the threads of the core; trigger 3 matches every thread.
    p.device().Set(ejtag_ibs, (4u << 24) | (1u << 15));
    p.device().Set(ejtag_iba0 + 3, 0x80001100);
    // Just the enable, with no thread compare. That absence is what makes the rebuilt record apply
    // to all threads.
    p.device().Set(ejtag_ibc0 + 3, Scripting::trigger_break_enable);
    p.tiny.InitBreakpointsFromHardware(core);
    ASSERT_EQ(p.tiny.breakpoints.size(), 1u);
    EXPECT_TRUE(p.tiny.breakpoints[0].allThreads);
    EXPECT_EQ(p.tiny.breakpoints[0].triggerIndex, 3);
    // Written again as it was: no thread compare.
    EXPECT_EQ(p.device().Value(ejtag_ibc0 + 3), Scripting::trigger_break_enable);
}

} // namespace
