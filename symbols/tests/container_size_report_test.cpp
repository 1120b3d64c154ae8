/*
 * Checks the one-line size report that PrintContainerSize writes for a container: name, element
 * count and byte total in columns. ReportLine captures the line from a string stream first set to
 * hex and left alignment, so a matching line also proves that the call sets base and alignment
 * itself. One table of cases then compares whole lines, down to the padding and the newline.
 */
#include "symbols/container_size_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A container as large as a report may meet, without its elements.
struct ReportedContainer {
    using value_type = std::uint32_t;
    // At four bytes an element the byte total is 1234567 * 4 = 4938268, so both numbers need two
    // separators.
    std::size_t size() const { return 1234567; }
};

// A record of the size of the readers' 40-byte entries.
struct ReportedRecord {
    char bytes[40];
};

// Thousands grouped with commas.
struct ReportGrouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The string holds one char of value 3, a group size and not the digit. The last size repeats,
    // so 1234567 becomes 1,234,567.
    std::string do_grouping() const override { return "\3"; }
};

template <class Container>
std::string ReportLine(const Container& container, const std::string& name,
                       const std::locale& locale = std::locale::classic()) {
    std::ostringstream out;
    out.imbue(locale);
    // Whatever the stream was set to before, the numbers come out in decimal.
    out << std::hex << std::left;
    symbols::PrintContainerSize(out, container, name);
    EXPECT_TRUE(out.flags() & std::ios::right) << name;
    EXPECT_TRUE(out.flags() & std::ios::dec) << name;
    return out.str();
}

TEST(PrintContainerSize, NameCountAndBytesInTheirColumns) {
    const std::string longName(45, 'n');
    // The columns are 40, 10 and 14 characters wide, padded on the left: "scopes" gets 34 spaces,
    // the count 3 gets 9, and the bytes 3 * 4 = 12 get 12.
    const struct {
        const char* what;
        std::string line;
        std::string expected;
    } cases[] = {
        {"three words", ReportLine(std::vector<std::uint32_t>(3), "scopes"),
         std::string(34, ' ') + "scopes.size = " + std::string(9, ' ') + "3(" +
             std::string(12, ' ') + "12)\n"},
        {"empty", ReportLine(std::vector<std::uint32_t>(), "scopes"),
         std::string(34, ' ') + "scopes.size = " + std::string(9, ' ') + "0(" +
             std::string(13, ' ') + "0)\n"},
        {"40-byte records", ReportLine(std::vector<ReportedRecord>(17), "entries"),
         std::string(33, ' ') + "entries.size = " + std::string(8, ' ') + "17(" +
             std::string(11, ' ') + "680)\n"},
        {"a name longer than its column", ReportLine(std::vector<std::uint32_t>(1), longName),
         longName + ".size = " + std::string(9, ' ') + "1(" + std::string(13, ' ') + "4)\n"},
        {"grouped by the locale",
         ReportLine(ReportedContainer(), "names",
                    std::locale(std::locale::classic(), new ReportGrouping)),
         std::string(35, ' ') + "names.size = " + " 1,234,567(" + std::string(5, ' ') +
             "4,938,268)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, c.expected) << c.what;
}

} // namespace
