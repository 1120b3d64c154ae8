/*
 * Runs a multiplexer over fake object files and checks how it loads, places, finds, moves and
 * drops members and answers for them as one program. Program holds the manager, the layouts by
 * path and the multiplexer; the opener builds a fake from the layout stored at the moment of
 * opening, so a test changes a layout before it loads. Loading the main program does not read its
 * tables; the first request for a table does, and aborts and cancels show up there. Owner numbers
 * tie the checks together: a load returns one, handles carry one, and FileOfOwner turns one back
 * into a file.
 */
#include "objfile/obj_file_mux.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "objfile/extended_obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::FakeBehaviour;
using objfile_testing::FakeObjFile;
using objfile_testing::FakeSection;
using objfile_testing::NamedRawFile;

using objfile_testing::FakeFileLayout;
constexpr std::uint8_t code = objfile_testing::fake_code_section;

// A manager whose files are the fakes described by path; every open makes a new object, and
// the manager shares equal ones.
struct Program {
    // Declared before mux because members are destroyed in reverse order: the multiplexer is made
    // with a pointer to this manager and has to go first.
    CObjFileManagerImpl manager{symbols::TableMaker()};
    // Looked up at every open, so an entry may be altered after construction as long as the path
    // has not been loaded yet.
    std::map<std::string, FakeFileLayout> files;
    // Kind 1 prints addresses with 8 digits and kind 2 with 16; 0 leaves the multiplexer to take
    // the kind of its first program file. The opener gives the same value to its fakes.
    int kind;
    // Counts calls of the opener, unknown paths included. Comparing it before and after a load
    // shows whether the load was answered from what was already there.
    int opens = 0;
    std::unique_ptr<CObjFileMux> mux;

    // Sets up the layouts and the opener but loads nothing, so a fresh Program has an empty
    // multiplexer.
    explicit Program(int kind = 1) : kind(kind) {
        // The main program is linked at its run addresses; shared objects start at 0.
        files["/work/main.elf"] = {
            {{".text", 0x80000000, 0x8000, code}, {".data", 0x80008000, 0x8000, section_allocated}},
            {}};
        // This one value is copied into the layout of each shared object. The main program has the
        // default behaviour through its empty braces.
        FakeBehaviour shared;
        shared.executable = false;
        // Two adjoining sections of 0x1000 bytes, so at base 0x90000000 the object covers
        // 0x90000000 up to 0x90002000.
        files["/work/liba.so"] = {{{".a_text", 0, 0x1000, code}, {".a_data", 0x1000, 0x1000, 2}},
                                  shared};
        files["/work/libb.so"] = {{{".b_text", 0, 0x1000, code}}, shared};
        // At 0x20000 bytes it is twice as long as the main program, which lets it enclose that
        // program completely in the overlap cases.
        files["/work/big.so"] = {{{".big", 0, 0x20000, code}}, shared};
        // Long enough to pass the top of the 64-bit range: 0x3000 bytes from 0xFFFFFFFFFFFFE000
        // end 0x1000 beyond it.
        files["/work/tail.so"] = {{{".tail", 0, 0x3000, code}}, shared};
        // The lambda keeps this, so a Program has to stay at its address for as long as its
        // manager may open files.
        manager.SetPathOpener([this](const std::string& path, CObjFileMux& m) {
            ++opens;
            auto at = files.find(path);
            if (at == files.end())
                return std::shared_ptr<CObjFile>();
            // Both returns spell out the base pointer type because a lambda without a declared
            // return type needs them to agree. The field is written this->kind since a plain kind
            // would name the constructor's parameter, which is not captured.
            return std::shared_ptr<CObjFile>(std::make_shared<FakeObjFile>(
                std::make_shared<NamedRawFile>(path, 7), m, at->second.sections, this->kind,
                at->second.behaviour));
        });
        mux = CObjFileMux::Create(&manager, 1, kind);
    }

    // Asks for the high symbol table so that the deferred reading happens here. The number was
    // obtained before that reading, so with a fake that aborts it names a member that is already
    // gone when the caller gets it.
    std::uint32_t LoadMain() {
        const auto loaded = mux->LoadProgram("/work/main.elf", true, true, false, nullptr);
        EXPECT_EQ(loaded.first, mux.get());
        mux->HiSymbolTable();
        return loaded.second;
    }
    // Returns the owner number of the member, or 0 when the load is refused.
    std::uint32_t LoadShared(const std::string& path, std::uint64_t base) {
        return mux->LoadSharedObject(path, base, nullptr, nullptr, true);
    }
    // Lists path and base in the multiplexer's own order, which follows the bases. The extended
    // file has an owner number too but does not appear here.
    std::vector<std::pair<std::string, std::uint64_t>> Members() {
        std::vector<std::pair<std::string, std::uint64_t>> list;
        for (const ObjFileMember& m : mux->Members())
            list.emplace_back(m.name, m.base.value);
        return list;
    }
};

using MemberList = std::vector<std::pair<std::string, std::uint64_t>>;

// A null manager and a manager of another class are turned down by the same exception.
TEST(CObjFileMux, CreateWantsTheManagerImplementation) {
    class Other : public CObjFileManager {
    } other;
    // Both pointers are cast to the base type because the braced list needs one element type for
    // the loop to compile.
    for (CObjFileManager* m :
         {static_cast<CObjFileManager*>(nullptr), static_cast<CObjFileManager*>(&other)}) {
        try {
            CObjFileMux::Create(m, 0, 1);
            FAIL() << "created";
        } catch (const ObjFile::internal_processing_error& e) {
            EXPECT_STREQ(e.what(), "check_objfile_manager");
        }
    }
}

