#include "symbols/korva_register_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

struct KorvaNumberCase {
    std::uint32_t from;
    std::int32_t to;
};

// Both ends of every range of the raw scheme, and the moved registers one by one.
TEST(KorvaRegisterNumbers, RawToGeneric) {
    const KorvaNumberCase cases[] = {
        {0, 80},    {1, 112},   {30, 95},   {31, 127},  {32, 48},         {33, 64},
        {46, 55},   {47, 71},   {48, -1},   {63, -1},   {64, 3},          {65, 1},
        {66, 2},    {67, 0},    {68, 4},    {95, 31},   {96, 96},         {97, 128},
        {126, 111}, {127, 143}, {128, 72},  {135, 79},  {136, 56},        {143, 63},
        {144, 144}, {159, 159}, {160, 216}, {161, 220}, {166, 219},       {167, 223},
        {168, 224}, {169, 228}, {190, 243}, {191, 247}, {192, 275},       {193, 283},
        {198, 278}, {199, 286}, {200, 40},  {201, 41},  {202, -1},        {207, -1},
        {208, 32},  {213, 37},  {214, -1},  {215, -1},  {223, -1},        {224, 291},
        {239, 306}, {240, 315}, {243, 318}, {244, -1},  {0x7FFFFFFF, -1}, {0xFFFFFFFF, -1},
    };
    for (const KorvaNumberCase& c : cases)
        EXPECT_EQ(symbols::KorvaGenericRegisterFromRaw(c.from), c.to) << "raw " << c.from;
}

// Both ends of every range of the generic scheme.
TEST(KorvaRegisterNumbers, GenericToRaw) {
    const KorvaNumberCase cases[] = {
        {0, 67},    {1, 65},    {2, 66},    {3, 64},          {4, 68},          {31, 95},
        {32, 208},  {37, 213},  {38, 214},  {39, 215},        {40, 200},        {41, 201},
        {42, -1},   {47, -1},   {48, 32},   {55, 46},         {56, 136},        {63, 143},
        {64, 33},   {71, 47},   {72, 128},  {79, 135},        {80, 0},          {95, 30},
        {96, 96},   {111, 126}, {112, 1},   {127, 31},        {128, 97},        {143, 127},
        {144, 144}, {159, 159}, {160, -1},  {215, -1},        {216, 160},       {219, 166},
        {220, 161}, {223, 167}, {224, 168}, {247, 191},       {248, -1},        {274, -1},
        {275, 192}, {278, 198}, {279, -1},  {282, -1},        {283, 193},       {286, 199},
        {287, -1},  {290, -1},  {291, 224}, {306, 239},       {307, -1},        {314, -1},
        {315, 240}, {318, 243}, {319, -1},  {0x7FFFFFFF, -1}, {0xFFFFFFFF, -1},
    };
    for (const KorvaNumberCase& c : cases)
        EXPECT_EQ(symbols::KorvaRawRegisterFromGeneric(c.from), c.to) << "generic " << c.from;
}

// Every raw number with a generic one comes back from it, and no two share one; every generic
// number with a raw one comes back from it, but for 38 and 39, whose raw numbers have none.
TEST(KorvaRegisterNumbers, RoundTrips) {
    std::set<std::int32_t> generics;
    int mapped = 0;
    for (std::uint32_t raw = 0; raw <= 300; ++raw) {
        const std::int32_t generic = symbols::KorvaGenericRegisterFromRaw(raw);
        if (generic < 0)
            continue;
        ++mapped;
        EXPECT_TRUE(generics.insert(generic).second) << "raw " << raw;
        EXPECT_EQ(symbols::KorvaRawRegisterFromGeneric(static_cast<std::uint32_t>(generic)),
                  static_cast<std::int32_t>(raw))
            << "raw " << raw;
    }
    // 0-47, 64-201, 208-213, 224-243.
    EXPECT_EQ(mapped, 48 + 138 + 6 + 20);
    for (std::uint32_t generic = 0; generic <= 400; ++generic) {
        const std::int32_t raw = symbols::KorvaRawRegisterFromGeneric(generic);
        if (raw < 0)
            continue;
        const std::int32_t back =
            symbols::KorvaGenericRegisterFromRaw(static_cast<std::uint32_t>(raw));
        if (generic == 38 || generic == 39)
            EXPECT_EQ(back, -1) << "generic " << generic;
        else
            EXPECT_EQ(back, static_cast<std::int32_t>(generic)) << "generic " << generic;
    }
}

} // namespace
