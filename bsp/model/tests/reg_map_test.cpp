#include "bsp/model/reg_map.h"

#include "bsp/model/elements.h"
#include "foundation/tests/support/thrown_message.h"
#include "targets/mips_register_naming.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using targets::mips::cp0_index;

boost::shared_ptr<bsp::Reg> AddReg(bsp::Object& parent, const std::string& name,
                                   const std::string& address, const std::string& type = "",
                                   const std::string& description = "") {
    boost::shared_ptr<bsp::Reg> reg(new bsp::Reg);
    reg->SetName(name);
    reg->address = address;
    reg->memoryTypeName = type;
    reg->description = description;
    parent.AddChild(reg);
    return reg;
}

boost::shared_ptr<bsp::Format> AddField(bsp::Object& reg, const std::string& name,
                                        std::uint64_t mask, std::int32_t shift) {
    boost::shared_ptr<bsp::Format> field(new bsp::Format);
    field->SetName(name);
    field->mask = integer_variant(mask);
    field->shift = shift;
    reg.AddChild(field);
    return field;
}

void AddValue(bsp::Object& field, const std::string& name, std::uint32_t value) {
    boost::shared_ptr<bsp::Value> v(new bsp::Value);
    v->SetName(name);
    v->value = integer_variant(value);
    field.AddChild(v);
}

TEST(BspRegMap, RegisterReferencesFromAddresses) {
    struct Case {
        std::string address;
        std::string type;
        std::string reference;
    };
    const Case cases[] = {
        {"$cp0.12.0", "", "cp0.12.0"},
        {"$guest_cp0.9.0", "cp", "guest_cp0.9.0"},
        {"0x30", "cp", "cp0.12.0"},
        {"0x1F0", "cp", "cp0.28.3"},
        {"0x13c", "cp", "cp0.15.2"},
        {"0x40000", "cp", "cp1.0.0"},
        {"0x1000", "", ""},
        {"0x30", "CP", ""},
        {"abc", "cp", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bsp::RegMap::RegisterReference(c.address, c.type), c.reference) << c.address;
    }
}

TEST(BspRegMap, NamesAndDescriptionsByRegisterIndex) {
    bsp::Processor processor;
    const boost::shared_ptr<bsp::Module> holder(new bsp::Module);
    holder->SetName("cp0");
    processor.AddChild(holder);
    AddReg(*holder, "Status", "$cp0.12.0", "", "first");
    AddReg(*holder, "SR", "0x30", "cp", "second");
    AddReg(*holder, "Config3", "0x1c0", "cp", "config 3");
    AddReg(*holder, "Plain", "0x1000");
    AddReg(*holder, "Bad", "abc", "cp");

    const bsp::RegMap map(processor);
    EXPECT_EQ(map.GetRegisterNames(cp0_index(12, 0)), (std::vector<std::string>{"Status", "SR"}));
    EXPECT_EQ(map.GetRegisterDescription(cp0_index(12, 0)), "second");
    EXPECT_EQ(map.GetRegisterNames(cp0_index(16, 3)), (std::vector<std::string>{"Config3"}));
    EXPECT_EQ(map.GetRegisterDescription(cp0_index(16, 3)), "config 3");

    const std::uint32_t unused = cp0_index(9, 0);
    const std::string expected = "No register with index " + std::to_string(unused) + " found";
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { map.GetRegisterNames(unused); }),
              expected);
    EXPECT_EQ(
        test_support::message_of<std::runtime_error>([&] { map.GetRegisterDescription(unused); }),
        expected);
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { map.GetRegisterFields(unused); }),
              expected);
}

TEST(BspRegMap, FieldBitPositionsAndValues) {
    bsp::Module module;
    const auto status = AddReg(module, "Status", "$cp0.12.0");
    AddField(*status, "IM", 0xF0, 0);
    const auto en = AddField(*status, "EN", 0x20, -5);
    AddValue(*en, "Clear", 0);
    AddValue(*en, "Set", 1);
    AddField(*status, "None", 0, 0);
    AddField(*status, "Top", 0x8000000000000000ull, 0);
    AddField(*status, "Wide", 0xFF00, -8);
    // The most negative right shift: the bit positions are taken in 64 bits, without overflow.
    AddField(*status, "Far", 0xF, -2147483647 - 1);
    const auto other = AddReg(module, "Other", "0x1000");
    AddField(*other, "Ignored", 1, 0);

    const bsp::RegMap map(module);
    const std::vector<bsp::RegMap::Field> fields = map.GetRegisterFields(cp0_index(12, 0));
    struct Expected {
        std::string name;
        std::int64_t msb;
        std::int64_t lsb;
        std::string enumName;
        std::size_t values;
    };
    const Expected expected[] = {
        {"IM", 7, 4, "", 0},    {"EN", 5, 5, "EN_enum", 2},
        {"None", -1, 0, "", 0}, {"Top", 63, 63, "", 0},
        {"Wide", 15, 8, "", 0}, {"Far", 2147483647, 2147483648LL, "", 0},
    };
    ASSERT_EQ(fields.size(), sizeof expected / sizeof expected[0]);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, expected[i].name);
        EXPECT_EQ(fields[i].msb, expected[i].msb) << expected[i].name;
        EXPECT_EQ(fields[i].lsb, expected[i].lsb) << expected[i].name;
        EXPECT_EQ(fields[i].enumName, expected[i].enumName);
        EXPECT_EQ(fields[i].values.size(), expected[i].values);
    }
    EXPECT_EQ(fields[1].values[0].first, "Clear");
    EXPECT_EQ(fields[1].values[0].second, integer_variant(std::uint32_t{0}));
    EXPECT_EQ(fields[1].values[1].first, "Set");
    EXPECT_EQ(fields[1].values[1].second, integer_variant(std::uint32_t{1}));
}

TEST(BspRegMap, UnknownReferencesFailTheConstruction) {
    bsp::Module module;
    AddReg(module, "Status", "$cp0.12.0");
    AddReg(module, "Nowhere", "$no_such_register");
    EXPECT_THROW(bsp::RegMap map(module), std::runtime_error);
}

} // namespace
