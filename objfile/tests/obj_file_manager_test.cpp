#include "objfile/obj_file_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "foundation/tests/support/scratch_directory.h"
#include "objfile/extended_obj_file.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::FakeBehaviour;
using objfile_testing::FakeObjFile;
using objfile_testing::FakeSection;
using objfile_testing::NamedRawFile;

using objfile_testing::FakeFileLayout;
constexpr std::uint8_t code = objfile_testing::fake_code_section;

// A manager over real files in a scratch directory. Its prober stands in for the ELF reader: it
// reads the raw file the manager made and builds a small object file laid out as the file's
// leaf name says.
struct OnDisk {
    test_support::scratch_directory scratch;
    std::map<std::string, FakeFileLayout> layouts;
    std::atomic<int> made{0};
    // Lets a concurrent request catch up with the one being read.
    std::chrono::milliseconds read_time{0};
    int kind = 1;
    CObjFileManagerImpl manager{symbols::TableMaker()};

    OnDisk() {
        layouts["main.elf"] = {{{".text", 0x80000000, 0x8000, code}}, {}};
        FakeBehaviour shared;
        shared.executable = false;
        shared.extended_descriptions = {"struct lib_state"};
        layouts["liba.so"] = {{{".a_text", 0, 0x1000, code}}, shared};
        layouts["libb.so"] = {{{".b_text", 0, 0x1000, code}}, shared};
        layouts["wide.so"] = {{{".wide", 0, 0x20000, code}}, shared};
        manager.SetRawProber(
            [this](std::shared_ptr<CRawFile> raw, CObjFileMux& m) -> std::shared_ptr<CObjFile> {
                if (!raw->Open()) {
                    m.ReportError(47000, "unable to open file", false);
                    return nullptr;
                }
                ++made;
                std::this_thread::sleep_for(read_time);
                const std::string name = raw->Name();
                const FakeFileLayout& layout = layouts.at(name.substr(name.rfind('/') + 1));
                return std::make_shared<FakeObjFile>(std::move(raw), m, layout.sections, kind,
                                                     layout.behaviour);
            });
    }

    std::string Write(const std::string& leaf, const std::string& content) {
        const std::string path = scratch.path() + leaf;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    static void SetTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
        const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    std::unique_ptr<CObjFileMux> Mux(int manager_lock = 0, int mux_kind = 1) {
        return CObjFileMux::Create(&manager, manager_lock, mux_kind);
    }
};

// What an object file read from disk holds: the bytes of its raw file.
std::string ContentOf(CObjFile& file) {
    CRawFile& raw = *file.RawFile();
    std::string bytes(static_cast<std::size_t>(raw.Size()), '\0');
    return raw.Read(0, &bytes[0], bytes.size()) == bytes.size() ? bytes : "<unreadable>";
}

TEST(CObjFileManager, FilesThatCannotBeReadAreReportedAndNotCached) {
    OnDisk d;
    ASSERT_EQ(::mkdir((d.scratch.path() + "folder").c_str(), 0755), 0);
    const std::string unreadable = d.Write("unreadable.elf", "data");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const struct {
        std::string path;
        int number;
        const char* text;
    } cases[] = {
        {d.scratch.path() + "missing.elf", 47001, "non-existent file"},
        {d.scratch.path() + "folder", 47001, "non-existent file"},
        {unreadable, 47001, "non-existent file"},
        {d.Write("empty.elf", ""), 47002, "empty file"},
        // An empty path asks for nothing and hears nothing.
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        if (c.path == unreadable && ::geteuid() == 0)
            continue; // root reads it anyway
        auto mux = d.Mux();
        EXPECT_EQ(d.manager.Load(c.path, *mux), nullptr) << c.path;
        EXPECT_EQ(mux->ErrorNumber(), c.number) << c.path;
        EXPECT_EQ(mux->ErrorText(), c.text) << c.path;
        EXPECT_EQ(mux->ErrorDetail(), "") << c.path;
        // Through the multiplexer's own load the report is the same.
        EXPECT_EQ(mux->LoadProgram(c.path, true, true, false, nullptr).second, 0u) << c.path;
        EXPECT_EQ(mux->ErrorNumber(), c.number) << c.path;
        EXPECT_TRUE(mux->Members().empty()) << c.path;
    }
    EXPECT_EQ(d.made, 0);
    EXPECT_EQ(d.manager.CachedCount(), 0u);
}

TEST(CObjFileManager, WithoutAProberTheFileTestersReadTheFile) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "notes.txt";
    std::ofstream(path) << "no program here\n";
    // What Create makes is the manager the multiplexers want, empty.
    const std::shared_ptr<CObjFileManager> made = CObjFileManager::Create(symbols::TableMaker());
    auto* manager = dynamic_cast<CObjFileManagerImpl*>(made.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->CachedCount(), 0u);
    EXPECT_EQ(manager->ReleasedCount(), 0u);
    auto mux = CObjFileMux::Create(made.get(), 0, 1);
    EXPECT_EQ(manager->Load(path, *mux), nullptr);
    EXPECT_EQ(mux->ErrorNumber(), 47004);
    EXPECT_EQ(mux->ErrorText(), ObjFileMessageText(47004));
    EXPECT_EQ(manager->CachedCount(), 0u);
}

