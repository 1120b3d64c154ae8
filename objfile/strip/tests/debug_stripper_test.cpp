// The stripped view of gcc-built MIPS programs with DWARF 5 debug information (32 and 64 bit,
// both byte orders, static and dynamic Linux programs) against readelf's and objcopy's view of
// the original, and the programs' runs under qemu; damaged copies of a real program for the
// failures.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "objfile/strip/debug_stripper.h"
#include "objfile/tests/support/readelf_view.h"

namespace {

using objfile_testing::ReadelfSection;
using objfile_testing::ReadelfSegment;

std::string Sample(const std::string& name) {
    return std::string(XQ_STRIP_SAMPLES) + "/" + name;
}

// Every byte of the view, read in pieces of the given size.
std::string ViewBytes(DebugStripper& stripper, std::uint32_t piece) {
    std::string bytes;
    std::vector<char> buffer(piece);
    for (;;) {
        const bool full = stripper.Read(buffer.data(), piece);
        bytes.append(buffer.data(), stripper.LastReadCount());
        if (!full)
            return bytes;
    }
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

struct ReadelfView {
    std::string text;
    std::vector<ReadelfSection> sections;
    std::vector<ReadelfSegment> segments;
};

ReadelfView Readelf(const std::string& path) {
    ReadelfView view;
    view.text = test_support::shell_output(std::string(XQ_READELF) + " -S -l -W " + path + " 2>&1");
    view.sections = objfile_testing::ReadelfSections(view.text);
    view.segments = objfile_testing::ReadelfSegments(view.text);
    return view;
}

std::string LoadableBytes(const std::string& path) {
    test_support::scratch_directory scratch;
    const test_support::program_result run =
        test_support::run_program({XQ_OBJCOPY, "-O", "binary", path, scratch.path() + "image.bin"});
    EXPECT_TRUE(run.succeeded()) << "objcopy -O binary " << path;
    return test_support::file_contents(scratch.path() + "image.bin");
}

// The name of the section a section links to, by the table's own numbering ("" for none).
std::string LinkName(const std::vector<ReadelfSection>& sections, const ReadelfSection& s) {
    for (const ReadelfSection& other : sections)
        if (s.link != 0 && other.index == s.link)
            return other.name;
    return "";
}

bool IsStrippedName(const std::string& name) {
    return name.rfind(".debug", 0) == 0 || name == ".symtab" || name == ".strtab" ||
           name == ".comment" || name == ".pdr" || name == ".gnu.attributes";
}

// What the stripped copy must show of the original: no warning, no debug, symbol or string
// sections but the name table, every allocated section and every segment as they were, links
// to the same sections, and the same loadable bytes.
void CheckStrippedCopy(const std::string& original, const std::string& copy) {
    const ReadelfView before = Readelf(original);
    const ReadelfView after = Readelf(copy);
    EXPECT_EQ(after.text.find("Warning"), std::string::npos) << after.text;
    EXPECT_EQ(after.text.find("Error"), std::string::npos) << after.text;
    std::set<std::string> kept;
    for (const ReadelfSection& s : after.sections) {
        EXPECT_FALSE(IsStrippedName(s.name)) << s.name;
        kept.insert(s.name);
    }
    EXPECT_TRUE(kept.count(".shstrtab"));
    // No header that stays describes file bytes the view does not deliver.
    std::uint64_t cut = 0;
    for (const ReadelfSection& s : after.sections) {
        if (s.name == ".shstrtab") {
            cut = s.offset;
        }
    }
    for (const ReadelfSection& s : after.sections) {
        if (s.name != ".shstrtab" && s.type != "NOBITS") {
            EXPECT_LE(s.offset + s.size, cut) << s.name;
        }
    }
    // Allocated sections without file bytes after the cut section go with the rest (the cut
    // section itself is checked on its own).
    for (const ReadelfSection& s : before.sections) {
        if (s.flags.find('A') == std::string::npos || s.type == "NOBITS")
            continue;
        SCOPED_TRACE(s.name);
        bool found = false;
        for (const ReadelfSection& t : after.sections) {
            if (t.name != s.name)
                continue;
            found = true;
            EXPECT_EQ(t.type, s.type);
            EXPECT_EQ(t.addr, s.addr);
            EXPECT_EQ(t.size, s.size);
            EXPECT_EQ(t.flags, s.flags);
            // A link to a section that is not delivered becomes 0.
            const std::string link = LinkName(before.sections, s);
            EXPECT_EQ(LinkName(after.sections, t), IsStrippedName(link) ? "" : link);
        }
        EXPECT_TRUE(found);
    }
    ASSERT_EQ(after.segments.size(), before.segments.size());
    for (std::size_t i = 0; i < before.segments.size(); ++i) {
        EXPECT_EQ(after.segments[i].type, before.segments[i].type);
        EXPECT_EQ(after.segments[i].offset, before.segments[i].offset);
        EXPECT_EQ(after.segments[i].vaddr, before.segments[i].vaddr);
        EXPECT_EQ(after.segments[i].filesz, before.segments[i].filesz);
        EXPECT_EQ(after.segments[i].memsz, before.segments[i].memsz);
    }
    EXPECT_TRUE(LoadableBytes(copy) == LoadableBytes(original));
}

struct SampleCase {
    const char* name;
    std::vector<std::string> qemu; // the emulator and its options
    const char* output;
};

const std::vector<SampleCase>& Samples() {
    static const std::vector<SampleCase> samples = {
        {"static_be32.elf", {XQ_QEMU_MIPS, "-L", XQ_MIPS_SYSROOT}, "sum 174\n"},
        {"dynamic_be32.elf", {XQ_QEMU_MIPS, "-L", XQ_MIPS_SYSROOT}, "sum 174\n"},
        {"free_le32.elf", {XQ_QEMU_MIPSEL}, "stripped\n"},
        {"free_be64.elf", {XQ_QEMU_MIPS64, "-cpu", "I6400"}, "stripped\n"},
        {"free_le64.elf", {XQ_QEMU_MIPS64EL, "-cpu", "I6400"}, "stripped\n"},
    };
    return samples;
}

test_support::program_result RunUnderQemu(const SampleCase& sample, const std::string& path) {
    std::vector<std::string> arguments = sample.qemu;
    arguments.push_back(path);
    return test_support::run_program(arguments);
}

TEST(DebugStripper, StrippedProgramsMatchTheOriginals) {
    for (const SampleCase& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        test_support::scratch_directory scratch;
        const std::string original = Sample(sample.name);
        DebugStripper stripper(original);
        const std::string whole = ViewBytes(stripper, 1u << 24);
        EXPECT_EQ(whole.size(), stripper.Size());
        EXPECT_LT(whole.size(), test_support::file_contents(original).size());
        // The transfers' piece sizes give the same bytes.
        for (std::uint32_t piece : {2048u, 4096u, 1u, 52u}) {
            DebugStripper again(original);
            EXPECT_TRUE(ViewBytes(again, piece) == whole) << piece;
        }
        const std::string copy = WriteFile(scratch.path() + "copy", whole);
        CheckStrippedCopy(original, copy);

        const std::string written = stripper.WriteStrippedCopy(scratch.path() + "written");
        EXPECT_EQ(written, scratch.path() + "written");
        EXPECT_TRUE(test_support::file_contents(written) == whole);

        ::chmod(copy.c_str(), 0755);
        const test_support::program_result expected = RunUnderQemu(sample, original);
        const test_support::program_result run = RunUnderQemu(sample, copy);
        EXPECT_EQ(expected.output, sample.output);
        EXPECT_EQ(run.output, expected.output);
        EXPECT_EQ(run.status, expected.status);
    }
}

TEST(DebugStripper, ReadsAtTheEndOfTheView) {
    DebugStripper stripper(Sample("free_be64.elf"));
    const std::uint32_t size = static_cast<std::uint32_t>(stripper.Size());
    ASSERT_GT(size, 100u);
    std::vector<char> buffer(size);
    ASSERT_TRUE(stripper.Read(buffer.data(), size - 100));
    EXPECT_EQ(stripper.LastReadCount(), size - 100);
    EXPECT_FALSE(stripper.Read(buffer.data(), 2048));
    EXPECT_EQ(stripper.LastReadCount(), 100u);
    EXPECT_FALSE(stripper.Read(buffer.data(), 2048));
    EXPECT_EQ(stripper.LastReadCount(), 0u);
    EXPECT_TRUE(stripper.Read(buffer.data(), 0));
}

// Field access of the big-endian ELF32 sample, for the damaged copies.
struct Elf32Be {
    std::string bytes;
    std::uint32_t Get(std::size_t at, int size) const {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
        return value;
    }
    void Put(std::size_t at, int size, std::uint32_t value) {
        for (int i = size; i-- > 0; value >>= 8)
            bytes.at(at + i) = static_cast<char>(value & 0xFF);
    }
    std::uint32_t PhOff() const { return Get(28, 4); }
    std::uint32_t ShOff() const { return Get(32, 4); }
    std::uint32_t PhNum() const { return Get(44, 2); }
    std::uint32_t ShNum() const { return Get(48, 2); }
    std::uint32_t ShStrNdx() const { return Get(50, 2); }
    std::size_t Section(std::uint32_t index) const { return ShOff() + 40 * index; }
};

TEST(DebugStripper, PreparationFailures) {
    test_support::scratch_directory scratch;
    const Elf32Be sample{test_support::file_contents(Sample("static_be32.elf"))};
    ASSERT_GT(sample.bytes.size(), 1000u);
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    auto changed = [&](auto change) {
        Elf32Be copy = sample;
        change(copy);
        return copy.bytes;
    };
    char count[64];
    std::snprintf(count, sizeof count, "could not read section header %u.", sample.ShNum());
    char names[64];
    std::snprintf(names, sizeof names, "could not read section header %u.", sample.ShNum() + 5);
    const std::vector<Case> cases = {
        {"short", sample.bytes.substr(0, 20), "unable to read ELF header."},
        {"short of the ELF32 header", sample.bytes.substr(0, 40), "unable to read ELF header."},
        {"signature", changed([](Elf32Be& e) { e.bytes[1] = 'e'; }),
         "unable to validate ELF signature."},
        {"data encoding", changed([](Elf32Be& e) { e.bytes[5] = 3; }),
         "unable to validate endian-ness."},
        {"class", changed([](Elf32Be& e) { e.bytes[4] = 3; }), "unable to validate address class."},
        {"section headers beyond the file", changed([](Elf32Be& e) { e.Put(32, 4, 0x7FFFFF00u); }),
         "failed to seek to 0x7fffff00"},
        {"section headers running past the file", changed([](Elf32Be& e) { e.Put(48, 2, 0xFFFF); }),
         "failed to read header table"},
        {"program headers running past the file", changed([](Elf32Be& e) { e.Put(44, 2, 0xFFFF); }),
         "failed to read header table"},
        {"name table index beyond the table",
         changed([&](Elf32Be& e) { e.Put(50, 2, e.ShNum() + 5); }), names},
        {"name table beyond the file",
         changed([](Elf32Be& e) { e.Put(e.Section(e.ShStrNdx()) + 16, 4, 0x40000000u); }),
         "failed to seek to 0x40000000"},
        {"name table running past the file",
         changed([](Elf32Be& e) { e.Put(e.Section(e.ShStrNdx()) + 20, 4, 0x40000000u); }),
         "could not read section names section."},
        {"section header entries too small", changed([](Elf32Be& e) { e.Put(46, 2, 20); }),
         "could not read section header 0."},
        {"program header entries too small", changed([](Elf32Be& e) { e.Put(42, 2, 16); }),
         "could not read program header 0."},
        {"no section after the segments", changed([](Elf32Be& e) {
             for (std::uint32_t i = 0; i < e.PhNum(); ++i)
                 e.Put(e.PhOff() + 32 * i + 16, 4, 0x7FFFFFFFu);
         }),
         count},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile(scratch.path() + "damaged", c.bytes);
        EXPECT_EQ(test_support::message_of<DebugStripperFail>([&] { DebugStripper s(path); }),
                  path + ": " + c.message);
    }
    const std::string missing = scratch.path() + "missing";
    EXPECT_EQ(test_support::message_of<DebugStripperFail>([&] { DebugStripper s(missing); }),
              missing + ": could not open.");
}

// The section headers in another order than their file bytes, with their links and the name
// table's index following them: the view numbers its headers in file order, and every kept link
// still names the same section.
TEST(DebugStripper, HeadersOutOfOffsetOrderKeepTheirLinks) {
    test_support::scratch_directory scratch;
    Elf32Be e{test_support::file_contents(Sample("dynamic_be32.elf"))};
    const std::uint32_t n = e.ShNum();
    // Reverse every header but the null one; links and info that name sections follow.
    std::vector<std::uint32_t> newIndex(n);
    for (std::uint32_t i = 0; i < n; ++i)
        newIndex[i] = i == 0 ? 0 : n - i;
    const std::string table = e.bytes.substr(e.ShOff(), 40 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t to = e.Section(newIndex[i]);
        e.bytes.replace(to, 40, table, 40 * i, 40);
        const std::uint32_t link = e.Get(to + 24, 4);
        if (link != 0 && link < n)
            e.Put(to + 24, 4, newIndex[link]);
        const std::uint32_t flags = e.Get(to + 8, 4);
        const std::uint32_t info = e.Get(to + 28, 4);
        if ((flags & 0x40) != 0 && info != 0 && info < n)
            e.Put(to + 28, 4, newIndex[info]);
    }
    e.Put(50, 2, newIndex[e.ShStrNdx()]);
    const std::string shuffled = WriteFile(scratch.path() + "shuffled", e.bytes);
    const ReadelfView view = Readelf(shuffled);
    ASSERT_EQ(view.text.find("Warning"), std::string::npos) << view.text;

    DebugStripper stripper(shuffled);
    const std::string copy = WriteFile(scratch.path() + "copy", ViewBytes(stripper, 4096));
    CheckStrippedCopy(Sample("dynamic_be32.elf"), copy);
    const ReadelfView after = Readelf(copy);
    for (std::size_t i = 1; i < after.sections.size(); ++i)
        EXPECT_LE(after.sections[i - 1].offset, after.sections[i].offset);
}

// A program header table after the cut moves behind the new section header table.
TEST(DebugStripper, ProgramHeadersAfterTheCutMove) {
    test_support::scratch_directory scratch;
    Elf32Be e{test_support::file_contents(Sample("static_be32.elf"))};
    const std::string headers = e.bytes.substr(e.PhOff(), 32 * e.PhNum());
    const std::uint32_t moved = static_cast<std::uint32_t>(e.bytes.size());
    e.bytes += headers;
    e.Put(28, 4, moved);
    const std::string path = WriteFile(scratch.path() + "late_headers", e.bytes);
    DebugStripper stripper(path);
    const Elf32Be view{ViewBytes(stripper, 2048)};
    EXPECT_EQ(view.bytes.size(), stripper.Size());
    EXPECT_EQ(view.PhOff(), view.ShOff() + 40 * view.ShNum());
    EXPECT_EQ(view.PhOff() + 32 * view.PhNum(), view.bytes.size());
    EXPECT_TRUE(view.bytes.substr(view.PhOff()) == headers);
    CheckStrippedCopy(path, WriteFile(scratch.path() + "copy", view.bytes));
}

// A program header table that starts at the cut point or runs across it (the sections without
// file bytes at the cut point placed inside it) is delivered whole behind the new section header
// table: readelf shows every segment as it was.
TEST(DebugStripper, ProgramHeadersAcrossTheCutMoveWhole) {
    const Elf32Be sample{test_support::file_contents(Sample("static_be32.elf"))};
    const std::uint32_t size = 32 * sample.PhNum();
    const std::string headers = sample.bytes.substr(sample.PhOff(), size);
    // The cut point: where the sections without file bytes after the segments start.
    std::uint32_t cut = 0;
    for (std::uint32_t i = 1; i < sample.ShNum(); ++i)
        if (sample.Get(sample.Section(i) + 4, 4) == 8 &&
            (sample.Get(sample.Section(i) + 8, 4) & 2) != 0)
            cut = std::max(cut, sample.Get(sample.Section(i) + 16, 4));
    ASSERT_NE(cut, 0u);
    for (std::uint32_t into : {0u, 16u, size - 4}) {
        SCOPED_TRACE(into);
        test_support::scratch_directory scratch;
        // The table goes in at the cut point, and every section's bytes from there move behind it.
        Elf32Be e = sample;
        e.bytes.insert(cut, headers);
        e.Put(28, 4, cut);
        if (e.ShOff() >= cut)
            e.Put(32, 4, e.ShOff() + size);
        for (std::uint32_t i = 1; i < e.ShNum(); ++i) {
            const std::size_t at = e.Section(i);
            const std::uint32_t offset = e.Get(at + 16, 4);
            if (offset == cut && e.Get(at + 4, 4) == 8)
                e.Put(at + 16, 4, cut + into);
            else if (offset >= cut)
                e.Put(at + 16, 4, offset + size);
        }
        const std::string path = WriteFile(scratch.path() + "headers_at_the_cut", e.bytes);
        const ReadelfView before = Readelf(path);
        ASSERT_EQ(before.text.find("Warning"), std::string::npos) << before.text;
        ASSERT_EQ(before.segments.size(), sample.PhNum());

        DebugStripper stripper(path);
        const Elf32Be view{ViewBytes(stripper, 2048)};
        EXPECT_EQ(view.PhOff(), view.ShOff() + 40 * view.ShNum());
        EXPECT_EQ(view.PhOff() + size, view.bytes.size());
        EXPECT_TRUE(view.bytes.substr(view.PhOff()) == headers);
        CheckStrippedCopy(path, WriteFile(scratch.path() + "copy", view.bytes));
    }
}

TEST(DebugStripper, CutSectionWithoutFileBytesStays) {
    // In each sample the first section at the segments' end is .bss: its header stays, at the
    // offset where the moved name table starts.
    for (const char* name : {"static_be32.elf", "free_le64.elf"}) {
        SCOPED_TRACE(name);
        test_support::scratch_directory scratch;
        DebugStripper stripper(Sample(name));
        const std::string copy = WriteFile(scratch.path() + "copy", ViewBytes(stripper, 4096));
        const ReadelfView after = Readelf(copy);
        ASSERT_GE(after.sections.size(), 2u);
        const ReadelfSection& names = after.sections.back();
        const ReadelfSection& bss = after.sections[after.sections.size() - 2];
        EXPECT_EQ(names.name, ".shstrtab");
        EXPECT_EQ(bss.name, ".bss");
        EXPECT_EQ(bss.offset, names.offset);
    }
}

// A cut section with file bytes of its own (here .bss made PROGBITS) is not delivered, so its
// header goes too.
TEST(DebugStripper, CutSectionWithFileBytesGoes) {
    test_support::scratch_directory scratch;
    Elf32Be e{test_support::file_contents(Sample("dynamic_be32.elf"))};
    const std::uint32_t names = e.ShStrNdx();
    const std::uint32_t nameTable = e.Get(e.Section(names) + 16, 4);
    bool changed = false;
    for (std::uint32_t i = 1; i < e.ShNum(); ++i) {
        const std::size_t at = nameTable + e.Get(e.Section(i), 4);
        if (e.bytes.compare(at, 4, ".bss") == 0 && e.bytes[at + 4] == '\0') {
            e.Put(e.Section(i) + 4, 4, 1);
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    const std::string path = WriteFile(scratch.path() + "bss_with_bytes", e.bytes);
    DebugStripper stripper(path);
    const std::string copy = WriteFile(scratch.path() + "copy", ViewBytes(stripper, 4096));
    const ReadelfView after = Readelf(copy);
    for (const ReadelfSection& s : after.sections)
        EXPECT_NE(s.name, ".bss");
    CheckStrippedCopy(Sample("dynamic_be32.elf"), copy);
}

TEST(DebugStripper, StrippedCopyPaths) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"/tmp/a.b/prog", "/tmp/a.b/prog_stripped"},
        {"prog.elf", "prog_stripped.elf"},
        {"/x/prog.tar.gz", "/x/prog.tar_stripped.gz"},
        {"/x/.hidden", "/x/.hidden_stripped"},
        {"prog", "prog_stripped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DebugStripper::DefaultStrippedPath(c.input), c.output) << c.input;

    test_support::scratch_directory scratch;
    const std::string input = WriteFile(scratch.path() + "prog.elf",
                                        test_support::file_contents(Sample("free_le32.elf")));
    DebugStripper stripper(input);
    const std::string whole = ViewBytes(stripper, 4096);
    EXPECT_EQ(stripper.WriteStrippedCopy(""), scratch.path() + "prog_stripped.elf");
    EXPECT_TRUE(test_support::file_contents(scratch.path() + "prog_stripped.elf") == whole);

    // An output that names the input replaces it only once the copy is whole.
    EXPECT_EQ(stripper.WriteStrippedCopy(input), input);
    EXPECT_TRUE(test_support::file_contents(input) == whole);
    // A directory that cannot hold the copy fails, and leaves nothing behind.
    const std::string nowhere = scratch.path() + "missing/out";
    EXPECT_EQ(test_support::message_of<DebugStripperFail>([&] {
                  stripper.WriteStrippedCopy(nowhere);
              }).rfind(input + ": could not create ", 0),
              0u);
    std::vector<std::string> entries = test_support::directory_entries(scratch.path());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"prog.elf", "prog_stripped.elf"}));
}

TEST(DebugStripper, ClosedInputFailsTheReads) {
    DebugStripper stripper(Sample("free_be64.elf"));
    std::vector<char> buffer(4096);
    stripper.Close();
    // The patched header comes from memory; the file's bytes after it do not come.
    EXPECT_FALSE(stripper.Read(buffer.data(), 4096));
    EXPECT_EQ(stripper.LastReadCount(), 64u);
}

} // namespace
