#include "scripting/xqtiny/register_helpers.h"

#include "scripting/values/script_error.h"
#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "targets/abi.h"
#include "targets/register_naming.h"

#include <gtest/gtest.h>

namespace {

using xqtiny_test::RegisterModelDevice;

const Nail::TargetSelector target(0, 0);

// The message and argument of the InvalidArgError an action raises; "no error" otherwise.
template <class Action>
std::pair<std::string, std::string> InvalidArgOf(Action action) {
    try {
        action();
    } catch (const Scripting::InvalidArgError& error) {
        return {error.message(), error.argument_name()};
    }
    return {"no error", ""};
}

// A probe of a kind and firmware that has no list access to Jov registers.
RegisterModelDevice BlockProbe() {
    return RegisterModelDevice(VrellSerialNum::Quillbox, 1, 0, 9, 0);
}

TEST(RegisterHelpersTest, ListAccessToJovRegistersDependsOnKindFirmwareAndOption) {
    struct Case {
        VrellSerialNum::VrellType kind;
        std::array<std::uint32_t, 4> firmware;
        const char* option; // nullptr: not given
        bool lists;
    };
    const Case cases[] = {
        {VrellSerialNum::Simulator, {0, 0, 0, 0}, nullptr, true},
        {VrellSerialNum::RemoteSimulator, {0, 0, 0, 0}, nullptr, true},
        {VrellSerialNum::RemoteImperas, {0, 0, 0, 0}, nullptr, true},
        {VrellSerialNum::Quillbox, {1, 0, 9, 0}, nullptr, false},
        {VrellSerialNum::Quillbox, {1, 1, 0, 0}, nullptr, true},
        {VrellSerialNum::BusBlaster, {2, 0, 0, 0}, nullptr, true},
        {VrellSerialNum::DarododOro, {1, 0, 9, 0}, "no", true},
        {VrellSerialNum::DarododOro, {1, 0, 9, 0}, "", false},
        {VrellSerialNum::ZaZez, {9, 0, 0, 0}, nullptr, false},
        {VrellSerialNum::ZaZez, {9, 0, 0, 0}, "1", true},
        {VrellSerialNum::XqSim, {9, 0, 0, 0}, nullptr, false},
    };
    for (const Case& c : cases) {
        RegisterModelDevice probe(c.kind, c.firmware[0], c.firmware[1], c.firmware[2],
                                  c.firmware[3]);
        if (c.option != nullptr) {
            probe.GetOptionsMutable()["access-jov-register-via-lists"] = c.option;
        }
        EXPECT_EQ(Scripting::SupportsJovRegisterLists(probe), c.lists)
            << VrellSerialNum::TypeName(c.kind) << " " << c.firmware[0] << "." << c.firmware[1]
            << "." << c.firmware[2] << " " << (c.option ? c.option : "-");
    }
}

TEST(RegisterHelpersTest, JovRegistersWithoutListAccessAreReadBlockByBlock) {
    RegisterModelDevice probe = BlockProbe();
    probe.Set(3, 0x33);
    probe.Set(150, 0x150);
    const std::vector<integer_variant> values =
        Scripting::ReadRegisterValues({150, 3, 150}, probe, target, targets::abi::jov);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].to_uint64(), 0x150u);
    EXPECT_EQ(values[1].to_uint64(), 0x33u);
    EXPECT_EQ(values[2].to_uint64(), 0x150u);
    EXPECT_EQ(probe.blockReads, (std::vector<std::string>{"general", "static_config"}));
    EXPECT_EQ(probe.indexReads, 0);

    // Registers outside every block are refused before anything is read.
    probe.blockReads.clear();
    const auto refused = InvalidArgOf([&] {
        Scripting::ReadRegisterValues({3, 150, 160}, probe, target, targets::abi::jov);
    });
    EXPECT_EQ(refused.first,
              "Cannot read registers because the following registers are not supported by the "
              "probe: " +
                  targets::register_display_name(targets::abi::jov, 160));
    EXPECT_EQ(refused.second, "Registers");
    EXPECT_TRUE(probe.blockReads.empty());
}

TEST(RegisterHelpersTest, OtherRegistersAndListProbesTravelInOneListExchange) {
    RegisterModelDevice jovLists(VrellSerialNum::Quillbox, 1, 1, 0, 0);
    jovLists.Set(160, 0x160);
    EXPECT_EQ(
        Scripting::ReadRegisterValues({160}, jovLists, target, targets::abi::jov).at(0).to_uint64(),
        0x160u);
    RegisterModelDevice mips = BlockProbe();
    mips.Set(66, 0x80001000);
    EXPECT_EQ(
        Scripting::ReadRegisterValues({66}, mips, target, targets::abi::o32).at(0).to_uint64(),
        0x80001000u);
    for (const RegisterModelDevice* probe : {&jovLists, &mips}) {
        EXPECT_EQ(probe->indexReads, 1);
        EXPECT_TRUE(probe->blockReads.empty());
    }
}

