#include "scripting/xqtiny/breakpoint_records.h"

#include "disasm/isa_mode_text.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using Scripting::BreakpointList;
using Scripting::BreakpointRecord;
using Scripting::TargetSelection;

const TargetSelection core0{0, 0, 0, 0};
const TargetSelection core1{1, 0, 1, 0};

BreakpointRecord Record(std::uint64_t handle, TargetSelection target, std::uint64_t address,
                        std::int32_t type, std::int32_t guest = Scripting::no_guest_id) {
    BreakpointRecord record;
    record.handle = handle;
    record.target = target;
    record.address = TargetAddress(address, TargetAddress::kind_32);
    record.type = type;
    record.guestId = guest;
    return record;
}

using xqtiny_test::ErrorOf;

TEST(BreakpointRecordsTest, SoftwareBreakpointCodeFollowsTheInstructionSetAndByteOrder) {
    struct Case {
        std::uint32_t mode;
        bool bigEndian;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {0x01000000, true, {0x70, 0x00, 0x00, 0x3F}},
        {0x02000000, false, {0x3F, 0x00, 0x00, 0x70}},
        {0x10000000, true, {0x70, 0x00, 0x00, 0x3F}},
        {0x03000000, false, {0xC1, 0x46}},
        {0x04000000, true, {0x46, 0xC1}},
        {0x05000000, true, {0xE8, 0x21}},
        {0x0A000000, false, {0x21, 0xE8}},
        {0x06000000, true, {0x00, 0x00, 0x00, 0x0E}},
        {0x07000000, false, {0x0E, 0x00, 0x00, 0x00}},
        {0x08000000, true, {0x44, 0x7B}},
        {0x09000000, false, {0x7B, 0x44}},
        {0x0D000000, true, {0x10, 0x18}},
        {0x0E000012, false, {0x18, 0x10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripting::SoftwareBreakpointCode(c.mode, c.bigEndian), c.bytes)
            << std::hex << c.mode;
    }
    for (std::uint32_t mode : {0u, 0x0B000000u, 0x100u, 0x100000u}) {
        EXPECT_EQ(ErrorOf([&] { Scripting::SoftwareBreakpointCode(mode, true); }),
                  "failed to create breakpoint unsupported isa " + disasm::IsaModeName(mode));
    }
}

TEST(BreakpointRecordsTest, CompressedInstructionSetsCarryTheIsaBitInBitZero) {
    struct Case {
        std::uint32_t mode;
        TargetAddress address;
        TargetAddress with;
        TargetAddress without;
    };
    const TargetAddress odd(0x80001001, TargetAddress::kind_32, 3, 1);
    const TargetAddress even64(0xFFFFFFFF80001000ull, TargetAddress::kind_64, 2, 0);
    const Case cases[] = {
        {0x03000000, odd, TargetAddress(0x80001001, TargetAddress::kind_32),
         TargetAddress(0x80001000, TargetAddress::kind_32)},
        {0x0A000000, even64, TargetAddress(0xFFFFFFFF80001001ull, TargetAddress::kind_64),
         TargetAddress(0xFFFFFFFF80001000ull, TargetAddress::kind_64)},
        {0x01000000, odd, odd, odd},
        {0x0D000000, even64, even64, even64},
    };
    for (const Case& c : cases) {
        const TargetAddress with = Scripting::AddressWithIsaBit(c.address, c.mode);
        const TargetAddress without = Scripting::AddressWithoutIsaBit(c.address, c.mode);
        EXPECT_EQ(with, c.with) << std::hex << c.mode;
        EXPECT_EQ(without, c.without) << std::hex << c.mode;
        EXPECT_EQ(with.kind, c.address.kind);
    }
    EXPECT_NE(ErrorOf([&] { Scripting::AddressWithIsaBit(odd, 0x0C000000); }), "no error");
}

TEST(BreakpointRecordsTest, DuplicatesConflictOnTheSameCoreTypeAddressAndGuest) {
    BreakpointList list = {Record(1, core0, 0x80001000, Scripting::software_code_breakpoint),
                           Record(2, core0, 0x80002000, Scripting::hardware_code_breakpoint, 3)};
    const TargetAddress first(0x80001000, TargetAddress::kind_32);
    const TargetAddress second(0x80002000, TargetAddress::kind_32);
    struct Case {
        TargetSelection target;
        TargetAddress address;
        std::int32_t type;
        std::int32_t guest;
        std::string error;
    };
    const Case cases[] = {
        {core0, first, Scripting::software_code_breakpoint, Scripting::no_guest_id,
         "A software code breakpoint already exists at 0x80001000"},
        {core1, first, Scripting::software_code_breakpoint, Scripting::no_guest_id, "no error"},
        {core0, first, Scripting::hardware_code_breakpoint, Scripting::no_guest_id, "no error"},
        {core0, second, Scripting::hardware_code_breakpoint, 4, "no error"},
        {core0, second, Scripting::hardware_code_breakpoint, 3,
         "A hardware code breakpoint already exists at 0x80002000 with guest ID 3"},
        {core0, second, Scripting::hardware_code_breakpoint, Scripting::no_guest_id, "no error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] {
                      Scripting::CheckDuplicateBreakpoint(list, c.target, c.address, c.type,
                                                          c.guest);
                  }),
                  c.error);
    }
    // A record for no guest does not stop one that names a guest.
    list.push_back(Record(3, core0, 0x80003000, Scripting::hardware_code_breakpoint));
    EXPECT_EQ(ErrorOf([&] {
                  Scripting::CheckDuplicateBreakpoint(list, core0, TargetAddress(0x80003000, 1),
                                                      Scripting::hardware_code_breakpoint, 3);
              }),
              "no error");
}

