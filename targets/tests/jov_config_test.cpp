#include "targets/jov_config.h"

#include "targets/register_naming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using targets::jov::config;

// A target whose memory holds one version word, or whose reads fail.
class version_reader : public targets::memory_accessor {
public:
    std::uint32_t read_word(const TargetAddress& address, std::uint32_t access) override {
        reads.push_back(address);
        accesses.push_back(access);
        if (fail) {
            throw std::runtime_error("no answer");
        }
        return word;
    }

    std::uint32_t word = 0;
    bool fail = false;
    std::vector<TargetAddress> reads;
    std::vector<std::uint32_t> accesses;
};

TEST(JovConfigTest, VersionNameAndInstructionSetFromTheIdentification) {
    const struct {
        std::uint32_t id;
        std::uint32_t version_word;
        std::int32_t version;
        bool variable_length_isa;
    } cases[] = {
        {0x0F010001, 0, 220, false},
        {0x0F010002, 0, 230, false},
        {0x0F010003, 0, 310, false},
        {0x0F010004, 0, 320, false},
        {0x0F010005, 0, 330, false},
        {0x0F010003, 0x00040500, 310, false}, // known types ignore the version word
        {0x0F010010, 0x00040500, 560, true},
        {0x0F010010, 0, 420, false},
        {0x0F010000, 0, 420, false},
        {0x0F01000F, 0x00030400, 450, false}, // type 15 is not above 15
        {0x0F010010, 0x00030400, 450, true},
        {0x0F010010, 0x00030300, 440, false},
        {0x12345678, 0x00040500, 220, false},
    };
    for (const auto& c : cases) {
        const config d(c.id, c.version_word, 0);
        EXPECT_EQ(d.version(), c.version) << std::hex << c.id << " " << c.version_word;
        EXPECT_EQ(d.name(), "JOV" + std::to_string(c.version));
        EXPECT_EQ(d.has_variable_length_isa(), c.variable_length_isa) << std::hex << c.id;
    }
}

TEST(JovConfigTest, PropertiesInOrderWithTheThreadNumberOnlyForVersion320) {
    config v320(0x0F010004, 0, 2);
    v320.set_thread_number(5);
    const targets::property_list expected320 = {
        {"display_name", std::string("JOV320")},
        {"variable_length_isa", false},
        {"number_of_vu_units", std::int32_t{2}},
        {"vedra_thread_no", std::int32_t{5}},
    };
    EXPECT_EQ(v320.properties(), expected320);

    const config v560(0x0F010010, 0x00040500, 4);
    const targets::property_list expected560 = {
        {"display_name", std::string("JOV560")},
        {"variable_length_isa", true},
        {"number_of_vu_units", std::int32_t{4}},
    };
    EXPECT_EQ(v560.properties(), expected560);
}

TEST(JovConfigTest, FixedAnswers) {
    const config d(0x0F010003, 0, 0);
    EXPECT_FALSE(d.is_big_endian());
    EXPECT_EQ(d.architecture(), 4u);
    EXPECT_EQ(targets::default_abi_for_architecture(d.architecture()), targets::abi::jov);
    EXPECT_EQ(d.num_vpe(), 1u);
    EXPECT_EQ(d.address_width(), 32u);
    EXPECT_TRUE(d.is_valid());
    EXPECT_FALSE(config(0xFFFFFFFF, 0, 0).is_valid());
    EXPECT_TRUE(config(0x12345678, 0, 0).is_valid());
}

TEST(JovConfigTest, CloneIsAnIndependentCopy) {
    config original(0x0F010010, 0x00040500, 3);
    original.set_thread_number(7);
    const auto copy = boost::dynamic_pointer_cast<config>(original.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id(), 0x0F010010u);
    EXPECT_EQ(copy->version_word(), 0x00040500u);
    EXPECT_EQ(copy->vu_units(), 3);
    EXPECT_EQ(copy->thread_number(), 7);
    copy->set_thread_number(1);
    EXPECT_EQ(original.thread_number(), 7);
}