TEST(RegisterHelpersTest, WritesNeedAValueForEveryRegister) {
    struct Case {
        const char* what;
        RegisterModelDevice probe;
        std::uint32_t abi;
    };
    Case cases[] = {
        {"list", RegisterModelDevice(VrellSerialNum::Simulator), targets::abi::jov},
        {"blocks", BlockProbe(), targets::abi::jov},
        {"mips", BlockProbe(), targets::abi::o32},
    };
    const std::vector<std::uint32_t> ids = {3, 4, 5};
    for (Case& c : cases) {
        for (std::uint32_t id : ids) {
            c.probe.Set(id, 0x100 + id);
        }
        const auto refused = InvalidArgOf([&] {
            Scripting::WriteRegisterValues(ids, {std::uint32_t{1}, std::uint32_t{2}}, c.probe,
                                           target, c.abi);
        });
        EXPECT_NE(refused.first, "no error") << c.what;
        EXPECT_EQ(refused.second, "Values") << c.what;
        EXPECT_TRUE(c.probe.written.empty()) << c.what;
        EXPECT_EQ(c.probe.indexWrites, 0) << c.what;
        EXPECT_TRUE(c.probe.blockReads.empty()) << c.what;
        const auto empty = InvalidArgOf([&] {
            Scripting::WriteRegisterValues(ids,
                                           {std::uint32_t{1}, integer_variant(), std::uint32_t{3}},
                                           c.probe, target, c.abi);
        });
        EXPECT_EQ(empty, std::make_pair(std::string("Cannot write register 4: its value is empty"),
                                        std::string("Values")))
            << c.what;
        EXPECT_TRUE(c.probe.written.empty()) << c.what;

        // One more value than registers: the extra one goes nowhere.
        Scripting::WriteRegisterValues(
            ids, {std::uint32_t{1}, std::uint32_t{2}, std::uint32_t{3}, std::uint32_t{4}}, c.probe,
            target, c.abi);
        EXPECT_EQ(c.probe.Value(3), 1u) << c.what;
        EXPECT_EQ(c.probe.Value(4), 2u) << c.what;
        EXPECT_EQ(c.probe.Value(5), 3u) << c.what;
        for (const integer_variant& value : c.probe.written) {
            EXPECT_TRUE(value.valid()) << c.what;
        }
    }
}

TEST(RegisterHelpersTest, BlockWritesChangeOnlyTheGivenRegisters) {
    RegisterModelDevice probe = BlockProbe();
    probe.Set(0, 0xA0);
    probe.Set(1, 0xA1);
    probe.Set(149, 0x149);
    probe.Set(150, 0x150);
    Scripting::WriteRegisterValues({150, 1}, {std::uint32_t{0x5150}, std::uint32_t{0x51}}, probe,
                                   target, targets::abi::jov);
    EXPECT_EQ(probe.blockReads, (std::vector<std::string>{"general", "static_config"}));
    EXPECT_EQ(probe.blockWrites, (std::vector<std::string>{"general", "static_config"}));
    EXPECT_EQ(probe.Value(0), 0xA0u);
    EXPECT_EQ(probe.Value(1), 0x51u);
    EXPECT_EQ(probe.Value(149), 0x149u);
    EXPECT_EQ(probe.Value(150), 0x5150u);
}

TEST(RegisterHelpersTest, RegisterNamesAndNumbersBecomeIds) {
    const std::uint32_t pc = targets::register_index(targets::abi::o32, "pc");
    EXPECT_EQ(Scripting::RegisterIdFromAny(targets::abi::o32, Scripting::Any("pc")), pc);
    EXPECT_EQ(Scripting::RegisterIdFromAny(targets::abi::o32, Scripting::Any(7)), 7u);
    EXPECT_EQ(Scripting::RegisterIdsFromAny(targets::abi::o32,
                                            Scripting::Any(std::vector<Scripting::Any>{
                                                Scripting::Any("pc"), Scripting::Any(5)})),
              (std::vector<std::uint32_t>{pc, 5}));
    EXPECT_EQ(Scripting::RegisterIdsFromAny(targets::abi::o32, Scripting::Any(9)),
              (std::vector<std::uint32_t>{9}));
    EXPECT_THROW(Scripting::RegisterIdFromAny(targets::abi::o32, Scripting::Any("nosuchreg")),
                 std::runtime_error);
}