TEST(BreakpointRecordsTest, BreakpointsOfAllThreadsBelongToEveryThreadOfTheirCore) {
    const TargetSelection thread0{1, 0, 1, 0};
    const TargetSelection thread2{1, 0, 1, 2};
    BreakpointRecord shared = Record(7, thread0, 0x80001000, Scripting::hardware_code_breakpoint);
    shared.allThreads = true;
    const BreakpointList list = {
        Record(5, thread0, 0x80000000, Scripting::software_code_breakpoint),
        Record(6, core0, 0x80000000, Scripting::hardware_data_breakpoint), shared,
        Record(8, thread2, 0x80000000, Scripting::hardware_data_breakpoint)};
    auto handles = [&](const TargetSelection& selection) {
        std::vector<std::uint64_t> result;
        for (const BreakpointRecord& r : Scripting::BreakpointsOfTarget(list, selection)) {
            result.push_back(r.handle);
        }
        return result;
    };
    EXPECT_EQ(handles(thread0), (std::vector<std::uint64_t>{5, 7}));
    EXPECT_EQ(handles(thread2), (std::vector<std::uint64_t>{7, 8}));
    EXPECT_EQ(handles(core0), (std::vector<std::uint64_t>{6}));
    EXPECT_EQ(Scripting::GetAllBreakpointIDs(list, thread2).ToUInt64Vector(),
              (std::vector<std::uint64_t>{7, 8}));
    EXPECT_EQ(Scripting::GetAllBreakpointIDs(list, thread2).which(), Scripting::any_list_uint64);

    BreakpointList removed = list;
    Scripting::RemoveHardwareBreakpointsOfTarget(removed, thread2);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].handle, 5u);
    EXPECT_EQ(removed[1].handle, 6u);
}

TEST(BreakpointRecordsTest, LookupByHandleFindsTheFirstRecordOrFails) {
    BreakpointList list = {Record(4, core0, 0x80001000, Scripting::software_code_breakpoint),
                           Record(9, core0, 0x80002000, Scripting::hardware_code_breakpoint)};
    EXPECT_EQ(Scripting::FindBreakpoint(list, 9).address.value, 0x80002000u);
    Scripting::FindBreakpoint(list, 4).enabled = true;
    EXPECT_TRUE(list[0].enabled);
    EXPECT_EQ(ErrorOf([&] { Scripting::FindBreakpoint(list, 5); }),
              "no breakpoint found for the specified handle\n");
}

