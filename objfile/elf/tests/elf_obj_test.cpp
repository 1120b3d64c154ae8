#include "objfile/elf/elf_obj.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/elf/elf_definitions.h"
#include "objfile/elf/elf_generics.h"
#include "objfile/elf/elf_printers.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/elf/file_testers.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/elf_lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

using Dump = std::map<std::string, std::string>;

std::shared_ptr<RawFileBytes> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<RawFileBytes>(std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>());
}

// A multiplexer of a manager, and the file loaded into it from a memory image.
struct Loaded {
    explicit Loaded(int address_kind = 2) : mux(CObjFileMux::Create(&manager, 0, address_kind)) {}

    CELFObj* load(std::shared_ptr<RawFileBytes> bytes) {
        return load(std::make_shared<CRawFileFromImageArray>(std::move(bytes)));
    }
    CELFObj* load(std::shared_ptr<CRawFile> raw) {
        const std::uint32_t owner = mux->LoadRawFile(std::move(raw), 0).second;
        CObjFile* file = owner != 0 ? mux->FileOfOwner(owner) : nullptr;
        return file != nullptr ? file->AsELFObj() : nullptr;
    }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
};

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// The test's view of a loaded file: its description, sections, segments, entry and loader.
Dump dump(CELFObj& file) {
    Dump d;
    const ObjFileDescription info = file.Information();
    d["address_kind"] = number(info.address_kind);
    d["family"] = number(info.family);
    d["abi"] = number(info.abi);
    d["byte_order"] = number(info.byte_order);
    d["architecture"] = number(info.architecture);
    d["extensions"] = number(info.extensions);
    d["endian"] = number(file.endian());
    d["type"] = number(file.Generics()->HeaderType());
    d["flags"] = number(file.Generics()->HeaderFlags());
    d["executable"] = number(file.IsExecutable());
    d["entry"] = number(file.EntryPoint().value);
    d["loader"] = file.LoaderName();
    auto* table = dynamic_cast<CELFSectionTable*>(file.SectionTable());
    if (table == nullptr)
        return d;
    const std::uint32_t sections = table->FirstSegmentIndex();
    d["sections"] = number(sections);
    for (std::uint32_t i = 0; i < sections; ++i) {
        const SectionInfo* e = table->Entry(i);
        const std::string key = "section." + number(i) + ".";
        d[key + "name"] = e->name ? e->name : "";
        d[key + "addr"] = number(e->address);
        d[key + "offset"] = number(e->file_offset);
    }
    const std::uint32_t segments = static_cast<std::uint32_t>(table->Elements()) - sections;
    d["segments"] = number(segments);
    for (std::uint32_t j = 0; j < segments; ++j) {
        const SectionInfo* e = table->Entry(sections + j);
        const std::string key = "segment." + number(j) + ".";
        d[key + "vaddr"] = number(e->address);
        d[key + "offset"] = number(e->file_offset);
        d[key + "filesz"] = number(e->size);
        d[key + "memsz"] = number(e->memory_size);
    }
    return d;
}

// The oracle's description of a file, in the keys of dump() and, for each function of the
// symbol table with a size, "mode.<address>" with the instruction mode expected there.
const char* const oracle_view = R"PY(
import json, subprocess, sys
out = subprocess.run([sys.executable, sys.argv[1], sys.argv[2]], check=True,
                     stdout=subprocess.PIPE).stdout
d = json.loads(out)
h = d["header"]
mips = h["machine"] == "EM_MIPS"
levels = ["mips1", "mips2", "mips3", "mips4", "mips5", "mips32", "mips64", "mips32r2",
          "mips64r2", "mips32r6", "mips64r6"]
v = {"address_kind": 1 if h["class"] == 32 else 2, "endian": 1 if h["data"] == "be" else 0,
     "family": {"EM_MIPS": 5, "EM_X86_64": 6}[h["machine"]],
     "byte_order": 1 if mips and h["data"] == "be" else 0,
     "entry": h["entry"] if h["type"] in ("ET_EXEC", "ET_DYN") else 0,
     "loader": d["loader"] or "", "flags": h["flags"],
     "type": {"ET_REL": 1, "ET_EXEC": 2, "ET_DYN": 3}[h["type"]],
     "executable": 1 if h["type"] in ("ET_EXEC", "ET_DYN") else 0}