TEST(RegisterHelpersTest, RegisterValuesConvertAtTheRegistersSizeAndKind) {
    struct Case {
        std::uint32_t abi;
        std::uint32_t id;
        bool floating;
    };
    const Case cases[] = {
        {targets::abi::o32, 2, false},   {targets::abi::o32, 32, true},
        {targets::abi::n64, 340, true},  {targets::abi::korva, 291, true},
        {targets::abi::korva, 0, false}, {targets::abi::jov, 32, false},
    };
    for (const Case& c : cases) {
        const std::uint32_t size = targets::register_size(c.abi, c.id);
        const integer_variant raw = integer_variant::from_bytes(0x3F800000u, size, false);
        const variant value = Scripting::RegisterValueToVariant(raw, c.id, c.abi);
        EXPECT_EQ(value.kind() == variant::kind_floating ||
                      value.kind() == variant::kind_raw_single ||
                      value.kind() == variant::kind_raw_double,
                  c.floating)
            << c.abi << " " << c.id;
        EXPECT_EQ(Scripting::VariantToRegisterValue(value, c.id, c.abi), raw)
            << c.abi << " " << c.id;
    }
}

TEST(RegisterHelpersTest, ScriptValuesBecomeRegisterValuesByTheirKind) {
    EXPECT_EQ(Scripting::VariantFromAny(Scripting::Any("0x10")).to_uint64(), 16u);
    EXPECT_EQ(Scripting::VariantFromAny(Scripting::Any("-2")).to_int64(), -2);
    EXPECT_EQ(Scripting::VariantFromAny(Scripting::Any(7)).to_uint64(), 7u);
    EXPECT_EQ(Scripting::VariantFromAny(Scripting::Any(true)).to_uint64(), 1u);
    EXPECT_EQ(Scripting::VariantFromAny(Scripting::Any(1.5)).to_double(), 1.5);
    EXPECT_EQ(Scripting::VariantFromAny(Scripting::Any(Scripting::Complex(2.5, 1))).to_double(),
              2.5);

    const Scripting::Any list(std::vector<std::uint32_t>{1, 2}, "Values");
    EXPECT_EQ(InvalidArgOf([&] { Scripting::VariantFromAny(list); }),
              std::make_pair(std::string("Unexpected list"), std::string("Values")));
    const Scripting::Any blob(Scripting::Blob::copy_of("ab", 2), "Value");
    EXPECT_EQ(
        InvalidArgOf([&] { Scripting::VariantFromAny(blob); }),
        std::make_pair("Unexpected type " + std::to_string(blob.type()), std::string("Value")));
}

TEST(RegisterHelpersTest, ReadModifyWriteOperationsParseWithTheirFlags) {
    struct Case {
        const char* text;
        std::uint64_t operand;
        std::uint8_t operation;
        std::uint64_t operandAfter;
        bool restore, newValues, oldValues, atomic;
    };
    const Case cases[] = {
        {"=", 5, 0, 5, false, false, false, false},
        {"+,restore", 5, 1, 5, true, false, false, false},
        {"^,old_values,atomic", 5, 2, 5, false, false, true, true},
        {"-,new_values", 5, 1, ~std::uint64_t{0} - 4, false, true, false, false},
        {"=,restore,new_values,old_values,atomic", 1, 0, 1, true, true, true, true},
    };
    for (const Case& c : cases) {
        std::uint64_t operand = c.operand;
        const Scripting::ReadModWriteOperation parsed =
            Scripting::ParseReadModWriteOperation(c.text, operand);
        EXPECT_EQ(parsed.operation, c.operation) << c.text;
        EXPECT_EQ(operand, c.operandAfter) << c.text;
        EXPECT_EQ(parsed.restore, c.restore) << c.text;
        EXPECT_EQ(parsed.newValues, c.newValues) << c.text;
        EXPECT_EQ(parsed.oldValues, c.oldValues) << c.text;
        EXPECT_EQ(parsed.atomic, c.atomic) << c.text;
    }
    for (const char* text : {"*", "", "restore,="}) {
        std::uint64_t operand = 5;
        EXPECT_EQ(InvalidArgOf([&] { Scripting::ParseReadModWriteOperation(text, operand); }),
                  std::make_pair("Operation not supported : " + std::string(text),
                                 std::string("Operation")));
        EXPECT_EQ(operand, 5u);
    }
}

TEST(RegisterHelpersTest, AnInvalidElementSizeIsNamed) {
    EXPECT_EQ(InvalidArgOf([] { Scripting::ThrowInvalidElementSize(3); }),
              std::make_pair(std::string("Invalid ElementSize '3'"), std::string("ElementSize")));
}

} // namespace