// Each step optionally rewrites the file, sets its time and loads it: a changed size, second or
// nanosecond gives a newly read object file; otherwise the cached one is shared unread.
TEST(CObjFileManager, AFileIsReadAgainWhenItsSizeOrTimeChanges) {
    OnDisk d;
    const std::string path = d.scratch.path() + "main.elf";
    const std::int64_t second = 1700000000;
    const struct {
        const char* what;
        const char* content; // null: the file stays as it is
        std::int64_t seconds;
        long nanoseconds;
        bool new_object;
    } steps[] = {
        {"first load", "AAAA", second, 100, true},
        {"unchanged", nullptr, second, 100, false},
        {"same size, same second", "BBBB", second, 200, true},
        {"other size, same time", "CCCCCC", second, 200, true},
        {"touched", nullptr, second + 1, 0, true},
        {"unchanged again", nullptr, second + 1, 0, false},
    };
    std::vector<std::shared_ptr<CObjFile>> held;
    std::shared_ptr<CObjFile> last;
    std::string expected;
    auto mux = d.Mux();
    for (const auto& s : steps) {
        if (s.content) {
            d.Write("main.elf", s.content);
            expected = s.content;
        }
        OnDisk::SetTime(path, s.seconds, s.nanoseconds);
        const int made = d.made;
        std::shared_ptr<CObjFile> file = d.manager.Load(path, *mux);
        ASSERT_NE(file, nullptr) << s.what;
        EXPECT_EQ(file != last, s.new_object) << s.what;
        EXPECT_EQ(d.made, made + (s.new_object ? 1 : 0)) << s.what;
        EXPECT_EQ(ContentOf(*file), expected) << s.what;
        EXPECT_EQ(file->Time(), s.seconds) << s.what;
        if (s.new_object)
            held.push_back(file);
        last = file;
    }
    // The older object files stay cached; the file they read has changed since, so they read it
    // no more rather than give bytes of another version.
    EXPECT_EQ(d.manager.CachedCount(), 4u);
    EXPECT_EQ(ContentOf(*held[0]), "<unreadable>");
    EXPECT_EQ(ContentOf(*held[1]), "<unreadable>");
    EXPECT_EQ(ContentOf(*held[3]), "CCCCCC");
}

TEST(CObjFileManager, KeysIgnoreLetterCaseAndSeparators) {
    const FileKey key = MakeFileKey("C:\\Work\\Main.ELF", 5);
    EXPECT_EQ(key.name, "C:/Work/Main.ELF");
    EXPECT_EQ(key, MakeFileKey("c:/work/main.elf", 5));
    EXPECT_FALSE(key == MakeFileKey("c:/work/main.elf", 6));
    FileStamp stamp;
    stamp.size = 10;
    stamp.time = 5;
    stamp.time_ns = 5000000001;
    // A key of name and time alone matches any size and nanosecond time; two full keys must agree.
    EXPECT_EQ(MakeFileKey("c:/work/main.elf", stamp), key);
    FileStamp other = stamp;
    other.time_ns += 1;
    EXPECT_FALSE(MakeFileKey("a", stamp) == MakeFileKey("a", other));
    other = stamp;
    other.size += 1;
    EXPECT_FALSE(MakeFileKey("a", stamp) == MakeFileKey("a", other));
}