TEST(CObjFileMux, AnEmptyMultiplexerAnswersFromItsDefaultFile) {
    Program p(2);
    CObjFileMux& mux = *p.mux;
    EXPECT_EQ(mux.PrimaryFile(), mux.EndFile());
    EXPECT_EQ(mux.FirstFile(), mux.EndFile());
    // The absence of a primary file is told by a negative number here, while a failed load reports
    // owner 0; the two must not be tested alike.
    EXPECT_EQ(mux.PrimaryOwner(), -3);
    EXPECT_EQ(mux.address_kind(), 2);
    EXPECT_EQ(mux.SimpleName(), nullptr);
    EXPECT_EQ(mux.EndAddressImpl(), 0u);
    EXPECT_EQ(mux.SectionTable()->Elements(), 0);
    // Every table of the symbol layer is empty, and no member has source files.
    EXPECT_EQ(mux.LoSymbolTable()->Elements(), 0);
    EXPECT_EQ(mux.DynamicLoSymbolTable()->Elements(), 0);
    EXPECT_EQ(mux.HiSymbolTable()->Elements(), 0);
    EXPECT_EQ(mux.FileTable()->Elements(), 0);
    EXPECT_FALSE(mux.HasFilesInfo());
    // The default file ends the member walk with the multiplexer's address kind: its addresses
    // print with 16 digits.
    EXPECT_EQ(mux.EndFile(), &mux.DefaultFile());
    EXPECT_EQ(mux.DefaultFile().address_kind(), 2);
    EXPECT_EQ(mux.DefaultFile().FormatAddress(0x1234), "0x0000000000001234");
    EXPECT_TRUE(mux.DefaultFile().IsExecutable());
    EXPECT_EQ(mux.DefaultFile().EntryPoint().value, 0u);
    // The multiplexer's own tables are not the default file's.
    EXPECT_NE(mux.LoSymbolTable(), mux.DefaultLoSymbolTable().get());
    EXPECT_NE(mux.FileTable(), mux.DefaultFileTable().get());
    EXPECT_TRUE(mux.Members().empty());
    // An empty path and a path unknown to the opener both give owner 0, and neither leaves a
    // member behind.
    EXPECT_EQ(mux.LoadProgram("", true, true, false, nullptr).second, 0u);
    EXPECT_EQ(mux.LoadProgram("/work/missing.elf", true, true, false, nullptr).second, 0u);
    EXPECT_TRUE(mux.Members().empty());
}

TEST(CObjFileMux, HandlesRouteBackToTheMemberThatMadeThem) {
    Program p;
    ASSERT_EQ(p.LoadMain(), 1u);
    const std::uint32_t a = p.LoadShared("/work/liba.so", 0x90000000);
    const std::uint32_t b = p.LoadShared("/work/libb.so", 0xA0000000);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(p.Members(), (MemberList{{"/work/main.elf", 0},
                                       {"/work/liba.so", 0x90000000},
                                       {"/work/libb.so", 0xA0000000}}));

    CSectionTable& sections = *p.mux->SectionTable();
    // Two sections of the main program, two of liba and one of libb.
    EXPECT_EQ(sections.Elements(), 5);
    struct Seen {
        std::string name;
        std::uint32_t owner;
        std::uint64_t address;
    };
    std::vector<Seen> seen;
    // Only current is assigned by the loop; the position of the walk travels in next, which is
    // handed to iterate. The members are visited in base order and their sections in file order.
    for (auto r = sections.begin(); r != sections.end(); r.current = sections.iterate(r.next)) {
        TargetAddress at;
        EXPECT_TRUE(p.mux->IDAddress(r.current, at));
        // The member answers in its own addresses; the multiplexer places them at its offset.
        EXPECT_EQ(at.value + p.mux->BaseAddressOf(p.mux->FileOfOwner(r.current.Owner())),
                  sections.AddrImpl(r.current));
        seen.push_back({sections.Name(r.current), r.current.Owner(), at.value});
    }
    // Has to stop the test on a mismatch, because the loop below indexes five entries without
    // checking the size again.
    ASSERT_EQ(seen.size(), 5u);
    const Seen expected[] = {{".text", 1, 0x80000000},
                             {".data", 1, 0x80008000},
                             {".a_text", a, 0},
                             {".a_data", a, 0x1000},
                             {".b_text", b, 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].owner, expected[i].owner) << expected[i].name;
        EXPECT_EQ(seen[i].address, expected[i].address) << expected[i].name;
    }

    // Lookup by name finds the member's section, stamped with that member's number.
    const handles::SectionHandle h = sections.Handle(".b_text");
    EXPECT_EQ(h.Owner(), b);
    EXPECT_STREQ(sections.Name(h), ".b_text");
    // A name that no member has gives the null handle, not an exception.
    EXPECT_EQ(sections.Handle(".nothing"), handles::NullSectionHandle());

    // Handles of no member, and the special ones, are bad and fall to the default file, whose
    // table knows no sections and names nothing.
    for (const handles::SectionHandle& stray :
         {handles::SectionHandle(99, 0), handles::SectionHandle(0xFFFFFFFFu, 0)}) {
        EXPECT_TRUE(sections.IsABadHandle(stray));
        EXPECT_EQ(sections.Name(stray), nullptr);
        EXPECT_EQ(sections.Size(stray), -1);
        EXPECT_EQ(sections.AddrImpl(stray), ~std::uint64_t(0));
        EXPECT_EQ(p.mux->FileOfOwner(stray.Owner()), p.mux->EndFile());
    }
    EXPECT_EQ(p.mux->FileIndexOf(p.mux->PrimaryFile()), 1);
    EXPECT_EQ(p.mux->BaseAddressOf(p.mux->FileOfOwner(a)), 0x90000000u);
    EXPECT_EQ(p.mux->ContextDepth(), 0);
}

