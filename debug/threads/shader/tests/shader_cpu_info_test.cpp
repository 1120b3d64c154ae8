// The shader core description: its fixed answers, the register counts it lists from a
// descriptor, and copies that do not share the list.

#include "debug/threads/shader/shader_cpu_info.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

// Renders each property as "name=value " so that one string comparison checks names, values and
// order. The pointer form of boost::get gives null for another type instead of throwing, so a
// wrong type shows up in the text.
std::string Listing(const targets::property_list& properties) {
    std::ostringstream text;
    for (const auto& property : properties) {
        text << property.first << "=";
        const std::int32_t* number = boost::get<std::int32_t>(&property.second);
        if (number == nullptr)
            text << "<not an integer>";
        else
            text << *number;
        text << " ";
    }
    return text.str();
}

shader::ShaderDescriptor Counted() {
    std::uint8_t bytes[shader::ShaderDescriptor::kSize] = {};
    // Distinct values reveal swapped fields; the last has all bits set to show how a count beyond
    // the signed range is listed.
    const std::uint32_t counts[] = {11, 12, 13, 14, 15, 16, 0xFFFFFFFF}; // from offset 64 on
    for (int c = 0; c < 7; ++c)
        for (int i = 0; i < 4; ++i)
            bytes[64 + 4 * c + i] = static_cast<std::uint8_t>(counts[c] >> (8 * i));
    shader::ShaderDescriptor descriptor;
    descriptor.Assign(bytes, sizeof bytes);
    return descriptor;
}

} // namespace

TEST(ShaderCpuInfo, FixedAnswers) {
    shader::ShaderCpuInfo info;
    EXPECT_EQ(info.name(), "Shader");
    EXPECT_FALSE(info.is_big_endian());
    EXPECT_EQ(info.architecture(), 8u);
    EXPECT_EQ(info.num_vpe(), 1u);
    EXPECT_TRUE(info.is_valid());
    EXPECT_EQ(info.address_width(), 64u);
    EXPECT_TRUE(info.properties().empty());
}

// The list order differs from the record order: num_shared, at offset 72, comes before num_temp,
// at offset 64. Properties are signed 32-bit integers, so 0xFFFFFFFF is listed as -1.
TEST(ShaderCpuInfo, ListsTheCountsInOrderAndCopiesIndependently) {
    shader::ShaderCpuInfo info;
    info.AppendCounts(Counted());
    const std::string expected = "num_shared=13 num_coeff=14 num_index=16 num_internal=-1 "
                                 "num_temp=11 num_vertex=12 num_pixel=15 ";
    EXPECT_EQ(Listing(info.properties()), expected);

    const auto copy = info.clone();
    ASSERT_NE(dynamic_cast<shader::ShaderCpuInfo*>(copy.get()), nullptr);
    EXPECT_EQ(copy->name(), "Shader");
    EXPECT_EQ(Listing(copy->properties()), expected);
    // A second append adds seven more entries rather than replacing the first seven, giving 14,
    // while the copy must keep its own seven.
    info.AppendCounts(Counted());
    EXPECT_EQ(Listing(copy->properties()), expected);
    EXPECT_EQ(info.properties().size(), 14u);
}