TEST(CObjFileManager, AddAnswersTheCachedFileOfTheSameNameAndTime) {
    OnDisk d;
    const std::string path = d.Write("main.elf", "program");
    OnDisk::SetTime(path, 1700000000, 5);
    auto mux = d.Mux();
    std::shared_ptr<CObjFile> loaded = d.manager.Load(path, *mux);
    ASSERT_NE(loaded, nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(d.manager.CacheLock());
        EXPECT_EQ(d.manager.Find(MakeFileKey(path, 1700000000)), 0);
        EXPECT_EQ(d.manager.Find(MakeFileKey(path, 1700000001)), CObjFileManagerImpl::not_found);
    }

    {
        std::shared_ptr<CObjFile> same =
            d.manager.Add(std::make_shared<NamedRawFile>(path, 1700000000), *mux);
        EXPECT_EQ(same, loaded);
    }
    EXPECT_EQ(d.made, 2); // the second one was made, then dropped
    std::shared_ptr<CObjFile> newer =
        d.manager.Add(std::make_shared<NamedRawFile>(path, 1700000001), *mux);
    ASSERT_NE(newer, nullptr);
    EXPECT_NE(newer, loaded);
    EXPECT_EQ(d.manager.CachedCount(), 2u);
    // A later load of the unchanged file still finds the one read from disk.
    EXPECT_EQ(d.manager.Load(path, *mux), loaded);
    EXPECT_EQ(d.manager.KeyOf(*loaded).time_ns, std::int64_t{1700000000} * 1000000000 + 5);
    EXPECT_EQ(d.manager.KeyOf(*newer).time_ns, 0);
}

// A cached file is shared only with multiplexers whose address kind it fits.
TEST(CObjFileManager, ACachedFileMustFitTheAddressKind) {
    OnDisk d;
    d.kind = 2;
    const std::string path = d.Write("main.elf", "wide program");
    auto wide = d.Mux(0, 2);
    std::shared_ptr<CObjFile> file = d.manager.Load(path, *wide);
    ASSERT_NE(file, nullptr);
    auto narrow = d.Mux(0, 1);
    EXPECT_EQ(d.manager.Load(path, *narrow), nullptr);
    EXPECT_EQ(narrow->ErrorNumber(), 47096);
    EXPECT_EQ(narrow->ErrorText(), ObjFileMessageText(47096));
    EXPECT_TRUE(narrow->IsFailed());
    auto unknown = d.Mux(0, 0);
    EXPECT_EQ(d.manager.Load(path, *unknown), file);
    EXPECT_EQ(unknown->ErrorNumber(), 0);
    EXPECT_EQ(d.made, 1);
}

TEST(CObjFileManager, TwoMultiplexersShareAFileUntilItChangesOnDisk) {
    OnDisk d;
    const std::string path = d.Write("main.elf", "version 1");
    OnDisk::SetTime(path, 1700000000, 1);
    auto first = d.Mux();
    auto second = d.Mux();
    ASSERT_EQ(first->LoadProgram(path, true, true, false, nullptr).second, 1u);
    ASSERT_EQ(second->LoadProgram(path, true, true, false, nullptr).second, 1u);
    CObjFile* shared = first->PrimaryFile();
    EXPECT_EQ(second->PrimaryFile(), shared);
    EXPECT_EQ(d.made, 1);

    const struct {
        const char* what;
        const char* content;
        long nanoseconds;
    } changes[] = {
        {"touched", nullptr, 2},
        {"grown within the same second", "version 1, longer", 2},
    };
    for (const auto& c : changes) {
        if (c.content)
            d.Write("main.elf", c.content);
        OnDisk::SetTime(path, 1700000000, c.nanoseconds);
        CObjFile* before = second->PrimaryFile();
        // Loading the same path again reads the changed file; the other multiplexer keeps
        // the file it has.
        ASSERT_EQ(second->LoadProgram(path, true, true, false, nullptr).second, 1u) << c.what;
        EXPECT_NE(second->PrimaryFile(), before) << c.what;
        EXPECT_EQ(first->PrimaryFile(), shared) << c.what;
        EXPECT_EQ(ContentOf(*second->PrimaryFile()), c.content ? c.content : "version 1") << c.what;
    }
    EXPECT_EQ(d.made, 3);
    // The file of the touch only was held by the second multiplexer alone: its reload let it go
    // into the release list, which the multiplexer's end flushes.
    EXPECT_EQ(d.manager.CachedCount(), 2u);
    EXPECT_EQ(d.manager.ReleasedCount(), 1u);
    // Unchanged, the same multiplexer keeps its file without reading it again.
    CObjFile* now = second->PrimaryFile();
    second->LoadProgram(path, true, true, false, nullptr);
    EXPECT_EQ(second->PrimaryFile(), now);
    EXPECT_EQ(d.made, 3);
}