TEST(CObjFileMux, FindByNameIgnoresSeparatorsAndLetterCase) {
    Program p;
    p.LoadMain();
    const std::uint32_t a = p.LoadShared("/work/liba.so", 0x90000000);
    struct Case {
        const char* path;
        std::uint32_t owner;
    };
    // The whole path is compared, so the bare file name liba.so finds nothing although
    // /work/liba.so is loaded. A path that is not a member and an empty path both give 0.
    const Case cases[] = {
        {"/work/liba.so", a}, {"\\WORK\\LibA.SO", a}, {"/work\\main.ELF", 1},
        {"/work/libb.so", 0}, {"liba.so", 0},         {"", 0},
    };
    for (const Case& c : cases) {
        // The lookup rewrites backslashes in the caller's string, so it gets a string of its own
        // that can be inspected afterwards.
        std::string path = c.path;
        EXPECT_EQ(p.mux->FindByName(path), c.owner) << c.path;
        EXPECT_EQ(path.find('\\'), std::string::npos) << c.path;
    }
}

TEST(CObjFileMux, OverlapIsTheSharingOfAnAddress) {
    // The main program holds [0x80000000, 0x80010000); a shared object of 0x1000 bytes at
    // 0x1000 is loaded first in the 64-bit cases.
    struct Case {
        const char* what;
        int kind;
        const char* path;
        std::uint64_t base;
        bool accepted;
    };
    // Ranges include their start but not their end. At 0x7FFFF000 the 0x1000 bytes of libb end at
    // 0x80000000, which only touches the main program; at 0x7FFFF800 they reach 0x80000800 and
    // share 0x800 bytes with it. At 0x7FFF8000 big.so runs to 0x80018000 and covers the whole
    // program. The end of tail.so, computed in 64 bits, would wrap round to 0x1000, where liba
    // starts.
    const Case cases[] = {
        {"ends where the main program starts", 1, "/work/libb.so", 0x7FFFF000, true},
        {"starts where the main program ends", 1, "/work/libb.so", 0x80010000, true},
        {"starts inside", 1, "/work/libb.so", 0x8000F000, false},
        {"ends inside", 1, "/work/libb.so", 0x7FFFF800, false},
        {"lies inside", 1, "/work/libb.so", 0x80004000, false},
        {"encloses the main program", 1, "/work/big.so", 0x7FFF8000, false},
        {"runs past the top without wrapping onto low members", 2, "/work/tail.so",
         0xFFFFFFFFFFFFE000ull, true},
        {"encloses a shared object", 2, "/work/big.so", 0x800, false},
    };
    for (const Case& c : cases) {
        // A new program for every case keeps an accepted object from taking up the addresses that
        // a later case tries.
        Program p(c.kind);
        p.LoadMain();
        if (c.kind == 2) {
            ASSERT_NE(p.LoadShared("/work/liba.so", 0x1000), 0u);
        }
        const std::size_t before = p.mux->Members().size();
        // Remembered because a refused load still uses up an owner number. Numbers of members can
        // therefore have gaps and must not be taken for a count.
        const std::uint32_t last = p.mux->LastOwnerNumber();
        const std::uint32_t n = p.LoadShared(c.path, c.base);
        EXPECT_EQ(n != 0, c.accepted) << c.what;
        EXPECT_EQ(p.mux->Members().size(), before + (c.accepted ? 1 : 0)) << c.what;
        EXPECT_EQ(p.mux->FindByName(c.path) != 0, c.accepted) << c.what;
        if (!c.accepted) {
            // Refused without a message of the multiplexer's own; the file is released.
            EXPECT_EQ(p.mux->ErrorNumber(), 0) << c.what;
            EXPECT_GT(p.mux->LastOwnerNumber(), last) << c.what;
            EXPECT_EQ(p.mux->ContextDepth(), 0);
        }
    }
}

// These refusals set an error number, unlike an overlap at a different base, which is refused with
// error number 0. The members stay as they were in both situations.
TEST(CObjFileMux, SharedObjectLoadsReportTheirMistakes) {
    struct Case {
        int kind;
        const char* path;
        std::uint64_t base;
        int error;
        const char* detail;
    };
    // A base of 0 or an empty path gives 47098, a path already loaded at another base gives 47097,
    // and a base already used by another member gives 47099. The detail holds the path and the
    // base, the latter in 8 or 16 digits by kind; with an empty path it begins with the blank
    // between the two. For 47097 it is the path alone.
    const Case cases[] = {
        {1, "/work/libb.so", 0, 47098, "/work/libb.so 0x00000000"},
        {2, "/work/libb.so", 0, 47098, "/work/libb.so 0x0000000000000000"},
        {1, "", 0x1000, 47098, " 0x00001000"},
        {1, "/work/liba.so", 0xB0000000, 47097, "/work/liba.so"},
        {1, "/work/libb.so", 0x90000000, 47099, "/work/libb.so 0x90000000"},
        {2, "/work/libb.so", 0x90000000, 47099, "/work/libb.so 0x0000000090000000"},
    };
    for (const Case& c : cases) {
        Program p(c.kind);
        p.LoadMain();
        ASSERT_NE(p.LoadShared("/work/liba.so", 0x90000000), 0u);
        const std::size_t before = p.mux->Members().size();
        EXPECT_EQ(p.LoadShared(c.path, c.base), 0u) << c.error;
        EXPECT_EQ(p.mux->ErrorNumber(), c.error);
        // The text is the plain message for the number; what is particular to this load is found
        // in the detail only.
        EXPECT_EQ(p.mux->ErrorText(), ObjFileMessageText(c.error));
        EXPECT_EQ(p.mux->ErrorDetail(), c.detail);
        EXPECT_EQ(p.mux->Members().size(), before);
    }
}