if mips:
    v["abi"] = {"o32": 1, "n32": 3, "n64": 4 if h["isa"] == "mips64r6" else 9}.get(h["abi"], 9)
    v["architecture"] = levels.index(h["isa"]) + 1
    flags = d.get("abiflags")
    if flags:
        ases = flags["ases"]
        ext = 0x10 if ases & 0x13 else 0
        for bit, ours in ((0x20, 0x20), (0x40, 0x40), (0x80, 0x80), (0x200, 0x100),
                          (0x400, 0x4), (0x800, 0x2)):
            if ases & bit:
                ext |= ours
    else:
        ext = (0x2 if h["micromips"] else 0) | (0x4 if h["mips16"] else 0)
    v["extensions"] = ext
else:
    v.update({"abi": 9, "architecture": 0, "extensions": 0})
v["sections"] = len(d["sections"])
for i, s in enumerate(d["sections"]):
    v[f"section.{i}.name"] = s["name"]
    v[f"section.{i}.addr"] = s["addr"]
    v[f"section.{i}.offset"] = s["offset"]
v["segments"] = len(d["segments"])
for j, s in enumerate(d["segments"]):
    for field in ("vaddr", "offset", "filesz", "memsz"):
        v[f"segment.{j}.{field}"] = s[field]
for f in d["functions"]:
    if f["size"] > 0 and f["section"] > 0:
        mode = 0 if not mips else (2 if f["mode"] == "standard" else 1)
        v[f"mode.{f['value']}"] = mode
for key in sorted(v):
    print(f"{key}={v[key]}")
)PY";