TEST(CObjFileManager, ASharedObjectChangedOnDiskIsReadAgain) {
    OnDisk d;
    const std::string main = d.Write("main.elf", "main");
    const std::string lib = d.Write("liba.so", "liba 1");
    OnDisk::SetTime(lib, 1700000000, 1);
    auto mux = d.Mux();
    ASSERT_EQ(mux->LoadProgram(main, true, true, false, nullptr).second, 1u);
    const std::uint32_t first = mux->LoadSharedObject(lib, 0x90000000, nullptr, nullptr, true);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(mux->LoadSharedObject(lib, 0x90000000, nullptr, nullptr, true), first);
    EXPECT_EQ(d.made, 2);

    d.Write("liba.so", "liba 2");
    OnDisk::SetTime(lib, 1700000000, 2);
    const std::uint32_t second = mux->LoadSharedObject(lib, 0x90000000, nullptr, nullptr, true);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(d.made, 3);
    EXPECT_EQ(ContentOf(*mux->FileOfOwner(second)), "liba 2");
    EXPECT_EQ(mux->StartAddressImpl(static_cast<int>(second)), 0x90000000u);
    EXPECT_EQ(mux->Members().size(), 2u);
    EXPECT_EQ(mux->SectionTable()->Handle(".a_text").Owner(), second);
    // The old file went to the release list; the main program stayed as it was.
    EXPECT_EQ(d.manager.CachedCount(), 2u);
    EXPECT_EQ(d.manager.ReleasedCount(), 1u);
    EXPECT_EQ(d.made, 3);
}

TEST(CObjFileManager, UnloadWaitsForTheLastUserAndFlushDestroys) {
    OnDisk d;
    const std::string main = d.Write("main.elf", "main");
    const std::string lib = d.Write("liba.so", "liba");
    auto first = d.Mux();
    auto second = d.Mux();
    for (CObjFileMux* m : {first.get(), second.get()}) {
        ASSERT_EQ(m->LoadProgram(main, true, true, false, nullptr).second, 1u);
        ASSERT_NE(m->LoadSharedObject(lib, 0x90000000, nullptr, nullptr, true), 0u);
    }
    ASSERT_EQ(d.made, 2);
    std::weak_ptr<CObjFile> watched;
    {
        std::shared_ptr<CObjFile> held = d.manager.Load(lib, *first);
        ASSERT_NE(held, nullptr);
        watched = held;
    }
    const FileKey key = d.manager.KeyOf(*watched.lock());
    // Still in use by the other multiplexer: nothing moves.
    d.manager.Unload(key);
    EXPECT_EQ(d.manager.CachedCount(), 2u);

    EXPECT_TRUE(first->Unload(lib));
    EXPECT_EQ(first->FindByName(lib), 0u);
    EXPECT_EQ(d.manager.CachedCount(), 2u);
    EXPECT_EQ(d.manager.ReleasedCount(), 0u);
    EXPECT_NE(second->FindByName(lib), 0u);

    EXPECT_TRUE(second->Unload(lib));
    EXPECT_EQ(d.manager.CachedCount(), 1u);
    EXPECT_EQ(d.manager.ReleasedCount(), 1u);
    EXPECT_FALSE(watched.expired()); // the release list holds it until flushed
    d.manager.FlushReleased();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(d.manager.ReleasedCount(), 0u);
    // An unknown key and a second flush change nothing.
    d.manager.Unload(key);
    d.manager.FlushReleased();
    EXPECT_EQ(d.manager.CachedCount(), 1u);

    // The main program goes with the last multiplexer, which flushes on its way out.
    std::weak_ptr<CObjFile> main_file = d.manager.Load(main, *first);
    first.reset();
    second->UnloadAll();
    EXPECT_EQ(d.manager.CachedCount(), 0u);
    EXPECT_EQ(d.manager.ReleasedCount(), 1u);
    second.reset();
    EXPECT_TRUE(main_file.expired());
    EXPECT_EQ(d.manager.ReleasedCount(), 0u);
}