// The base decides between this and error 47097: the same path at its present base returns the
// existing number, and the opener is not called.
TEST(CObjFileMux, LoadingTheSamePathAtTheSameBaseAgainAddsNothing) {
    Program p;
    p.LoadMain();
    const std::uint32_t a = p.LoadShared("/work/liba.so", 0x90000000);
    const int opens = p.opens;
    EXPECT_EQ(p.LoadShared("/work/liba.so", 0x90000000), a);
    EXPECT_EQ(p.opens, opens);
    EXPECT_EQ(p.mux->Members().size(), 2u);
    EXPECT_EQ(p.mux->ErrorNumber(), 0);
}

TEST(CObjFileMux, UnloadRemovesASharedObjectButNotTheMainProgram) {
    Program p;
    p.LoadMain();
    const std::uint32_t a = p.LoadShared("/work/liba.so", 0x90000000);
    const std::uint32_t b = p.LoadShared("/work/libb.so", 0xA0000000);
    // Taken before the unload so that it can be tried again once its owner has gone.
    const handles::SectionHandle a_text = p.mux->SectionTable()->Handle(".a_text");
    ASSERT_EQ(a_text.Owner(), a);
    EXPECT_EQ(p.manager.CachedCount(), 3u);

    // The main program is refused although its path is known, and the result is the same false as
    // for a path that is not loaded.
    EXPECT_FALSE(p.mux->Unload("/work/main.elf"));
    EXPECT_FALSE(p.mux->Unload("/work/none.so"));
    EXPECT_EQ(p.mux->Members().size(), 3u);

    // The path is matched as in FindByName, without regard to letter case or the kind of
    // separator.
    EXPECT_TRUE(p.mux->Unload("\\work\\LIBA.so"));
    EXPECT_EQ(p.Members(), (MemberList{{"/work/main.elf", 0}, {"/work/libb.so", 0xA0000000}}));
    EXPECT_EQ(p.mux->FindByName("/work/liba.so"), 0u);
    // The handle names no member now; the manager has let the file go.
    EXPECT_TRUE(p.mux->SectionTable()->IsABadHandle(a_text));
    // Five sections less the two of liba. The combined table follows the change without being
    // asked to rebuild.
    EXPECT_EQ(p.mux->SectionTable()->Elements(), 3);
    EXPECT_EQ(p.manager.CachedCount(), 2u);
    EXPECT_EQ(p.manager.ReleasedCount(), 1u);
    // Removing a member does not renumber the others, so handles into libb stay good.
    EXPECT_EQ(p.mux->SectionTable()->Handle(".b_text").Owner(), b);
    EXPECT_FALSE(p.mux->Unload("/work/liba.so"));

    // The file released by the unload was still counted by the manager up to here; destroying the
    // multiplexer brings that count to 0.
    p.mux.reset();
    EXPECT_EQ(p.manager.ReleasedCount(), 0u);
}

TEST(CObjFileMux, RelocateMovesASharedObjectToAFreeBase) {
    Program p;
    p.LoadMain();
    const std::uint32_t a = p.LoadShared("/work/liba.so", 0x90000000);
    p.LoadShared("/work/libb.so", 0xA0000000);
    struct Step {
        std::uint64_t base;
        bool moved;
        std::uint64_t now;
    };
    // The steps run on one program in this order. Base 0 and the base held by libb are refused and
    // must leave liba at 0x90000000; the free base then moves it.
    const Step steps[] = {
        {0, false, 0x90000000},
        {0xA0000000, false, 0x90000000},
        {0xC0000000, true, 0xC0000000},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(p.mux->RelocateSharedObject("/work/liba.so", s.base), s.moved) << s.base;
        EXPECT_EQ(p.mux->StartAddressImpl(static_cast<int>(a)), s.now);
    }
    EXPECT_FALSE(p.mux->RelocateSharedObject("/work/none.so", 0xD0000000));
    // Base order follows the move; the member keeps its number.
    EXPECT_EQ(p.Members(), (MemberList{{"/work/main.elf", 0},
                                       {"/work/libb.so", 0xA0000000},
                                       {"/work/liba.so", 0xC0000000}}));
    EXPECT_EQ(p.mux->FindByName("/work/liba.so"), a);
    std::uint64_t base = 0;
    EXPECT_EQ(p.mux->FileAtAddress(0xC0000800, base), p.mux->FileOfOwner(a));
    EXPECT_EQ(base, 0xC0000000u);
    // The place liba has left belongs to nobody: the answer is the end file, and the base is set
    // to all ones so that it does not keep the value of the previous lookup.
    EXPECT_EQ(p.mux->FileAtAddress(0x90000800, base), p.mux->EndFile());
    EXPECT_EQ(base, ~std::uint64_t(0));
    EXPECT_EQ(p.mux->SectionTable()->Handle(".a_text").Owner(), a);
}

