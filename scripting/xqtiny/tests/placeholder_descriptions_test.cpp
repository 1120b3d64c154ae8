#include "scripting/xqtiny/placeholder_descriptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Fails every access: the placeholder descriptions must never reach the target.
class RefusingAccessor : public targets::accessor {
public:
    std::uint32_t read_word(const TargetAddress&, std::uint32_t) override {
        throw std::logic_error("memory read");
    }
    std::vector<integer_variant> read_registers(const std::vector<std::uint32_t>&) override {
        throw std::logic_error("register read");
    }
    void write_registers(const std::vector<std::uint32_t>&,
                         const std::vector<integer_variant>&) override {
        throw std::logic_error("register write");
    }
    bool has_register(std::uint32_t) override { throw std::logic_error("register test"); }
};

TEST(PlaceholderDescriptionsTest, AnOfflineMipsCoreAnswersWhatItWasMadeWith) {
    targets::offline_cpu_info info("", 5, 0, 1);
    EXPECT_EQ(info.architecture(), 5u);
    EXPECT_FALSE(info.is_big_endian());
    EXPECT_EQ(info.num_vpe(), 1u);
    EXPECT_FALSE(info.is_valid());
    EXPECT_EQ(info.address_width(), 0u);
    const targets::property_list expected = {{"display_name", std::string()},
                                             {"endian", std::string("little")},
                                             {"is_valid", false},
                                             {"address_width", std::int32_t{0}}};
    EXPECT_EQ(info.properties(), expected);

    targets::offline_cpu_info big("core", 3, 1, 2);
    EXPECT_TRUE(big.is_big_endian());
    EXPECT_EQ(boost::get<std::string>(big.properties().at(0).second), "core");
    EXPECT_EQ(boost::get<std::string>(big.properties().at(1).second), "big");
}

// The properties come through the virtual answers, so a refined description reports its own.
TEST(PlaceholderDescriptionsTest, PropertiesFollowTheAnswersOfADerivedDescription) {
    class Wider : public targets::offline_cpu_info {
    public:
        Wider() : offline_cpu_info("wide", 5, 0, 1) {}
        std::uint32_t address_width() const override { return 64; }
        bool is_valid() const override { return true; }
    };
    const targets::property_list properties = Wider().properties();
    EXPECT_EQ(boost::get<bool>(properties.at(2).second), true);
    EXPECT_EQ(boost::get<std::int32_t>(properties.at(3).second), 64);
}

TEST(PlaceholderDescriptionsTest, ClonesAreDistinctCopies) {
    const targets::offline_cpu_info original("core", 9, 1, 4);
    const boost::shared_ptr<targets::cpu_info> copy = original.clone();
    ASSERT_NE(dynamic_cast<targets::offline_cpu_info*>(copy.get()), nullptr);
    EXPECT_NE(copy.get(), &original);
    EXPECT_EQ(copy->name(), "core");
    EXPECT_EQ(copy->architecture(), 9u);
    EXPECT_TRUE(copy->is_big_endian());
    EXPECT_EQ(copy->num_vpe(), 4u);

    const targets::empty_cpu_info empty;
    const boost::shared_ptr<targets::cpu_info> emptyCopy = empty.clone();
    ASSERT_NE(dynamic_cast<targets::empty_cpu_info*>(emptyCopy.get()), nullptr);
    EXPECT_NE(emptyCopy.get(), &empty);
}

TEST(PlaceholderDescriptionsTest, AnEmptyDescriptionHasNothingInIt) {
    const targets::empty_cpu_info info;
    EXPECT_EQ(info.name(), "");
    EXPECT_FALSE(info.is_big_endian());
    EXPECT_EQ(info.architecture(), 0u);
    EXPECT_EQ(info.num_vpe(), 0u);
    EXPECT_TRUE(info.properties().empty());
    EXPECT_FALSE(info.is_valid());
    EXPECT_EQ(info.address_width(), 0u);
}

TEST(PlaceholderDescriptionsTest, ReadingTheConfigurationTouchesNoTargetAndChangesNothing) {
    RefusingAccessor target;
    targets::offline_cpu_info offline("core", 5, 1, 2);
    targets::empty_cpu_info empty;
    offline.read_configuration(target);
    empty.read_configuration(target);
    offline.set_breakpoint_features(0xF, 0xF);
    EXPECT_EQ(offline.name(), "core");
    EXPECT_TRUE(offline.is_big_endian());
    EXPECT_EQ(offline.num_vpe(), 2u);
    EXPECT_TRUE(empty.properties().empty());
}

} // namespace