// Two threads ask for the same new file at the same moment, each through its own multiplexer:
// one object file is read and both get it.
TEST(CObjFileManager, TwoThreadsOpeningOneFileShareOneObjectFile) {
    for (int round = 0; round < 20; ++round) {
        OnDisk d;
        d.read_time = std::chrono::milliseconds(5);
        const std::string path = d.Write("main.elf", "shared program");
        std::unique_ptr<CObjFileMux> muxes[2] = {d.Mux(1), d.Mux(1)};
        std::uint32_t owners[2] = {0, 0};
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                owners[i] = muxes[i]->LoadProgram(path, true, true, false, nullptr).second;
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(owners[0], 1u) << round;
        EXPECT_EQ(owners[1], 1u) << round;
        EXPECT_EQ(d.made, 1) << round;
        EXPECT_EQ(muxes[0]->PrimaryFile(), muxes[1]->PrimaryFile()) << round;
        EXPECT_EQ(d.manager.CachedCount(), 1u) << round;
    }
}

// A main program and two shared objects read from disk into one multiplexer.
TEST(CObjFileManager, AProgramWithSharedObjectsFromDisk) {
    OnDisk d;
    const std::string main = d.Write("main.elf", "main");
    const std::string liba = d.Write("liba.so", "liba");
    const std::string libb = d.Write("libb.so", "libb");
    const std::string wide = d.Write("wide.so", "wide");
    auto mux = d.Mux();
    ASSERT_EQ(mux->LoadProgram(main, true, true, false, nullptr).second, 1u);
    const std::uint32_t a = mux->LoadSharedObject(liba, 0x90000000, nullptr, nullptr, true);
    const std::uint32_t extended_after_a = mux->ExtendedFileOwner();
    const std::uint32_t b = mux->LoadSharedObject(libb, 0x90010000, nullptr, nullptr, true);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);

    // Handles route back to the member that made them, and names find the members.
    CSectionTable& sections = *mux->SectionTable();
    const struct {
        const char* section;
        std::uint32_t owner;
        const std::string& file;
    } routes[] = {{".text", 1, main}, {".a_text", a, liba}, {".b_text", b, libb}};
    for (const auto& r : routes) {
        const handles::SectionHandle h = sections.Handle(r.section);
        EXPECT_EQ(h.Owner(), r.owner) << r.section;
        EXPECT_EQ(mux->FileOfOwner(h.Owner())->SimpleName(), r.file) << r.section;
        EXPECT_EQ(mux->FindByName(r.file), r.owner) << r.section;
    }

    // Each load renews the extended file, which gathers from every member once more.
    const std::uint32_t extended = mux->ExtendedFileOwner();
    EXPECT_NE(extended, extended_after_a);
    EXPECT_TRUE(sections.IsABadHandle(handles::SectionHandle(extended_after_a, 0)));
    mux->SetupTables();
    CExtendedObjFile& renewed = *mux->FileOfOwner(extended)->AsExtendedObjFile();
    EXPECT_EQ(renewed.TypeDescriptions().All(), std::vector<std::string>{"struct lib_state"});

    // A shared object reaching into another one is refused, read, and let go again.
    EXPECT_EQ(mux->LoadSharedObject(wide, 0x8FFF0000, nullptr, nullptr, true), 0u);
    EXPECT_EQ(mux->FindByName(wide), 0u);
    EXPECT_EQ(d.manager.CachedCount(), 3u);
    EXPECT_EQ(d.manager.ReleasedCount(), 1u);

    // Moving a shared object keeps its file and its owner number.
    CObjFile* b_file = mux->FileOfOwner(b);
    EXPECT_FALSE(mux->RelocateSharedObject(libb, 0x90000000));
    EXPECT_TRUE(mux->RelocateSharedObject(libb, 0xA0000000));
    EXPECT_EQ(mux->FileOfOwner(b), b_file);
    EXPECT_EQ(mux->StartAddressImpl(static_cast<int>(b)), 0xA0000000u);

    // A clone shares the files, which the manager keeps while either holds them.
    std::unique_ptr<CObjFileMux> copy(mux->Clone());
    EXPECT_EQ(copy->FileOfOwner(a), mux->FileOfOwner(a));
    EXPECT_TRUE(mux->Unload(liba));
    EXPECT_EQ(mux->FindByName(liba), 0u);
    EXPECT_EQ(copy->FindByName(liba), a);
    EXPECT_EQ(d.manager.CachedCount(), 3u);
    EXPECT_TRUE(copy->Unload(liba));
    EXPECT_EQ(d.manager.CachedCount(), 2u);
    EXPECT_EQ(d.made, 4);
}

} // namespace