TEST(CObjFileMux, AddressesOfMembers) {
    Program p;
    EXPECT_EQ(p.LoadMain(), 1u);
    const std::uint32_t a = p.LoadShared("/work/liba.so", 0x90000000);
    CObjFileMux& mux = *p.mux;
    CObjFile* main = mux.PrimaryFile();
    CObjFile* liba = mux.FileOfOwner(a);
    EXPECT_EQ(mux.StartAddressImpl(1), 0x80000000u);
    EXPECT_EQ(mux.StartAddressImpl(static_cast<int>(a)), 0x90000000u);
    // The base 0x90000000 plus two sections of 0x1000 bytes. The end is the first address after
    // the member.
    EXPECT_EQ(mux.EndAddressImpl(static_cast<int>(a)), 0x90002000u);
    EXPECT_EQ(mux.EndAddressImpl(1), 0x80010000u);
    // The extended file has the highest base and answers 0.
    EXPECT_EQ(mux.EndAddressImpl(), 0u);
    EXPECT_EQ(mux.EntryPointImpl(), 0x80000000u);
    // The entry point carries the owner number of the main program along with the address.
    EXPECT_EQ(mux.EntryPoint(), TargetAddress(0x80000000u, 1));

    // The two lookups report a miss differently: FileContaining returns null, FileAtAddress
    // returns the end file, which is a real object. A caller has to compare with the right one.
    struct Case {
        std::uint64_t address;
        CObjFile* containing;
        CObjFile* at;
    };
    const Case cases[] = {
        {0x80000000, main, main},
        {0x8000FFFF, main, main},
        {0x90000000, liba, liba},
        {0x90001FFF, liba, liba},
        // The end itself is inside for FileContaining only.
        {0x90002000, liba, mux.EndFile()},
        // Below the main program's own start: its base of 0 still holds it for FileAtAddress.
        {0x70000000, nullptr, main},
        {0x9000F000, nullptr, mux.EndFile()},
    };
    for (const Case& c : cases) {
        std::uint64_t base = 0;
        EXPECT_EQ(mux.FileContaining(c.address), c.containing) << std::hex << c.address;
        EXPECT_EQ(mux.FileAtAddress(c.address, base), c.at) << std::hex << c.address;
    }
    // An address inside liba gets the mode of that member; one that no member contains gets 0.
    EXPECT_EQ(mux.InstructionModeImpl(0x90000010), 2);
    EXPECT_EQ(mux.InstructionModeImpl(0x70000000), 0);
    // The main program starts exactly at 0x80000000 and is not listed, so a member must start
    // beyond the address to be above it.
    EXPECT_EQ(mux.FilesAbove(0x80000000), std::vector<CObjFile*>{liba});
    // The nearest member comes first. liba ends exactly at 0x90002000 and counts as below it,
    // whereas 0x90001000 lies inside liba and leaves only the main program.
    EXPECT_EQ(mux.FilesBelow(0x90002000), (std::vector<CObjFile*>{liba, main}));
    EXPECT_EQ(mux.FilesBelow(0x90001000), std::vector<CObjFile*>{main});
    EXPECT_EQ(mux.FilesAround(0x80000010, 0x90000010), (std::vector<CObjFile*>{main, liba}));
}

TEST(CObjFileMux, MixedWidthsExtendAndReduceAddresses) {
    Program p(2);
    struct Case {
        bool mixed;
        std::uint64_t x, extended, reduced;
    };
    // With mixed widths a value that fits in 32 bits and has bit 31 set is sign-extended, and
    // reducing undoes this. 0x7FFFFFFF lacks the bit and 0x100000000 is too large, so both pass
    // unchanged. Without the mark neither direction alters a value.
    const Case cases[] = {
        {true, 0x80000000u, 0xFFFFFFFF80000000ull, 0x80000000u},
        {true, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu},
        {true, 0xFFFFFFFF80000000ull, 0xFFFFFFFF80000000ull, 0x80000000u},
        {true, 0x100000000ull, 0x100000000ull, 0x100000000ull},
        {false, 0x80000000u, 0x80000000u, 0x80000000u},
        {false, 0xFFFFFFFF80000000ull, 0xFFFFFFFF80000000ull, 0xFFFFFFFF80000000ull},
    };
    for (const Case& c : cases) {
        Program q(2);
        if (c.mixed)
            q.mux->MarkMixedAddressWidths();
        EXPECT_EQ(q.mux->ExtendAddress(c.x), c.extended) << std::hex << c.x;
        EXPECT_EQ(q.mux->ReduceAddress(c.x), c.reduced) << std::hex << c.x;
    }
    EXPECT_EQ(p.mux->ReduceAddress(p.mux->ExtendAddress(0x80000000u)), 0x80000000u);
}

TEST(CObjFileMux, FileWidthsLeaveA32BitFilesAddressesUnwidened) {
    // Only a 64-bit multiplexer over 32-bit files turns to the files' width.
    for (const bool mixed : {true, false}) {
        Program q(2);
        if (mixed)
            q.mux->MarkMixedAddressWidths();
        // For the marked multiplexer this changes the kind from 2 to 1. Without it, the mark alone
        // would widen 0x80000000 to 0xFFFFFFFF80000000.
        q.mux->UseFileAddressWidths();
        EXPECT_EQ(q.mux->address_kind(), mixed ? 1 : 2) << mixed;
        EXPECT_EQ(q.mux->ExtendAddress(0x80000000u), 0x80000000u) << mixed;
        EXPECT_EQ(q.mux->FormatAddress(0x80000000u), mixed ? "0x80000000" : "0x0000000080000000")
            << mixed;
    }
}

TEST(CObjFileMux, NumberingStartsAgainAfterUnloadAll) {
    Program p;
    EXPECT_EQ(p.LoadMain(), 1u);
    // The extended file takes the number after the main program, so the first shared object gets
    // one above 2.
    EXPECT_EQ(p.mux->ExtendedFileOwner(), 2u);
    p.LoadShared("/work/liba.so", 0x90000000);
    EXPECT_GT(p.mux->LastOwnerNumber(), 2u);
    // Handles kept from before this call must not be used afterwards: number 1 is given out again,
    // and an old handle would then name a section of the new main program.
    p.mux->UnloadAll();
    EXPECT_TRUE(p.mux->Members().empty());
    EXPECT_EQ(p.mux->LastOwnerNumber(), 0u);
    EXPECT_EQ(p.mux->ExtendedFileOwner(), 0u);
    EXPECT_FALSE(p.mux->TablesSetUp());
    EXPECT_EQ(p.LoadMain(), 1u);
}

