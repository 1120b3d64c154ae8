#pragma once

// A multiplexer over ELF files read from disk, with a high-level table of the tests for each
// member that has debug information: the main program A at offset 0, a file without debug
// information at kPlainOffset and the member B at kSharedOffset, then the extended file with
// its extended high-level table. The multiplexer's high-level table is built over them.

#include <cstdint>
#include <map>
#include <memory>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/extended_hi_symbol_table.h"
#include "symbols/hi_symbol_table_mux.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/member_hi_table.h"

namespace symbols_test {

// Maps the multiplexer's handles of files, which carry the extended file's owner id, to a
// member's own: the file of the same index of the member `to`.
class RenumberingFileTable : public symbols::CDefaultFileTable {
public:
    RenumberingFileTable(CObjFile* file, std::uint32_t from, std::uint32_t to)
        : CDefaultFileTable(file), from_(from), to_(to) {}
    H InternalFileHandle(const H& file) override {
        return file.Owner() == from_ ? H(to_, file.Index()) : file;
    }

private:
    std::uint32_t from_;
    std::uint32_t to_;
};

struct HiMuxProgram {
    static constexpr std::uint64_t kPlainOffset = 0x20000000;
    static constexpr std::uint64_t kSharedOffset = 0x40000000;

    explicit HiMuxProgram(int lock = 1)
        : p(manager, lock, objfile_testing::ElfFixturePath("o32_be")) {
        plain = p.Add(objfile_testing::ElfFixturePath("mips32r6_be"), kPlainOffset);
        b_owner = p.Add(objfile_testing::ElfFixturePath("shared_be"), kSharedOffset);
        CObjFileMux& m = *p.mux;
        a = Add(p.main_owner);
        b = Add(b_owner);
        CObjFile* extended_file = m.FileOfOwner(m.ExtendedFileOwner());
        extended = std::make_unique<symbols::CExtendedHiSymbolTable>(
            extended_file, m.ExtendedFileOwner(), Tables());
        tables[extended_file] = extended.get();
        mux_files = std::make_unique<RenumberingFileTable>(&m, m.ExtendedFileOwner(), b_owner);
        mux = std::make_unique<symbols::CHiSymbolTableMux>(m, Tables());
    }
    MemberHiTable* Add(std::uint32_t owner) {
        CObjFile* file = p.mux->FileOfOwner(owner);
        owned.push_back(std::make_unique<MemberHiTable>(file, owner));
        tables[file] = owned.back().get();
        return owned.back().get();
    }
    symbols::HiTablesOfMux Tables() {
        symbols::HiTablesOfMux t;
        t.own = [this](CObjFile* file) -> symbols::CHiSymbolTable* {
            if (file == p.mux.get())
                return mux.get();
            const auto at = tables.find(file);
            return at == tables.end() ? nullptr : at->second;
        };
        t.files = [this](CObjFile* file) -> symbols::CFileTable* {
            const bool union_table =
                file == p.mux.get() || file == p.mux->FileOfOwner(p.mux->ExtendedFileOwner());
            return union_table ? mux_files.get() : nullptr;
        };
        return t;
    }
    CObjFile* File(std::uint32_t owner) { return p.mux->FileOfOwner(owner); }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    objfile_testing::LoadedProgram p;
    std::uint32_t plain = 0;
    std::uint32_t b_owner = 0;
    std::vector<std::unique_ptr<MemberHiTable>> owned;
    std::map<CObjFile*, symbols::CHiSymbolTable*> tables;
    MemberHiTable* a = nullptr;
    MemberHiTable* b = nullptr;
    std::unique_ptr<symbols::CExtendedHiSymbolTable> extended;
    std::unique_ptr<RenumberingFileTable> mux_files;
    std::unique_ptr<symbols::CHiSymbolTableMux> mux;
};

} // namespace symbols_test
