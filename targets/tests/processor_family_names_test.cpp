// The names of the processor-family codes.

#include <gtest/gtest.h>

#include <utility>

#include "targets/processor_family_names.h"

namespace {

TEST(ProgramInfoFamily, CodesNameTheirFamilies) {
    // Codes 0 to 10 and 255 have names. The last two rows cover codes outside that set: 11, just
    // past the run, and -1, a negative one.
    const std::pair<int, const char*> cases[] = {
        {0, "reserved"},   {1, "hitachi"},   {2, "arm"},     {3, "korva"},
        {4, "quv"},        {5, "mips"},      {6, "x86"},     {7, "gdbserver"},
        {8, "shader"},     {9, "mips64"},    {10, "mipscm"}, {255, "register_block"},
        {11, "<unknown>"}, {-1, "<unknown>"}};
    for (const auto& c : cases) {
        // The streamed code tells a failing row apart, since one loop checks them all.
        EXPECT_EQ(targets::ProcessorFamilyName(c.first), c.second) << c.first;
    }
}

} // namespace