TEST(CObjFileMux, LoadingTheMainProgramAgainKeepsItsFile) {
    Program p;
    p.LoadMain();
    CObjFile* first = p.mux->PrimaryFile();
    const int opens = p.opens;
    // The path differs only in letter case, so the loaded file is kept. The options are taken over
    // from this call all the same: the third argument turns overlays off and the fourth turns load
    // addresses on.
    EXPECT_EQ(p.mux->LoadProgram("/work/MAIN.elf", true, false, true, nullptr).second, 1u);
    EXPECT_EQ(p.mux->PrimaryFile(), first);
    EXPECT_EQ(p.opens, opens);
    EXPECT_FALSE(p.mux->LoadOptions().overlays);
    EXPECT_TRUE(p.mux->LoadOptions().load_addresses);
}

TEST(CObjFileMux, TablesOfTheMainProgramAreReadOnceOnRequest) {
    Program p;
    // LoadProgram is called directly because LoadMain would already have caused the tables to be
    // read.
    p.mux->LoadProgram("/work/main.elf", true, true, false, nullptr);
    // The cast holds because the opener of Program makes nothing but FakeObjFile objects.
    auto* main = static_cast<FakeObjFile*>(p.mux->PrimaryFile());
    EXPECT_EQ(main->section_reads + main->linkage_reads + main->debug_reads, 0);
    // Three rounds show that repeated requests are served from what the first round read.
    for (int i = 0; i < 3; ++i) {
        p.mux->SectionTable();
        p.mux->LoSymbolTable();
        p.mux->DynamicLoSymbolTable();
        p.mux->HiSymbolTable();
        p.mux->FileTable();
    }
    EXPECT_EQ(main->section_reads, 1);
    EXPECT_EQ(main->linkage_reads, 1);
    EXPECT_EQ(main->dynamic_reads, 1);
    EXPECT_EQ(main->debug_reads, 1);
    // The main program's file table is asked for once by the multiplexer's read and once by the
    // union of source files when the tables are set up; repeated requests ask no more.
    EXPECT_EQ(main->file_reads, 2);
    EXPECT_TRUE(p.mux->TablesSetUp());
}

TEST(CObjFileMux, SuppressedSymbolsAreNotRead) {
    Program p;
    // Has to come before the load. Requests for symbol tables still return usable pointers, so
    // callers need no null check, but the file is not asked to read.
    p.mux->SetLoadSymbols(false);
    p.mux->LoadProgram("/work/main.elf", true, true, false, nullptr);
    auto* main = static_cast<FakeObjFile*>(p.mux->PrimaryFile());
    EXPECT_NE(p.mux->HiSymbolTable(), nullptr);
    EXPECT_NE(p.mux->LoSymbolTable(), nullptr);
    EXPECT_NE(p.mux->DynamicLoSymbolTable(), nullptr);
    EXPECT_EQ(main->linkage_reads + main->dynamic_reads + main->debug_reads, 0);
    // A shared object at a non-zero base still answers its own tables.
    const std::uint32_t a = p.LoadShared("/work/liba.so", 0x90000000);
    auto* liba = static_cast<FakeObjFile*>(p.mux->FileOfOwner(a));
    EXPECT_EQ(CObjFileMux::LinkageTableOfOwner(*p.mux, a), liba->LoSymbolTable());
    // The symbols of the main program were never read, so the multiplexer's default table answers
    // for it.
    EXPECT_EQ(CObjFileMux::LinkageTableOfOwner(*p.mux, 1), p.mux->DefaultLoSymbolTable().get());
}

// A progress object that answers every step with `go_on`.
class Answering : public CBrenmoorProgress {
public:
    explicit Answering(bool go_on) : go_on_(go_on) {}
    int CurrentPhase() override { return 0; }
    int PhaseTotal() override { return 0; }
    // Returning false asks the running load to stop, and true lets it continue.
    bool Step(int, int, std::int64_t, std::int64_t, int) override { return go_on_; }

private:
    bool go_on_;
};

TEST(CObjFileMux, AMemberThatAbortsOrCancelsBeforeItLoadedIsDropped) {
    Answering stop(false);
    struct Case {
        bool abort;
        int status;
    };
    // An abort leaves status 2 and an error; a cancel is the user's choice and leaves status 0.
    for (const Case c : {Case{true, 2}, Case{false, 0}}) {
        Program p;
        // Set between construction and load, since the opener copies the behaviour into the fake
        // when it opens the path.
        p.files["/work/main.elf"].behaviour.abort_debug_tables = c.abort;
        p.files["/work/main.elf"].behaviour.cancel_debug_tables = !c.abort;
        // The load itself succeeds with number 1 because the debug tables have not been touched
        // yet. The member is dropped by the request for the high symbol table that follows.
        ASSERT_EQ(p.mux->LoadProgram("/work/main.elf", true, true, false, &stop).second, 1u);
        p.mux->HiSymbolTable();
        EXPECT_EQ(p.mux->FindByName("/work/main.elf"), 0u) << c.abort;
        EXPECT_TRUE(p.Members().empty());
        EXPECT_EQ(p.mux->ProcessingStatus(), c.status);
        if (c.abort) {
            EXPECT_EQ(p.mux->ErrorNumber(), 47077);
            EXPECT_EQ(p.mux->ErrorText(), "Internal processing error debug tables");
        }
        // The depth must be back at 0 even though the operation ended early; otherwise the next
        // operation would count as a nested one.
        EXPECT_EQ(p.mux->ContextDepth(), 0);
        EXPECT_EQ(p.manager.CachedCount(), 0u);
    }
}