TEST(BreakpointRecordsTest, FormatsTellTheKindAddressStateAndTrigger) {
    BreakpointRecord software = Record(1, core0, 0x80001000, Scripting::software_code_breakpoint);
    software.enabled = true;
    software.active = true;
    software.savedBytes = {0x27, 0xbd, 0xff, 0xe0};
    BreakpointRecord code = Record(2, core0, 0x80001000, Scripting::hardware_code_breakpoint);
    code.enabled = true;
    code.triggerIndex = 2;
    BreakpointRecord data = Record(3, core0, 0x80002000, Scripting::hardware_data_breakpoint);
    data.active = true;
    data.address = TargetAddress(0x80002000, TargetAddress::kind_64);
    BreakpointRecord odd = Record(4, core0, 0x80003000, 7);
    struct Case {
        BreakpointRecord record;
        std::string text;
    };
    const Case cases[] = {
        {software, "sw_breakpoint @ 0x80001000, Enabled, Active, 0x27 0xbd 0xff 0xe0 "},
        {code, "hw_code_breakpoint @ 0x80001000, Enabled, Suppressed, 2"},
        {data, "hw_data_breakpoint @ 0x0000000080002000, Disabled, Active, -1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripting::FormatBreakpointRecord(c.record), c.text);
    }
    EXPECT_EQ(ErrorOf([&] { Scripting::FormatBreakpointRecord(odd); }),
              "unknown breakpoint type specified 7 at 0x80003000");
    // Scripts name a breakpoint by its handle.
    const BreakpointList list = {software, code};
    EXPECT_EQ(Scripting::FormatBreakpoint(list, Scripting::Any(2)),
              "hw_code_breakpoint @ 0x80001000, Enabled, Suppressed, 2");
    EXPECT_EQ(ErrorOf([&] { Scripting::FormatBreakpoint(list, Scripting::Any(3)); }),
              "no breakpoint found for the specified handle\n");
}

// name -> (type word, value text) of a mapping.
std::map<std::string, std::pair<std::uint32_t, std::string>> Items(const Scripting::Any& mapping) {
    std::map<std::string, std::pair<std::uint32_t, std::string>> items;
    for (const auto& item : mapping.items()) {
        items[item.first.to_string()] = {item.second.type(), Scripting::to_text(item.second)};
    }
    return items;
}

TEST(BreakpointRecordsTest, OptionsListWhatTheKindOfBreakpointHas) {
    using Scripting::any_string;
    using Scripting::any_uint32;
    using Scripting::any_uint64;
    const BreakpointRecord software = Record(1, core0, 0, Scripting::software_code_breakpoint);
    BreakpointRecord code = Record(2, core0, 0, Scripting::hardware_code_breakpoint, 4);
    code.addressMask = 0xF;
    code.action = 6;
    BreakpointRecord data = Record(3, core0, 0, Scripting::hardware_data_breakpoint);
    data.accessType = "write";
    data.accessSize = 8;
    data.watchValue = 0x12;

    using Expected = std::map<std::string, std::pair<std::uint32_t, std::string>>;
    EXPECT_EQ(Items(Scripting::BreakpointOptions(software)), Expected());
    EXPECT_EQ(Items(Scripting::BreakpointOptions(code)),
              (Expected{{"guest_id", {any_uint32, "4"}},
                        {"address_mask", {any_uint64, "15"}},
                        {"action", {any_string, "trace_start_pm"}}}));
    EXPECT_EQ(Items(Scripting::BreakpointOptions(data)),
              (Expected{{"address_mask", {any_uint64, "0"}},
                        {"access_type", {any_string, "write"}},
                        {"access_size", {any_uint32, "8"}},
                        {"watch_value", {any_uint64, "18"}},
                        {"watch_value_mask", {any_uint64, "18446744073709551615"}},
                        {"action", {any_string, "breakpoint"}}}));
}

TEST(BreakpointRecordsTest, ActionsTranslateBothWaysAndUnknownOnesFail) {
    for (const auto& action : Scripting::BreakpointActions) {
        EXPECT_EQ(Scripting::ActionCode(action.first), action.second);
        EXPECT_EQ(Scripting::ActionName(action.second), action.first);
    }
    EXPECT_EQ(Scripting::ActionCode("trace_stop_all"), 5);
    EXPECT_EQ(ErrorOf([] { Scripting::ActionCode("halt"); }), "Unrecognised action: halt.");
    EXPECT_EQ(ErrorOf([] { Scripting::ActionName(10); }), "Unrecognised action: 10.");
}

TEST(BreakpointRecordsTest, AnUnknownOptionValueNamesTheOption) {
    try {
        Scripting::UnknownOptionValue("sideways", "access_type", "read, write, both");
        FAIL() << "no error";
    } catch (const Scripting::InvalidArgError& error) {
        EXPECT_EQ(error.message(),
                  "Unknown value for access_type : sideways.  Should be one of read, write, both");
        EXPECT_EQ(error.argument_name(), "access_type");
    }
}

TEST(BreakpointRecordsTest, VocabularyTablesInTheirOrder) {
    std::vector<std::int32_t> numbers;
    for (const auto& action : Scripting::BreakpointActions) {
        numbers.push_back(action.second);
    }
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{0, 1, 2, 3, 6, 7, 4, 5, 8, 9}));
    EXPECT_EQ(Scripting::ActionCode("trace_start_pm"), 6);
    EXPECT_EQ(Scripting::ActionCode("trace_start_all"), 4);

    // Access types and sizes are looked up both ways: each name, code, size and mask is unique.
    std::map<std::string, std::uint32_t> codeOfName;
    std::map<std::uint32_t, std::string> nameOfCode;
    for (const auto& [name, code] : Scripting::BreakpointAccessTypes) {
        codeOfName[name] = code;
        nameOfCode[code] = name;
    }
    EXPECT_EQ(codeOfName, (std::map<std::string, std::uint32_t>{
                              {"read", 0x2000}, {"write", 0x1000}, {"both", 0}}));
    EXPECT_EQ(nameOfCode.size(), 3u);
    EXPECT_EQ(nameOfCode[0], "both");
    std::map<std::int32_t, std::uint32_t> maskOfSize;
    std::map<std::uint32_t, std::int32_t> sizeOfMask;
    for (const auto& [size, mask] : Scripting::BreakpointAccessSizes) {
        maskOfSize[size] = mask;
        sizeOfMask[mask] = size;
    }
    EXPECT_EQ(maskOfSize,
              (std::map<std::int32_t, std::uint32_t>{{8, 0xfe}, {16, 0xfc}, {32, 0xf0}, {64, 0}}));
    EXPECT_EQ(sizeOfMask.size(), 4u);
    EXPECT_EQ(sizeOfMask[0], 64);

    EXPECT_STREQ(Scripting::CacheNames[2], "L3Cache");
    EXPECT_STREQ(Scripting::CacheNames[3], "L2Cache");

    const auto accepts = [](std::int32_t type, const std::string& key) {
        const auto& keys = Scripting::BreakpointOptionsOfType[static_cast<std::size_t>(type)];
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    for (const char* key : {"address_mask", "action", "shared", "guest_id"}) {
        EXPECT_TRUE(accepts(Scripting::hardware_code_breakpoint, key)) << key;
    }
    EXPECT_FALSE(accepts(Scripting::hardware_code_breakpoint, "access_size"));
    EXPECT_EQ(Scripting::BreakpointOptionsOfType[Scripting::software_code_breakpoint],
              std::vector<std::string>{"action"});
    // Every key a type accepts is one of the option names, and data breakpoints accept all.
    for (const auto& keys : Scripting::BreakpointOptionsOfType) {
        for (const std::string& key : keys) {
            EXPECT_NE(std::find(Scripting::BreakpointOptionNames.begin(),
                                Scripting::BreakpointOptionNames.end(), key),
                      Scripting::BreakpointOptionNames.end())
                << key;
        }
    }
    EXPECT_EQ(Scripting::BreakpointOptionsOfType[Scripting::hardware_data_breakpoint].size(),
              Scripting::BreakpointOptionNames.size());
}

} // namespace
