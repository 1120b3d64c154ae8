// The one conversion between the kinds of the tables' handles: the same entry as a handle of
// another kind.

#include "debug/threads/program_file_entries.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ProgramFileEntries, AHandleOfAnotherKindNamesTheSameEntry) {
    const struct {
        std::uint32_t owner;
        std::uint64_t index;
    } rows[] = {
        {1, 0},
        {1, 0x2a},
        {7, 0x123456789abcdef0ull},
        {handles::io_owner, 3},
        {handles::special_owner, static_cast<std::uint64_t>(-255)},
        // Owner 0 with an index other than all ones is no null handle, and stays as it is.
        {0, 5},
    };
    for (const auto& r : rows) {
        const handles::HiSymHandle symbol(r.owner, r.index);
        const auto list = program_file_entries::HandleOf<handles::HiSymListHandle>(symbol);
        EXPECT_EQ(list, handles::HiSymListHandle(r.owner, r.index)) << r.owner << " " << r.index;
        // And back: the entry is the one it was.
        EXPECT_EQ(program_file_entries::HandleOf<handles::HiSymHandle>(list), symbol);
        EXPECT_EQ(program_file_entries::HandleOf<handles::HiScopeHandle>(list).Index(), r.index);
    }
    // The null handle of one kind is the null handle of the other.
    EXPECT_EQ(program_file_entries::HandleOf<handles::HiSymListHandle>(handles::NullHiSymHandle()),
              handles::NullHiSymListHandle());
    EXPECT_EQ(program_file_entries::HandleOf<handles::HiSymHandle>(handles::HiSymListHandle()),
              handles::NullHiSymHandle());
}

} // namespace