TEST(CObjFileMux, ACancelOfALoadedMemberEndsTheLoadAndKeepsTheMember) {
    // Both progress objects are declared before the program, so they outlive the multiplexer that
    // is given pointers to them.
    Answering stop(false);
    Answering go_on(true);
    Program p;
    p.files["/work/main.elf"].behaviour.cancel_debug_tables = true;
    ASSERT_EQ(p.mux->LoadProgram("/work/main.elf", true, true, false, nullptr).second, 1u);
    // This first read succeeds with no progress object set, so the later cancel meets a member
    // that has already loaded. That is what keeps it from being dropped as in the test above.
    p.mux->SectionTable();
    auto* main = static_cast<FakeObjFile*>(p.mux->PrimaryFile());
    p.mux->SetProgress(&stop);
    p.mux->HiSymbolTable();
    EXPECT_EQ(p.mux->FindByName("/work/main.elf"), 1u);
    EXPECT_EQ(p.Members(), (MemberList{{"/work/main.elf", 0}}));
    EXPECT_EQ(p.mux->PrimaryFile(), main);
    EXPECT_EQ(p.mux->ProcessingStatus(), 0);
    EXPECT_TRUE(p.mux->LoadStopped());
    // The stopped load reads nothing more, not even through another table.
    p.mux->LoSymbolTable();
    p.mux->DynamicLoSymbolTable();
    p.mux->FileTable();
    // The cancelled attempt counts as a read, although it delivered no finished tables.
    EXPECT_EQ(main->debug_reads, 1);
    EXPECT_EQ(main->linkage_reads + main->dynamic_reads + main->file_reads, 0);
    EXPECT_FALSE(p.mux->TablesSetUp());
    // The next load, with a progress of its own, reads the rest and sets the tables up.
    p.mux->SetProgress(&go_on);
    // Setting a new progress object is enough to lift the stop; no reload is needed.
    EXPECT_FALSE(p.mux->LoadStopped());
    p.mux->LoSymbolTable();
    p.mux->HiSymbolTable();
    EXPECT_EQ(main->linkage_reads, 1);
    // One cancelled attempt and one that completed: the same fake still offers to cancel, but this
    // progress lets it go on.
    EXPECT_EQ(main->debug_reads, 2);
    EXPECT_TRUE(p.mux->TablesSetUp());
    EXPECT_EQ(p.mux->ContextDepth(), 0);
    p.mux->SetProgress(nullptr);
}

TEST(CObjFileMux, AMultiplexerWithoutAKindTakesItsFirstProgramFilesKind) {
    // The fakes get kind 0 as well, so nothing in this program can supply a width.
    Program p(0);
    p.files["/work/main.elf"].behaviour.abort_debug_tables = true;
    EXPECT_EQ(p.mux->address_kind(), 0);
    p.LoadMain();
    // Only the extended file is left, and it asks its multiplexer: neither asks the other back.
    ASSERT_TRUE(p.Members().empty());
    ASSERT_NE(p.mux->FirstFile()->AsExtendedObjFile(), nullptr);
    EXPECT_EQ(p.mux->address_kind(), 0);
    EXPECT_EQ(p.mux->FirstFile()->address_kind(), 0);

    // Built without Program, whose opener would hand the multiplexer's own kind 0 to the file.
    // Here the file has kind 2 and the multiplexer none.
    CObjFileManagerImpl manager{symbols::TableMaker()};
    manager.SetPathOpener([](const std::string& path, CObjFileMux& m) {
        return std::make_shared<FakeObjFile>(std::make_shared<NamedRawFile>(path, 1), m,
                                             std::vector<FakeSection>{}, 2);
    });
    auto mux = CObjFileMux::Create(&manager, 0, 0);
    mux->LoadProgram("/work/wide.elf", true, true, false, nullptr);
    // Loading alone settles the kind, before a table has been requested, and the extended file
    // then answers with the same kind.
    EXPECT_EQ(mux->address_kind(), 2);
    EXPECT_EQ(mux->FileOfOwner(mux->ExtendedFileOwner())->address_kind(), 2);
}

TEST(CObjFileMux, AMemberServesOneMultiplexerAtATime) {
    Program p;
    p.LoadMain();
    auto other = CObjFileMux::Create(&p.manager, 0, 1);
    // Loading a file that another multiplexer holds is allowed while no operation runs. The shared
    // manager hands out the same object for it.
    other->LoadProgram("/work/main.elf", true, true, false, nullptr);
    EXPECT_EQ(other->PrimaryFile(), p.mux->PrimaryFile());
    CObjFileMuxContext running(*p.mux, "first");
    try {
        // IsExecutable opens an operation of its own, which tries to bind the shared member while
        // the first multiplexer still has it bound.
        other->IsExecutable();
        FAIL() << "shared member used twice";
    } catch (const ObjFile::internal_processing_error& e) {
        const std::string text = e.what();
        // Searching backwards from position 0 finds the text only at the very start. Just the
        // fixed parts are compared, because the message also contains addresses that differ from
        // run to run.
        EXPECT_EQ(text.rfind("setup_context(IsExecutable) main.elf in ", 0), 0u) << text;
        EXPECT_NE(text.find(" already has a multiplexer "), std::string::npos) << text;
    }
    EXPECT_EQ(other->ContextDepth(), 0);
}

