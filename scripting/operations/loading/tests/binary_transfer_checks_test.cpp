#include "scripting/operations/loading/binary_transfer_checks.h"

#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using Scripting::BinaryLoadLength;
using Scripting::CheckByteRange;

TEST(BinaryLoadLength, IsBoundByTheBytesAfterTheOffset) {
    struct Case {
        std::uint64_t requested, size, offset, expected;
    };
    const Case cases[] = {
        {0xffffffff, 100, 0, 100},
        {0xffffffff, 100, 30, 70},
        {50, 100, 30, 50},
        {70, 100, 30, 70},
        {0, 100, 0, 0},
        {10, 100, 100, 0},
        {10, 100, 200, 0},
        {10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BinaryLoadLength(c.requested, c.size, c.offset), c.expected)
            << c.requested << " " << c.size << " " << c.offset;
    }
}

TEST(CheckByteRange, RefusesRangesPastTheEndOfNarrowAddresses) {
    struct Case {
        std::uint64_t address, length;
        bool narrow, refused;
    };
    const Case cases[] = {
        {0x80000000, 0x1000, true, false},
        {0xFFFFFF00, 0x100, true, false},
        {0xFFFFFF00, 0x101, true, true},
        {0xFFFFFFFF, 0, true, false},
        {0x100000000, 0, true, false},
        {0x100000001, 0, true, true},
        {0, 0xFFFFFFFF, true, false},
        {1, 0xFFFFFFFF, true, false},
        {2, 0xFFFFFFFF, true, true},
        {0xFFFFFF00, 0x200, false, false},
        {0xFFFFFFFFFFFFFF00, 0x100, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " " + std::to_string(c.length));
        if (!c.refused) {
            EXPECT_NO_THROW(CheckByteRange(c.address, c.length, c.narrow, "Address"));
            continue;
        }
        try {
            CheckByteRange(c.address, c.length, c.narrow, "Address");
            ADD_FAILURE() << "not refused";
        } catch (const Scripting::InvalidArgError& error) {
            EXPECT_EQ(error.argument_name(), "Address");
        }
    }
    try {
        CheckByteRange(0xFFFFFF00, 0x200, true, "Address");
    } catch (const Scripting::InvalidArgError& error) {
        EXPECT_EQ(error.message(),
                  "Address 0xffffff00 with length 0x200 passes the end of the 32-bit address "
                  "space");
    }
}

TEST(FileSizeOrZero, ReadsRegularFilesOnly) {
    char folder[] = "/tmp/xq_size_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/data";
    std::ofstream(file, std::ios::binary) << std::string(1234, 'x');
    EXPECT_EQ(Scripting::FileSizeOrZero(file), 1234u);
    EXPECT_EQ(Scripting::FileSizeOrZero(folder), 0u);
    EXPECT_EQ(Scripting::FileSizeOrZero(file + ".missing"), 0u);
    std::remove(file.c_str());
    ::rmdir(folder);
}

} // namespace
