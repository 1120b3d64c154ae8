#include "objfile/section_table_mux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/loaded_program.h"
#include "objfile/tests/support/readelf_view.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::ElfFixturePath;
using objfile_testing::LoadedProgram;
using objfile_testing::ReadelfSection;

// The shared object lies far above the board's program.
constexpr std::uint64_t shared_offset = 0x40000000;

std::vector<ReadelfSection> readelf_sections(const std::string& path) {
    return objfile_testing::ReadelfSections(
        test_support::shell_output("readelf -S -W '" + path + "'"));
}

std::vector<objfile_testing::ReadelfSegment> readelf_segments(const std::string& path) {
    return objfile_testing::ReadelfSegments(
        test_support::shell_output("readelf -l -W '" + path + "'"));
}

// One section as the multiplexer answers it.
struct Seen {
    std::uint32_t owner;
    std::string name;
    std::uint64_t addr, size;
    bool operator==(const Seen& o) const {
        return owner == o.owner && name == o.name && addr == o.addr && size == o.size;
    }
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.owner << " " << s.name << " " << std::hex << s.addr << " " << s.size;
}

std::vector<Seen> walk(CSectionTable& t) {
    std::vector<Seen> seen;
    for (TableRange<handles::SectionHandle> r = t.begin(); r != t.end();
         r.current = t.iterate(r.next))
        seen.push_back(Seen{r.current.Owner(), t.Name(r.current) ? t.Name(r.current) : "",
                            t.AddrImpl(r.current), static_cast<std::uint64_t>(t.Size(r.current))});
    return seen;
}

// What readelf says a member holds: its sections, then its program headers, which the section
// table keeps as records without names; the addresses moved by the member's offset.
void add_member(std::vector<Seen>& all, std::uint32_t owner, const char* name,
                std::uint64_t offset) {
    for (const ReadelfSection& s : readelf_sections(ElfFixturePath(name)))
        all.push_back(Seen{owner, s.name, s.addr + offset, s.size});
    for (const objfile_testing::ReadelfSegment& s : readelf_segments(ElfFixturePath(name)))
        all.push_back(Seen{owner, "", s.vaddr + offset, s.filesz});
}

std::vector<Seen> expected(const LoadedProgram& p, std::uint32_t shared) {
    std::vector<Seen> all;
    add_member(all, p.main_owner, "board_demo_be", 0);
    add_member(all, shared, "shared_be", shared_offset);
    return all;
}

TEST(CSectionTableMux, TheSectionsOfBothMembersAnswerAsOneTable) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    LoadedProgram p(manager, 1, ElfFixturePath("board_demo_be"));
    const std::uint32_t shared = p.Add(ElfFixturePath("shared_be"), shared_offset);
    CSectionTable& t = *p.mux->SectionTable();

    // Iteration runs through the main program's sections and straight on into the shared
    // object's; the extended file, which has none, is passed over.
    const std::vector<Seen> want = expected(p, shared);
    EXPECT_EQ(walk(t), want);
    EXPECT_EQ(t.Elements(), p.mux->FileOfOwner(p.main_owner)->SectionTable()->Elements() +
                                p.mux->FileOfOwner(shared)->SectionTable()->Elements());

    // A section of the member at an offset reads at its own address plus the offset.
    const handles::SectionHandle text =
        p.mux->FileOfOwner(shared)->SectionTable()->HandleForOwner(shared, ".text");
    std::uint64_t own_text = 0;
    for (const ReadelfSection& s : readelf_sections(ElfFixturePath("shared_be")))
        if (s.name == ".text")
            own_text = s.addr;
    EXPECT_EQ(t.AddrImpl(text), own_text + shared_offset);
    EXPECT_EQ(t.Addr(text).value, own_text + shared_offset);
    EXPECT_EQ(t.Name(text), std::string(".text"));

    // Questions about the whole table describe the main program.
    CSectionTable& main = *p.mux->FileOfOwner(p.main_owner)->SectionTable();
    EXPECT_STREQ(t.FileName(), main.FileName());
    EXPECT_EQ(t.HasSegments(), main.HasSegments());
    EXPECT_EQ(t.HasRelocations(), main.HasRelocations());
    // The union has no lowest section or end of its own.
    EXPECT_EQ(t.LowestAddress(), ~std::uint64_t(0));
    EXPECT_EQ(t.EndAddress(), 0u);

    // The null handle is bad without a member being asked; so is a handle no member made.
    EXPECT_TRUE(t.IsABadHandle(handles::NullSectionHandle()));
    EXPECT_TRUE(t.IsABadHandle(handles::SectionHandle(777, 1)));
    EXPECT_FALSE(t.IsABadHandle(text));
    // A position in the extended file, whose table is the empty one, is at the end.
    handles::SectionHandle extended(p.mux->ExtendedFileOwner(), 1);
    t.iterate(extended);
    EXPECT_TRUE(t.IsABadHandle(extended));
    EXPECT_EQ(p.mux->ContextDepth(), 0);
}

// Two programs of one manager share the board's program; each is walked from a thread of its
// own, many times over, and every walk sees that program's sections whole.
TEST(CSectionTableMux, ProgramsSharingAMemberAreUsedFromTwoThreads) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    LoadedProgram a(manager, 1, ElfFixturePath("board_demo_be"));
    LoadedProgram b(manager, 1, ElfFixturePath("board_demo_be"));
    const std::uint32_t shared = b.Add(ElfFixturePath("shared_be"), shared_offset);
    ASSERT_EQ(a.mux->PrimaryFile(), b.mux->PrimaryFile());
    std::vector<Seen> want_a;
    add_member(want_a, a.main_owner, "board_demo_be", 0);
    const std::vector<Seen> want_b = expected(b, shared);

    std::atomic<int> wrong{0};
    auto run = [&](LoadedProgram& p, const std::vector<Seen>& want) {
        for (int i = 0; i < 200; ++i)
            if (walk(*p.mux->SectionTable()) != want)
                ++wrong;
    };
    std::thread first(run, std::ref(a), std::cref(want_a));
    std::thread second(run, std::ref(b), std::cref(want_b));
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(a.mux->PrimaryFile()->OwningMux(), nullptr);
}

} // namespace
