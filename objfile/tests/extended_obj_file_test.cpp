#include "objfile/extended_obj_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::FakeBehaviour;
using objfile_testing::FakeObjFile;
using objfile_testing::NamedRawFile;

using Texts = std::vector<std::string>;
constexpr std::uint64_t all_ones = ~std::uint64_t(0);

TEST(CExtendedObjFile, AnswersLikeAnEmptyFileThatIsExecutable) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    for (const int kind : {1, 2}) {
        auto mux = CObjFileMux::Create(&manager, 0, kind);
        CExtendedObjFile f(*mux, 7);
        const std::uint64_t none = kind == 1 ? 0xFFFFFFFFu : all_ones;
        std::uint64_t id_address = 5;
        const struct {
            const char* what;
            std::function<bool()> holds;
        } cases[] = {
            {"AsExtendedObjFile", [&] { return f.AsExtendedObjFile() == &f; }},
            {"Identifier", [&] { return f.Identifier() == 7u; }},
            {"SimpleName", [&] { return f.SimpleName() == nullptr; }},
            {"IsExecutable", [&] { return f.IsExecutable(); }},
            {"HasFilesInfo", [&] { return !f.HasFilesInfo(); }},
            {"address_kind", [&] { return f.address_kind() == kind; }},
            {"EntryPointImpl", [&] { return f.EntryPointImpl() == all_ones; }},
            {"EntryPoint", [&] { return f.EntryPoint().value == none; }},
            {"StartAddressImpl", [&] { return f.StartAddressImpl() == all_ones; }},
            {"EndAddressImpl", [&] { return f.EndAddressImpl() == 0; }},
            {"StartAddrImpl(area)",
             [&] { return f.StartAddrImpl(handles::OverlayAreaHandle()) == all_ones; }},
            {"EndAddrImpl(area)", [&] { return f.EndAddrImpl(handles::OverlayAreaHandle()) == 0; }},
            {"StartAddrImpl(overlay)",
             [&] { return f.StartAddrImpl(handles::OverlayHandle()) == all_ones; }},
            {"EndAddrImpl(overlay)", [&] { return f.EndAddrImpl(handles::OverlayHandle()) == 0; }},
            {"IDAddressImpl",
             [&] { return !f.IDAddressImpl(handles::NullSectionHandle(), id_address); }},
            // The empty tables are the default file's own; the two description tables are not.
            {"SectionTable", [&] { return f.SectionTable() == mux->DefaultSectionTable().get(); }},
            {"LoSymbolTable",
             [&] { return f.LoSymbolTable() == mux->DefaultLoSymbolTable().get(); }},
            {"DynamicLoSymbolTable",
             [&] { return f.DynamicLoSymbolTable() == mux->DefaultDynamicLoSymbolTable().get(); }},
            {"HiSymbolTable",
             [&] {
                 return f.HiSymbolTable() != mux->DefaultHiSymbolTable().get() &&
                        f.HiSymbolTable()->ObjFile() == &f && f.HiSymbolTable()->Elements() == 0;
             }},
            {"FileTable",
             [&] {
                 return f.FileTable() != mux->DefaultFileTable().get() &&
                        f.FileTable()->ObjFile() == &f && f.FileTable()->Elements() == 0;
             }},
        };
        for (const auto& c : cases)
            EXPECT_TRUE(c.holds()) << c.what << " kind " << kind;
    }
}

TEST(CExtendedObjFile, WithoutAMultiplexerItHasNoAddressKind) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    auto mux = CObjFileMux::Create(&manager, 0, 2);
    CExtendedObjFile f(*mux, 3);
    f.SetObjFileMux(nullptr);
    try {
        f.address_kind();
        FAIL() << "no error";
    } catch (const ObjFile::internal_processing_error& e) {
        EXPECT_STREQ(e.what(), "CObjFileBase::ObjFileMux()");
    }
    EXPECT_EQ(f.EntryPointImpl(), all_ones);
}