Dump oracle(const std::string& path) {
    Dump d;
    const std::string text = test_support::run_python(
        oracle_view, {std::string(XQ_ELF_FIXTURES_DIR) + "/elf_oracle.py", path});
    for (const std::string& line : test_support::output_lines(text)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            d[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return d;
}

TEST(ELFObjOracle, EveryFixtureAsTheToolsSeeIt) {
    ASSERT_GT(xq_testing::elf_fixture_count, 0u);
    for (const xq_testing::elf_fixture& fixture : xq_testing::elf_fixtures) {
        SCOPED_TRACE(fixture.name);
        Loaded l;
        CELFObj* file = l.load(read_bytes(fixture.path));
        ASSERT_NE(file, nullptr) << l.mux->ErrorNumber() << " " << l.mux->ErrorText();
        const Dump expected = oracle(fixture.path);
        ASSERT_FALSE(expected.empty());
        const Dump ours = dump(*file);
        std::size_t modes = 0;
        for (const auto& [key, value] : expected) {
            if (key.rfind("mode.", 0) == 0) {
                ++modes;
                const std::uint64_t address = std::stoull(key.substr(5));
                EXPECT_EQ(number(file->InstructionMode(TargetAddress(address, 2))), value)
                    << "function at " << address;
                continue;
            }
            const auto found = ours.find(key);
            ASSERT_NE(found, ours.end()) << key;
            EXPECT_EQ(found->second, value) << key;
        }
        for (const auto& [key, value] : ours)
            EXPECT_TRUE(expected.count(key)) << "only ours: " << key << "=" << value;
        // Every fixture built from C has sized functions (the board's assembly programs have
        // none).
        if (std::strncmp(fixture.name, "board", 5) != 0) {
            EXPECT_GT(modes, 0u);
        }
        EXPECT_TRUE(file->HasELFLoSymbolTable());
    }
}

// A header-only ELF file of little-endian byte order, with one empty program header after the
// header.
struct HeaderCase {
    const char* name;
    unsigned width;
    std::uint16_t machine;
    std::uint16_t type;
    std::uint32_t flags;
    std::uint8_t osabi;
    int error; // the refusal, 0 for a file that loads
    int family, abi, architecture, extensions, os;
    bool executable, overlay;
};

template <class T>
void put(RawFileBytes& b, std::size_t at, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

std::shared_ptr<RawFileBytes> header_file(const HeaderCase& c) {
    const bool wide = c.width == 64;
    const std::size_t header = wide ? 64 : 52, program = wide ? 56 : 32;
    auto b = std::make_shared<RawFileBytes>(header + program, 0);
    const std::uint8_t ident[] = {0x7f, 'E', 'L', 'F', std::uint8_t(wide ? 2 : 1), 1, 1, c.osabi};
    std::memcpy(b->data(), ident, sizeof ident);
    put<std::uint16_t>(*b, 16, c.type);
    put<std::uint16_t>(*b, 18, c.machine);
    put<std::uint32_t>(*b, 20, 1);
    if (wide) {
        put<std::uint64_t>(*b, 24, 0x1000); // e_entry
        put<std::uint64_t>(*b, 32, header); // e_phoff
        put<std::uint32_t>(*b, 48, c.flags);
        put<std::uint16_t>(*b, 52, 64);
        put<std::uint16_t>(*b, 54, 56);
    } else {
        put<std::uint32_t>(*b, 24, 0x1000);
        put<std::uint32_t>(*b, 28, header);
        put<std::uint32_t>(*b, 36, c.flags);
        put<std::uint16_t>(*b, 40, 52);
        put<std::uint16_t>(*b, 42, 32);
    }
    return b;
}

constexpr std::uint16_t exec = 2, rel = 1, core = 4, overlay_type = 0xff00;

TEST(ELFObjHeader, DescriptionAndRefusalsOfHeaders) {
    const HeaderCase cases[] = {
        // name, width, machine, type, flags, osabi, error, family, abi, arch, ase, os, exec, ovl
        {"arm as ELF64", 64, 40, exec, 0, 0, 47095, 0, 0, 0, 0, 0, false, false},
        {"arm as ELF32", 32, 40, exec, 0, 0, 0, 2, 9, 0, 0, 2, true, false},
        {"no machine", 32, 0, exec, 0, 0, 0, 0, 9, 0, 0, 2, true, false},
        {"core file", 32, 8, core, 0x70001000, 0, 47008, 0, 0, 0, 0, 0, false, false},
        {"mips64r2, no ABI bits", 64, 8, exec, 0x80000000, 0, 0, 5, 9, 9, 0, 2, true, false},
        {"mips64r6, no ABI bits", 64, 8, exec, 0xa0000000, 0, 0, 5, 4, 11, 0, 2, true, false},
        {"mips64r6 N32", 32, 8, exec, 0xa0000020, 0, 0, 5, 3, 11, 0, 2, true, false},
        {"o32 microMIPS flag", 32, 8, exec, 0x72001000, 0, 0, 5, 1, 8, 0x2, 2, true, false},
        {"EABI64 MIPS16 flag", 64, 10, exec, 0x84004000, 0, 0, 5, 6, 9, 0x4, 2, true, false},
        {"nanoMIPS ELF32", 32, 249, exec, 0, 0, 0, 5, 7, 12, 0x1, 2, true, false},
        {"nanoMIPS ELF64", 64, 249, exec, 0, 0, 0, 5, 8, 13, 0x1, 2, true, false},
        {"Linux by machine", 32, 95, exec, 0, 0, 0, 3, 0, 0, 0, 1, true, false},
        {"Linux by OS/ABI", 32, 8, exec, 0x70001000, 3, 0, 5, 1, 8, 0, 1, true, false},
        {"embedded by OS/ABI", 32, 8, exec, 0x70001000, 255, 0, 5, 1, 8, 0, 0, true, false},
        {"other OS/ABI", 32, 8, exec, 0x70001000, 9, 0, 5, 1, 8, 0, 2, true, false},
        {"Quv", 32, 52446, exec, 0, 0, 0, 4, 9, 2, 0, 0, true, false},
        {"relocatable", 32, 8, rel, 0x70001000, 0, 0, 5, 1, 8, 0, 2, false, false},
        {"Korva overlay", 32, 174, overlay_type, 0, 0, 0, 3, 0, 0, 0, 2, true, true},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        CELFObj* file = l.load(header_file(c));
        if (c.error != 0) {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(l.mux->ErrorNumber(), c.error);
            EXPECT_EQ(l.mux->ErrorText(), ObjFileMessageText(c.error));
            EXPECT_TRUE(l.mux->IsFailed());
            continue;
        }
        ASSERT_NE(file, nullptr) << l.mux->ErrorNumber() << " " << l.mux->ErrorText();
        const ObjFileDescription d = file->Information();
        EXPECT_EQ(d.address_kind, c.width == 64 ? 2 : 1);
        EXPECT_EQ(d.family, c.family);
        EXPECT_EQ(d.abi, c.abi);
        EXPECT_EQ(d.architecture, c.architecture);
        EXPECT_EQ(d.extensions, c.extensions);
        EXPECT_EQ(file->TargetOperatingSystem(), c.os);
        EXPECT_EQ(file->IsExecutable(), c.executable);
        EXPECT_EQ(file->EntryPoint().value, c.executable ? 0x1000u : 0u);
        EXPECT_EQ(file->IsAnOverlay(), c.overlay);
        EXPECT_EQ(file->IsELF64(), c.width == 64);
        // The machine-0 file is kept with its warning.
        bool warned = false;
        for (const ObjFileWarning& w : l.mux->Warnings())
            warned = warned || w.number == 47649;
        EXPECT_EQ(warned, c.machine == 0);
        // No sections, no symbols: the defaults stay, every question answers "nothing".
        EXPECT_EQ(file->LoaderName(), "");
        EXPECT_EQ(file->InstructionMode(TargetAddress(0x1000, 2)), 0);
        EXPECT_FALSE(file->HasELFLoSymbolTable());
        EXPECT_TRUE(file->HasSymbols());
        EXPECT_TRUE(file->HasFilesInfo());
    }
}

TEST(ELFObjHeader, WideFileIntoNarrowMultiplexer) {
    HeaderCase c{"n64", 64, 8, exec, 0xa0000000, 0, 0, 0, 0, 0, 0, 0, true, false};
    Loaded narrow(1);
    EXPECT_EQ(narrow.load(header_file(c)), nullptr);
    EXPECT_EQ(narrow.mux->ErrorNumber(), 47096);
    EXPECT_EQ(narrow.mux->ErrorText(), ObjFileMessageText(47096));
    Loaded wide(2);
    EXPECT_NE(wide.load(header_file(c)), nullptr);
}

TEST(ELFObjHeader, ShortHeaderIsRefused) {
    HeaderCase c{"o32", 32, 8, exec, 0x70001000, 0, 0, 0, 0, 0, 0, 0, true, false};
    auto bytes = header_file(c);
    bytes->resize(40);
    Loaded l;
    EXPECT_EQ(l.load(bytes), nullptr);
    EXPECT_EQ(l.mux->ErrorNumber(), 47003);
}

const xq_testing::elf_fixture* fixture(const char* name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

// Copies a fixture with one change made through pyelftools' view of where the fields lie.
const char* const patcher = R"PY(
import struct, sys
from elftools.elf.elffile import ELFFile
source, target, what = sys.argv[1:4]
data = bytearray(open(source, "rb").read())
with open(source, "rb") as f:
    elf = ELFFile(f)
    order = "<" if elf.little_endian else ">"
    if what == "short_abiflags":
        # The ABI-flags segment keeps 12 bytes; the header asks for microMIPS code.
        for i, seg in enumerate(elf.iter_segments()):
            if seg["p_type"] == "PT_MIPS_ABIFLAGS":
                at = elf["e_phoff"] + i * elf["e_phentsize"] + 16
                struct.pack_into(order + "I", data, at, 12)
        struct.pack_into(order + "I", data, 36, elf["e_flags"] | 0x02000000)
    elif what == "large_debug_info":
        # The debug information moves to a MiB appended to the file.
        for i, sec in enumerate(elf.iter_sections()):
            if sec.name == ".debug_info":
                header = elf["e_shoff"] + i * elf["e_shentsize"]
                wide = elf.elfclass == 64
                struct.pack_into(order + ("Q" if wide else "I"), data, header + (24 if wide else 16),
                                 len(data))
                struct.pack_into(order + ("Q" if wide else "I"), data, header + (32 if wide else 20),
                                 1 << 20)
        data += bytes(range(256)) * 4096
    elif what == "unmapped_dynsym":
        # The dynamic array's symbol table at an address past every segment.
        dynamic = elf.get_section_by_name(".dynamic")
        size = 16 if elf.elfclass == 64 else 8
        code = order + ("q" if elf.elfclass == 64 else "i")
        for k in range(dynamic["sh_size"] // size):
            at = dynamic["sh_offset"] + k * size
            if struct.unpack_from(code, data, at)[0] == 6:  # DT_SYMTAB
                struct.pack_into(code, data, at + size // 2, 0x7ffff000)
    elif what == "nobits_interp":
        for i, sec in enumerate(elf.iter_sections()):
            if sec.name == ".interp":
                struct.pack_into(order + "I", data, elf["e_shoff"] + i * elf["e_shentsize"] + 4, 8)
open(target, "wb").write(data)
)PY";

// A copy of the fixture, in the directory, with one change of the patcher; its path, or empty.
std::string patched(const char* name, const std::string& change,
                    const test_support::scratch_directory& dir) {
    const xq_testing::elf_fixture* f = fixture(name);
    EXPECT_NE(f, nullptr) << name;
    if (f == nullptr)
        return std::string();
    const std::string path = dir.path() + change + ".elf";
    test_support::run_python(patcher, {f->path, path, change});
    return path;
}

TEST(ELFObjSafeForms, ShortABIFlagsSegmentFallsBackToHeaderFlags) {
    test_support::scratch_directory dir;
    const std::string path = patched("o32_be", "short_abiflags", dir);
    ASSERT_NE(path, "");
    Loaded whole;
    CELFObj* original = whole.load(read_bytes(fixture("o32_be")->path));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->ArchitectureASE(), 0); // the record names no extension
    Loaded cut;
    CELFObj* file = cut.load(read_bytes(path));
    ASSERT_NE(file, nullptr);
    auto* table = dynamic_cast<CELFSectionTable*>(file->SectionTable());
    ASSERT_NE(table, nullptr);
    ASSERT_GE(table->MipsAbiFlagsSegment(), 0);
    EXPECT_EQ(table->Entry(table->MipsAbiFlagsSegment())->contents.size, 12u);
    EXPECT_EQ(file->ArchitectureASE(), 0x2); // from the header's microMIPS flag
}

TEST(ELFObjSafeForms, LoaderOfSectionWithoutBytesIsEmpty) {
    test_support::scratch_directory dir;
    const std::string path = patched("dynamic_be", "nobits_interp", dir);
    ASSERT_NE(path, "");
    Loaded original;
    ASSERT_NE(original.load(read_bytes(fixture("dynamic_be")->path)), nullptr);
    EXPECT_EQ(original.mux->FileOfOwner(1)->LoaderName(), "/lib/ld.so.1");
    Loaded l;
    CELFObj* file = l.load(read_bytes(path));
    ASSERT_NE(file, nullptr);
    auto* table = dynamic_cast<CELFSectionTable*>(file->SectionTable());
    ASSERT_NE(table, nullptr);
    EXPECT_GT(table->IndexOfName(".interp"), 0);
    EXPECT_EQ(file->LoaderName(), "");
}

// An image that takes its dynamic symbols from the dynamic segment.
class SegmentSymbolsImage : public CRawFileFromImageArray {
public:
    using CRawFileFromImageArray::CRawFileFromImageArray;
    bool Permits(int option) override {
        return option == raw_option_dynamic_from_segment || CRawFileFromImageArray::Permits(option);
    }
};

// The dynamic array names its tables by address; readelf shows them (readelf -d) and counts the
// symbols of the dynamic symbol section (readelf --dyn-syms).
TEST(ELFObjTables, DynamicSymbolsFromSectionAndFromSegment) {
    // The shared object is linked at 0, the executable well above its file offsets.
    for (const char* name : {"shared_be", "dynamic_be"}) {
        SCOPED_TRACE(name);
        const xq_testing::elf_fixture* f = fixture(name);
        ASSERT_NE(f, nullptr);
        const std::string readelf =
            test_support::shell_output(std::string("readelf -W --dyn-syms ") + f->path +
                                       " | sed -n \"s/.*contains \\([0-9]*\\) "
                                       "entr.*/\\1/p\"");
        const int count = std::stoi(readelf);
        ASSERT_GT(count, 1);
        const std::uint64_t symtab = std::stoull(
            test_support::shell_output(std::string("readelf -W -d ") + f->path +
                                       " | sed -n \"s/.*(SYMTAB) *0x\\([0-9a-f]*\\).*/\\1/p\""),
            nullptr, 16);
        Loaded by_section;
        CELFObj* a = by_section.load(read_bytes(f->path));
        ASSERT_NE(a, nullptr);
        auto* from_section = dynamic_cast<symbols::CELFLoSymbolTable*>(a->DynamicLoSymbolTable());
        ASSERT_NE(from_section, nullptr);
        EXPECT_TRUE(from_section->IsDynamic());
        // The records readelf counts, and the table's symbols: all but the null symbol 0.
        EXPECT_EQ(static_cast<int>(from_section->Raw().Count()), count);
        EXPECT_EQ(from_section->Elements(), count - 1);
        auto* sections = dynamic_cast<CELFSectionTable*>(a->SectionTable());
        ASSERT_NE(sections, nullptr);
        EXPECT_EQ(sections->AddressAt(static_cast<std::uint64_t>(sections->IndexOfName(".dynsym"))),
                  symtab);
        Loaded by_segment;
        CELFObj* b = by_segment.load(std::make_shared<SegmentSymbolsImage>(read_bytes(f->path)));
        ASSERT_NE(b, nullptr);
        auto* from_segment = dynamic_cast<symbols::CELFLoSymbolTable*>(b->DynamicLoSymbolTable());
        ASSERT_NE(from_segment, nullptr);
        // The segment names the symbols up to the string table: at least those of the section.
        ASSERT_GE(static_cast<int>(from_segment->Raw().Count()), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(std::memcmp(from_section->RawRecord(static_cast<std::uint32_t>(i)),
                                  from_segment->RawRecord(static_cast<std::uint32_t>(i)),
                                  sizeof(ELFDefinitions::Elf32_Sym)),
                      0)
                << "symbol " << i;
        EXPECT_EQ(from_segment->RawRecord(from_segment->Raw().Count()), nullptr);
        // The names come from the string table the array names: that of the section.
        auto* segments = dynamic_cast<CELFSectionTable*>(b->SectionTable());
        ASSERT_NE(segments, nullptr);
        const std::uint64_t dynstr = static_cast<std::uint64_t>(sections->IndexOfName(".dynstr"));
        for (std::uint64_t e = segments->FirstSegmentIndex();
             e < static_cast<std::uint64_t>(segments->SectionInfoCount()); ++e) {
            if (segments->Entry(e)->type != section_dynamic)
                continue;
            const ELFStringTable strings = segments->StringTableOf(e);
            ASSERT_EQ(strings.size, static_cast<std::uint32_t>(sections->SizeAt(dynstr)));
            EXPECT_EQ(std::memcmp(strings.bytes, sections->ContentsPtrAt(dynstr), strings.size), 0);
        }
    }
}

// An address that no loaded segment holds names no bytes of the file: no symbols from it.
TEST(ELFObjSafeForms, DynamicSymbolsAtAnUnmappedAddressAreNone) {
    test_support::scratch_directory dir;
    const std::string path = patched("dynamic_be", "unmapped_dynsym", dir);
    ASSERT_NE(path, "");
    ASSERT_NE(test_support::shell_output("readelf -W -d " + path + " | grep 0x7ffff000"), "");
    Loaded l;
    CELFObj* file = l.load(std::make_shared<SegmentSymbolsImage>(read_bytes(path)));
    ASSERT_NE(file, nullptr);
    symbols::CLoSymbolTable* table = file->DynamicLoSymbolTable();
    EXPECT_EQ(dynamic_cast<symbols::CELFLoSymbolTable*>(table), nullptr);
}

// A program file far larger than memory (the rest of it a hole) is described from its headers
// and tables alone, as the same file of its real size is.
TEST(ELFObjSafeForms, FileFarLargerThanMemoryIsDescribedFromItsHeaders) {
    const xq_testing::elf_fixture* f = fixture("o32_be");
    ASSERT_NE(f, nullptr);
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "huge.elf";
    const std::shared_ptr<RawFileBytes> bytes = read_bytes(f->path);
    const std::uint64_t size = std::uint64_t(64) << 30;
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
    }
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    Loaded original;
    CELFObj* expected = original.load(bytes);
    ASSERT_NE(expected, nullptr);
    Loaded l;
    CELFObj* file = l.load(std::make_shared<CRawFileOnDisk>(path, size, 1));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dump(*file), dump(*expected));
}

// A program file cut short after it was loaded: the contents that were not read yet are gone,
// and asking for them answers none rather than bytes of the shorter file or a crash.
TEST(ELFObjSafeForms, FileCutShortAfterLoadingHasNoContentsPastItsEnd) {
    test_support::scratch_directory dir;
    const std::string path = patched("debug_o32_be", "large_debug_info", dir);
    ASSERT_NE(path, "");
    const std::uint64_t size = read_bytes(path)->size();
    Loaded l;
    CELFObj* file = l.load(std::make_shared<CRawFileOnDisk>(path, size, 1));
    ASSERT_NE(file, nullptr);
    auto* table = dynamic_cast<CELFSectionTable*>(file->SectionTable());
    ASSERT_NE(table, nullptr);
    const std::int64_t info = table->IndexOfName(".debug_info");
    ASSERT_GT(info, 0);
    const CELFSectionTable::H h = table->HandleAt(1u, static_cast<std::uint64_t>(info));
    ASSERT_EQ(table->Size(h), 1 << 20);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(table->DataOffset(h) + 100)), 0);
    char into[16];
    EXPECT_EQ(table->GetContents(h, 0, into, sizeof into), 0);
    EXPECT_EQ(table->ContentsPtrAt(static_cast<std::uint64_t>(info)), nullptr);
    // What loading read stays: the section names.
    EXPECT_STREQ(table->NameAt(static_cast<std::uint64_t>(info)), ".debug_info");
}

// A member answers a section by name with a handle of its owner in the multiplexer, which it
// knows only while an operation of the multiplexer runs; outside one the query fails.
TEST(ELFObjTables, SectionByNameNeedsTheOwningMultiplexer) {
    const xq_testing::elf_fixture* f = fixture("o32_be");
    ASSERT_NE(f, nullptr);
    const std::string text =
        test_support::shell_output(std::string("readelf -W -S ") + f->path +
                                   " | sed -n \"s/^ *\\[ *\\([0-9]*\\)\\] \\.text .*/\\1/p\"");
    const std::uint64_t index = std::stoull(text);
    Loaded l;
    CELFObj* file = l.load(read_bytes(f->path));
    ASSERT_NE(file, nullptr);
    auto* table = dynamic_cast<CELFSectionTable*>(file->SectionTable());
    ASSERT_NE(table, nullptr);
    try {
        table->Handle(".text");
        ADD_FAILURE() << "a handle without an owner";
    } catch (const ObjFile::internal_processing_error& error) {
        EXPECT_STREQ(error.what(), "CObjFileBase::ObjFileMux()");
    }
    CObjFileMuxContext context(*l.mux, "test");
    const CELFSectionTable::H h = table->Handle(".text");
    EXPECT_EQ(h.Owner(), static_cast<std::uint32_t>(l.mux->FileIndexOf(file)));
    EXPECT_NE(h.Owner(), 0u);
    EXPECT_EQ(h.Index(), index);
    EXPECT_STREQ(table->Name(h), ".text");
    EXPECT_EQ(table->Handle(".nothing"), handles::NullSectionHandle());
}

// The bytes of every section, as the table holds them now.
std::vector<std::string> section_bytes(CELFSectionTable& t) {
    std::vector<std::string> all;
    for (std::uint32_t i = 0; i < t.FirstSegmentIndex(); ++i) {
        const std::uint8_t* bytes = t.ContentsPtrAt(i);
        const std::int32_t size = t.SizeAt(i);
        all.push_back(bytes && size > 0 ? std::string(reinterpret_cast<const char*>(bytes),
                                                      static_cast<std::size_t>(size))
                                        : std::string());
    }
    return all;
}

TEST(ELFObjTables, DebugRelocationWithTheLinkageSymbols) {
    for (const char* name : {"debug_o32_be", "debug_n64_le"}) {
        SCOPED_TRACE(name);
        const xq_testing::elf_fixture* f = fixture(name);
        ASSERT_NE(f, nullptr);
        Loaded untouched, ours, direct;
        CELFObj* a = untouched.load(read_bytes(f->path));
        CELFObj* b = ours.load(read_bytes(f->path));
        CELFObj* c = direct.load(read_bytes(f->path));
        ASSERT_TRUE(a && b && c);
        ASSERT_TRUE(b->HasELFLoSymbolTable());
        b->RelocateDebugInfo();
        // The same relocation, with the section table's own reading of the symbol records.
        auto* t = dynamic_cast<CELFSectionTable*>(c->SectionTable());
        ASSERT_NE(t, nullptr);
        t->ApplyDebugRelocations([t](std::uint64_t i) { return t->SymbolRecordAt(i); });
        const auto relocated = section_bytes(*dynamic_cast<CELFSectionTable*>(b->SectionTable()));
        EXPECT_EQ(relocated, section_bytes(*t));
        EXPECT_NE(relocated, section_bytes(*dynamic_cast<CELFSectionTable*>(a->SectionTable())));
    }
}

TEST(ELFObjSettings, SymbolDIEMapSettings) {
    const xq_testing::elf_fixture* f = fixture("o32_le");
    ASSERT_NE(f, nullptr);
    Loaded l;
    CELFObj* file = l.load(read_bytes(f->path));
    ASSERT_NE(file, nullptr);
    const CObjFile::setting_s& s = *file->Settings();
    file->SetDisplaySymbolDIEMap(0x40, false);
    EXPECT_TRUE(s.display_symbol_die_map);
    EXPECT_EQ(s.symbol_map_offset, 0x40u);
    EXPECT_FALSE(s.display_symbol_map);
    file->SetDisplaySymbolDIEMap(0x80, true);
    file->SetDisplaySymbolDIEMap(0x90, true);
    EXPECT_EQ(s.symbol_map_offset, 0u);
    EXPECT_TRUE(s.display_symbol_map);
    EXPECT_EQ(s.symbol_die_offsets, (std::vector<std::uint64_t>{0x80, 0x90}));
    file->SetDisplaySymbolDIEMap(std::vector<std::uint64_t>{7}, true);
    EXPECT_EQ(s.symbol_die_offsets, std::vector<std::uint64_t>{7});
    EXPECT_TRUE(s.follow_ref_chain);
    EXPECT_FALSE(s.die_map_for_all_symbols);
    file->SetDisplayFileSymbolsDIEMap();
    EXPECT_TRUE(s.display_file_symbols_die_map);
    EXPECT_FALSE(s.die_map_for_all_symbols);
    // The settings are the multiplexer's.
    EXPECT_EQ(l.mux->SymbolDIEOffsets(), std::vector<std::uint64_t>{7});
}

TEST(ELFObjSettings, HeaderShownInOperatingModeOne) {
    const xq_testing::elf_fixture* f = fixture("n64_be");
    ASSERT_NE(f, nullptr);
    std::ostringstream shown;
    std::ostream* previous = ObjFileDebug::SetDebugStream(&shown);
    for (int mode : {0, 1}) {
        Loaded l;
        l.mux->SetOperatingMode(mode);
        l.mux->SetDisplayElfHeader();
        EXPECT_NE(l.load(read_bytes(f->path)), nullptr);
        if (mode == 0) {
            EXPECT_EQ(shown.str(), "");
        }
    }
    ObjFileDebug::SetDebugStream(previous);
    // The header printer's view of the same header.
    std::ifstream in(f->path, std::ios::binary);
    ELFDefinitions::Elf64_EHdr header;
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    std::ostringstream expected;
    ELFDefinitions::Print(expected, header) << '\n';
    EXPECT_EQ(shown.str(), expected.str());
    EXPECT_NE(shown.str(), "\n");
}

// The refusal that each kind of damaged copy of a real file gets (the longest matching prefix
// of the kind decides). A cut file loses its section headers, which lie at its end.
struct MutationRule {
    const char* kind_prefix;
    int error;
};

TEST(ELFObjDamaged, EachDamagedCopyGivesItsMessage) {
    const xq_testing::elf_fixture* f = fixture("o32_be");
    ASSERT_NE(f, nullptr);
    test_support::scratch_directory dir;
    test_support::run_program({"/usr/bin/python3",
                               std::string(XQ_ELF_FIXTURES_DIR) + "/elf_mutations.py", f->path,
                               dir.path()});
    const std::string list = test_support::run_python(
        "import json, sys\n"
        "for m in json.load(open(sys.argv[1])): print(m['kind'], m['file'])\n",
        {dir.path() + "mutations.json"});
    const MutationRule rules[] = {
        {"cut_elf_header", 47003},  {"cut_", 47010},
        {"shentsize_", 47009},      {"phentsize_", 47016},
        {"shstrndx_", 47012},       {"sh_link_", 47015},
        {"symtab_entsize_", 47018}, {"sh_name_", 47023},
        {"dirty_null_", 47021},     {"type_core", 47008},
        {"unknown_machine", 47005},
    };
    std::size_t seen = 0;
    for (const std::string& line : test_support::output_lines(list)) {
        std::istringstream in(line);
        std::string kind, file;
        in >> kind >> file;
        SCOPED_TRACE(kind);
        if (file.find('/') == std::string::npos)
            file = dir.path() + file;
        const MutationRule* rule = nullptr;
        for (const MutationRule& r : rules)
            if (kind.rfind(r.kind_prefix, 0) == 0 &&
                (rule == nullptr || std::strlen(r.kind_prefix) > std::strlen(rule->kind_prefix)))
                rule = &r;
        ASSERT_NE(rule, nullptr) << "no rule for " << kind;
        ++seen;
        Loaded l;
        CELFObj* obj = l.load(read_bytes(file));
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(l.mux->ErrorNumber(), rule->error);
        EXPECT_EQ(l.mux->ErrorText(), ObjFileMessageText(rule->error));
        EXPECT_TRUE(l.mux->IsFailed());
    }
    EXPECT_GT(seen, 30u);
}

} // namespace