TEST(CObjFileMux, MembersKnowTheirMultiplexerOnlyDuringAnOperation) {
    Program p;
    p.LoadMain();
    CObjFile* main = p.mux->PrimaryFile();
    EXPECT_EQ(main->OwningMux(), nullptr);
    {
        CObjFileMuxContext outer(*p.mux, "outer");
        EXPECT_EQ(main->OwningMux(), p.mux.get());
        {
            CObjFileMuxContext inner(*p.mux, "inner");
            EXPECT_EQ(p.mux->ContextDepth(), 2);
        }
        // Ending the inner operation must leave the binding in place, as the outer one still
        // relies on it; it is removed when the outermost ends.
        EXPECT_EQ(main->OwningMux(), p.mux.get());
    }
    EXPECT_EQ(main->OwningMux(), nullptr);
    // The extended file belongs to its multiplexer throughout.
    CObjFile* extended = p.mux->FileOfOwner(p.mux->ExtendedFileOwner());
    ASSERT_NE(extended->AsExtendedObjFile(), nullptr);
    EXPECT_EQ(extended->OwningMux(), p.mux.get());
    EXPECT_EQ(extended->address_kind(), 1);
}

TEST(CObjFileMux, CloneSharesMembersButNotTheExtendedFile) {
    Program p;
    p.LoadMain();
    const std::uint32_t a = p.LoadShared("/work/liba.so", 0x90000000);
    std::unique_ptr<CObjFileMux> copy(p.mux->Clone());
    EXPECT_EQ(copy->Members().size(), 2u);
    // Owner numbers are carried over with the members, so a handle means the same section in the
    // copy as in the source.
    EXPECT_EQ(copy->FileOfOwner(a), p.mux->FileOfOwner(a));
    EXPECT_EQ(copy->ExtendedFileOwner(), p.mux->ExtendedFileOwner());
    CObjFile* mine = p.mux->FileOfOwner(p.mux->ExtendedFileOwner());
    CObjFile* theirs = copy->FileOfOwner(copy->ExtendedFileOwner());
    // A member is bound for the length of an operation and can be shared, but an extended file
    // belongs to one multiplexer permanently, so the copy needs its own.
    EXPECT_NE(mine, theirs);
    EXPECT_NE(theirs->AsExtendedObjFile(), nullptr);
    EXPECT_EQ(copy->SectionTable()->Handle(".a_text").Owner(), a);
}

// A load that warns a million times keeps the first warnings, each as one report alone gives
// it, and counts the rest; a clearing starts the count again.
TEST(CObjFileMux, WarningsPastTheKeptOnesAreCounted) {
    // A single report in a separate program provides the reference that every kept warning is
    // compared with.
    Program alone;
    alone.mux->ReportWarning(47021, "in .bss");
    ASSERT_EQ(alone.mux->Warnings().size(), 1u);
    const ObjFileWarning expected = alone.mux->Warnings()[0];
    Program p;
    const std::size_t reports = 1000000;
    for (std::size_t i = 0; i < reports; ++i)
        p.mux->ReportWarning(47021, "in .bss");
    const ObjFileWarnings& kept = p.mux->Warnings();
    ASSERT_EQ(kept.size(), CObjFileMux::kKeptWarnings);
    for (const ObjFileWarning& w : kept)
        ASSERT_EQ(std::tie(w.number, w.text, w.detail, w.explanation),
                  std::tie(expected.number, expected.text, expected.detail, expected.explanation));
    // Kept and counted warnings together make up all the reports: none is lost from the total when
    // the limit is reached.
    EXPECT_EQ(p.mux->WarningsNotKept(), reports - CObjFileMux::kKeptWarnings);
    p.mux->ClearError();
    EXPECT_TRUE(p.mux->Warnings().empty());
    EXPECT_EQ(p.mux->WarningsNotKept(), 0u);
    p.mux->ReportWarning(47021, "in .bss");
    EXPECT_EQ(p.mux->Warnings().size(), 1u);
}

TEST(CObjFileMux, WarningsAndStatus) {
    Program p;
    p.mux->ReportWarning(47021, "in .bss");
    // This number adds no entry, so the list still holds just the first report. Not everything
    // passed to ReportWarning becomes a warning.
    p.mux->ReportWarning(47609, "no text");
    ASSERT_EQ(p.mux->Warnings().size(), 1u);
    EXPECT_EQ(p.mux->Warnings()[0].text, "Object file: non-zero entries in UNDEFINED section");
    p.mux->SetProcessingStatus(3);
    p.mux->SetProcessingStatus(4);
    EXPECT_TRUE(p.mux->IsInconsistent());
    p.mux->ClearError();
    EXPECT_TRUE(p.mux->Warnings().empty());
    EXPECT_FALSE(p.mux->IsInconsistent());
    // A load kept after a part of it was given up: inconsistent, no error, the warnings stay.
    p.mux->ReportWarning(47021, "in .bss");
    p.mux->ReportError(47076, ".debug_info[0x00000420]", false);
    p.mux->SetProcessingStatus(2);
    // Confirms the starting point: without the internal error in place, the checks after the next
    // call would prove nothing.
    ASSERT_TRUE(p.mux->IsInternalError());
    // Unlike ClearError, this clears the error number, text and detail but keeps the warnings and
    // marks the load as inconsistent, so a user of the result can still tell that part of it was
    // given up.
    p.mux->KeepLoadAfterError();
    EXPECT_TRUE(p.mux->IsInconsistent());
    EXPECT_FALSE(p.mux->IsFailed());
    EXPECT_EQ(p.mux->ErrorNumber(), 0);
    EXPECT_EQ(p.mux->ErrorText(), "");
    EXPECT_EQ(p.mux->ErrorDetail(), "");
    ASSERT_EQ(p.mux->Warnings().size(), 1u);
    EXPECT_EQ(p.mux->Warnings()[0].number, 47021);
    // Separators of both kinds end up as the one asked for, and those already right stay as they
    // are.
    EXPECT_EQ(CObjFileMux::ConvertPathSeparators("a\\b/c", '/'), "a/b/c");
    EXPECT_EQ(CObjFileMux::ConvertPathSeparators("a\\b/c", '\\'), "a\\b\\c");
}

} // namespace
