#include "disasm/carbon_disassembler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace disasm {
namespace {

TEST(CarbonDisassembler, StatusTextsKeepTheirBlanks) {
    struct TextCase {
        int status;
        const char* text;
    };
    const TextCase cases[] = {
        {0, "OK"},
        {1, " CarbonDisassemblerIF::UNSUPPORTED_MODE "},
        {2, " CarbonDisassemblerIF::NO_INSTRUCTION "},
        {3, "CarbonDisassemblerIF::ILLEGAL_ADDRESS "},
        {4, "CarbonDisassemblerIF::ERROR "},
        {5, "error"},
        {-1, "error"},
    };
    for (const TextCase& c : cases) {
        std::ostringstream out;
        out << '[' << static_cast<CarbonDisassemblerIF::Status>(c.status) << ']';
        EXPECT_EQ(out.str(), std::string("[") + c.text + "]") << c.status;
    }
}

} // namespace
} // namespace disasm