TEST(CExtendedObjFile, DescriptionsAreKeptOnceEach) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    auto mux = CObjFileMux::Create(&manager, 0, 1);
    CExtendedObjFile f(*mux, 3);
    EXPECT_TRUE(f.TypeDescriptions().Add("int[4]"));
    EXPECT_TRUE(f.TypeDescriptions().Add("struct point*"));
    EXPECT_FALSE(f.TypeDescriptions().Add("int[4]"));
    EXPECT_EQ(f.TypeDescriptions().All(), (Texts{"int[4]", "struct point*"}));
    EXPECT_EQ(f.TypeDescriptions().Count(), 2);
    EXPECT_TRUE(f.FileDescriptions().Add("<expression>"));
    EXPECT_FALSE(f.FileDescriptions().Add("<expression>"));
    EXPECT_EQ(f.FileDescriptions().Count(), 1);
}

// A multiplexer whose main program hands over descriptions of its own.
struct Giving {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    FakeBehaviour behaviour;
    std::unique_ptr<CObjFileMux> mux;

    Giving() {
        behaviour.extended_descriptions = {"unsigned long long", "char[16]"};
        manager.SetPathOpener([this](const std::string& path, CObjFileMux& m) {
            return std::make_shared<FakeObjFile>(std::make_shared<NamedRawFile>(path, 9), m,
                                                 std::vector<objfile_testing::FakeSection>{}, 1,
                                                 behaviour);
        });
        mux = CObjFileMux::Create(&manager, 0, 1);
        EXPECT_EQ(mux->LoadProgram("/work/main.elf", true, true, false, nullptr).second, 1u);
    }
    CExtendedObjFile& Extended() {
        return *mux->FileOfOwner(mux->ExtendedFileOwner())->AsExtendedObjFile();
    }
    FakeObjFile& Main() { return static_cast<FakeObjFile&>(*mux->PrimaryFile()); }
};

TEST(CExtendedObjFile, SetupGathersFromTheMembersOnlyOnce) {
    Giving g;
    CExtendedObjFile& extended = g.Extended();
    EXPECT_FALSE(extended.Gathered());
    EXPECT_EQ(g.Main().descriptions_given, 0);

    EXPECT_EQ(g.mux->SetupTables(), 0);
    EXPECT_TRUE(extended.Gathered());
    EXPECT_EQ(g.Main().descriptions_given, 1);
    EXPECT_EQ(extended.TypeDescriptions().All(), (Texts{"unsigned long long", "char[16]"}));

    extended.TypeDescriptions().Add("int*");
    EXPECT_EQ(extended.SetupTables(), 0);
    EXPECT_EQ(g.mux->SetupTables(), 0);
    EXPECT_EQ(g.Main().descriptions_given, 1);
    EXPECT_EQ(extended.TypeDescriptions().Count(), 3);
}

TEST(CExtendedObjFile, AFileMadeFromAnotherTakesItsDescriptionsOver) {
    Giving g;
    CExtendedObjFile& old = g.Extended();
    g.mux->SetupTables();
    old.TypeDescriptions().Add("int*");
    old.FileDescriptions().Add("<expression>");

    CExtendedObjFile renewed(*g.mux, 11, old);
    EXPECT_EQ(renewed.Identifier(), 11u);
    EXPECT_EQ(renewed.TypeDescriptions().All(), (Texts{"unsigned long long", "char[16]", "int*"}));
    EXPECT_EQ(renewed.FileDescriptions().All(), (Texts{"<expression>"}));
    EXPECT_EQ(renewed.HiSymbolTable()->ObjFile(), &renewed);
    // The new file gathers once more, and what it already holds stays single.
    EXPECT_FALSE(renewed.Gathered());
    renewed.SetupTables();
    EXPECT_EQ(g.Main().descriptions_given, 2);
    EXPECT_EQ(renewed.TypeDescriptions().Count(), 3);
    // The two hold their own tables from now on.
    renewed.TypeDescriptions().Add("float[2]");
    EXPECT_EQ(old.TypeDescriptions().Count(), 3);

    // A clone of the multiplexer gets such a copy, never the same extended file.
    std::unique_ptr<CObjFileMux> copy(g.mux->Clone());
    CExtendedObjFile& theirs = *copy->FileOfOwner(copy->ExtendedFileOwner())->AsExtendedObjFile();
    EXPECT_NE(&theirs, &old);
    EXPECT_EQ(theirs.TypeDescriptions().All(), old.TypeDescriptions().All());
    EXPECT_EQ(theirs.FileDescriptions().All(), (Texts{"<expression>"}));
    EXPECT_EQ(theirs.address_kind(), 1);
    EXPECT_EQ(theirs.OwningMux(), copy.get());
}

} // namespace