TEST(JovConfigTest, MadeFromTheTargetReadsTheVersionWordOnlyForUnknownTypes) {
    const struct {
        std::uint32_t id;
        bool fail;
        bool reads;
        std::int32_t version;
    } cases[] = {
        {0x0F010010, false, true, 560},
        {0x0F010010, true, true, 420},
        {0x0F010003, false, false, 310},
        {0x12345678, false, false, 220},
    };
    for (const auto& c : cases) {
        version_reader reader;
        reader.word = 0x00040500;
        reader.fail = c.fail;
        const auto d = targets::jov::make_config(c.id, reader);
        EXPECT_EQ(d->version(), c.version) << std::hex << c.id;
        EXPECT_EQ(d->thread_number(), 0);
        EXPECT_EQ(d->vu_units(), 0);
        ASSERT_EQ(reader.reads.size(), c.reads ? 1u : 0u);
        if (c.reads) {
            EXPECT_EQ(reader.reads[0].value, 0x02000478u);
            EXPECT_EQ(reader.reads[0].kind, TargetAddress::kind_32);
            EXPECT_EQ(reader.reads[0].space, 0u);
            EXPECT_EQ(reader.accesses[0], 12u);
            EXPECT_EQ(d->version_word(), c.fail ? 0u : 0x00040500u);
        }
    }
}

TEST(JovConfigTest, MadeFromACoreRecord) {
    targets::core_record record(60, 0);
    record[51] = 0x0F010010;
    record[52] = 0x00040500;
    auto d = targets::jov::make_config(record);
    EXPECT_EQ(d->id(), 0x0F010010u);
    EXPECT_EQ(d->version(), 560);

    record[52] = 0xFFFFFFFF;
    d = targets::jov::make_config(record);
    EXPECT_EQ(d->version_word(), 0u);
    EXPECT_EQ(d->version(), 420);

    EXPECT_THROW(targets::jov::make_config(targets::core_record(52, 0)), std::out_of_range);
}

TEST(JovConfigTest, RegisterContextsTrimmedByVersion) {
    const struct {
        std::uint32_t category;
        std::int32_t version;
        std::vector<std::uint32_t> prefix; // the first registers
        std::size_t count;
    } cases[] = {
        {2, 220, {159}, 1},
        {2, 229, {159}, 1},
        {2, 230, {159, 193}, 2},
        {2, 309, {159, 193}, 2},
        {2, 310, {159, 193, 194, 195}, 4},
        {11, 300, {165, 166, 167, 175}, 18},
        {11, 309, {165}, 18},
        {11, 310, {165}, 26},
        {11, 320, {165}, 26},
        {0, 220, {0, 1}, 143},
        {10, 220, {147, 148, 149, 150, 153}, 22},
    };
    for (const auto& c : cases) {
        const auto context = targets::jov::register_context(c.category, c.version);
        ASSERT_TRUE(context) << c.category;
        const auto& indexes = context->indexes;
        ASSERT_EQ(indexes.size(), c.count) << c.category << " " << c.version;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), indexes.begin()))
            << c.category << " " << c.version;
    }

    const auto callstack = targets::jov::register_context(11, 310);
    EXPECT_EQ(callstack->name, "callstack");
    EXPECT_EQ(std::vector<std::uint32_t>(callstack->indexes.end() - 8, callstack->indexes.end()),
              (std::vector<std::uint32_t>{197, 198, 199, 200, 201, 202, 203, 204}));
    const auto general = targets::jov::register_context(0, 330);
    EXPECT_EQ(general->name, "general");
    const auto pairs = targets::context_registers(targets::abi::jov, "general");
    ASSERT_EQ(general->indexes.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(general->indexes[i], pairs[i].first);
    }

    for (std::uint32_t other : {1u, 3u, 8u, 9u, 12u}) {
        EXPECT_FALSE(targets::jov::register_context(other, 330)) << other;
    }
}

TEST(JovConfigTest, RegisterTableIsANewDenseViewOverTheSameRows) {
    const auto a = targets::jov::register_table();
    const auto b = targets::jov::register_table();
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(&a->lookup(7), &b->lookup(7));
    EXPECT_EQ(a->abi(), targets::abi::jov);
    EXPECT_FALSE(a->sparse());
    EXPECT_EQ(a->size(), 2434u);
    EXPECT_TRUE(a->contains(2433));
    EXPECT_EQ(a->name(2433), "OCOMBSUM1I");
    EXPECT_FALSE(a->contains(2434));
    try {
        a->lookup(2434);
        ADD_FAILURE();
    } catch (const registers::invalid_register_index& e) {
        EXPECT_EQ(std::string(e.what()), "2434 is not a valid register index in this table");
    }
}

} // namespace
