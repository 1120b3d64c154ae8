#pragma once

// The .debug_line reader of DWARF 2 to 5. It reads the line-number program of each compilation
// unit on request, resolves the units' file names to full paths and hands the results to the
// reader of .debug_info in two passes: the source files of each unit, then, in address order
// over the whole program, the line entry collections and their rows.
//
// Outside data decides every length, count and offset here: lengths are taken in 64 bits, the
// header lies inside its unit and the unit inside the section, table reads stop at the header's
// end and program reads at the program's end. A unit whose header or tables are bad is
// discarded whole (DWARF2Defs::bad_line_info) with one warning.

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/dwarf_name_index.h"
#include "symbols/dwarf/lines/dwarf2_line_defs.h"
#include "symbols/dwarf/lines/dwarf2_raw_lines.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf/lines/dwarf_lines.h"

class CObjFile;
class CRawReporter;

namespace symbols {

// What the line reader needs of the program file around it: where an address lies, and where
// its reports go.
// The file numbers of the units' line programs, by unit key: a unit's entries name its files
// from 0 in a version 5 line program and from 1 before, as many as its file table lists.
class CDWARF2UnitFiles {
public:
    void Note(std::uint32_t key, std::uint32_t version, std::size_t count);
    // The 0-based position in the unit's file list of the file of that number; -1 for none.
    std::int64_t Position(std::uint32_t key, std::uint32_t number) const;
    static std::int64_t Position(std::uint32_t version, std::size_t count, std::uint32_t number);

private:
    std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> units_;
};

class CDWARF2LineSite {
public:
    virtual ~CDWARF2LineSite() = default;
    // The file table of a unit whose line program was read: the site may keep it for the
    // questions asked once the line reader has gone.
    virtual void NoteUnitFiles(std::uint32_t /*key*/, std::uint32_t /*version*/,
                               std::size_t /*count*/) {}
    // The index of the section (of the overlay or section key) holding the code address; false
    // when no section does.
    virtual bool PlaceAddress(std::uint64_t address, std::uint64_t section_key,
                              std::uint64_t& section) = 0;
    // A warning of the load (the object-file multiplexer's list).
    virtual void ReportWarning(int number, const std::string& detail) = 0;
    // A warning through the file's reporter.
    virtual void Warning(int number, const std::string& text) = 0;
    // An error through the file's reporter: with an object file's reporter it ends the load and
    // does not return; without one it is dropped and reading goes on.
    virtual void Error(int number, const std::string& text) = 0;
    // A progress step of count items.
    virtual void Advance(int count) = 0;
};

class CDWARF2Lines : public CDWARFLines {
public:
    // The section key of code outside overlays.
    static constexpr std::uint64_t kNoOverlayKey = 0x80000000u;
    // The name a unit without one is reported by.
    static const char* const kUnknownSource;

    struct impl_s;

    // A run of rows of one file and one section, in address order.
    class lec_type {
    public:
        struct row_s {
            std::uint32_t line = 0;
            std::uint64_t address = ~std::uint64_t(0);
            bool prologue_end = false;
            bool epilogue_begin = false;
            // A breakpoint on the line may be placed here.
            bool statement = false;
        };
        virtual ~lec_type() = default;
        std::ostream& Print(std::ostream& out, bool verbose) const;

        std::int32_t file_index = 0;
        // The row of the second pass; -1 before the first.
        std::int32_t cursor = -1;
        std::vector<row_s> rows;
        // The code of the sequence the run came from: its lowest row's address to the address
        // its end of sequence names (one past its last row's when the program ends first). Where
        // several sections lie at one address, this range tells whose code the rows describe.
        std::uint64_t code_start = ~std::uint64_t(0);
        std::uint64_t code_end = 0;
    };

    struct file_s {
        const char* name = nullptr;
        // -1: the compilation directory.
        std::int32_t directory = -1;
        // The name is the full path the first pass made of it.
        bool resolved = false;
    };

    // One line-number program (unit): its header, tables, registers and results.
    struct source_info_s {
        impl_s* owner = nullptr;
        std::uint32_t unit_offset = 0;
        std::set<std::uint32_t>* reported = nullptr;
        std::uint64_t section_key = kNoOverlayKey;
        const char* unit_name = kUnknownSource;
        std::uint32_t unit_key = 0;
        const std::uint8_t* header = nullptr;
        std::uint32_t unit_size = 0;
        std::uint32_t opcode_count = 0;
        const std::uint8_t* opcode_lengths_source = nullptr;
        std::vector<std::uint8_t> opcode_lengths;
        const std::uint8_t* read_position = nullptr;
        std::vector<const char*> include_directories;
        std::vector<file_s> files;
        std::int32_t sf_idx = -1;
        std::int32_t lec_idx = -1;
        std::uint64_t min_addr = ~std::uint64_t(0);
        std::uint64_t max_addr = 0;
        std::vector<lec_type> collections;
        const std::uint8_t* header_end = nullptr;
        const std::uint8_t* program_end = nullptr;
        std::uint32_t version = 0;
        std::uint32_t header_length = 0;
        std::uint32_t min_instruction_length = 0;
        std::int32_t line_base = 0;
        std::uint32_t line_range = 0;
        std::uint32_t opcode_base = 0;
        bool default_is_stmt = false;
        const std::uint8_t* program_position = nullptr;
        std::uint32_t last_opcode = 0;
        std::uint32_t column = 0;
        std::int32_t line = 0;
        std::uint64_t address = 0;
        std::int32_t file_index = 0;
        std::uint32_t isa = 0;
        std::uint32_t discriminator = 0;
        bool end_sequence = true;
        bool is_stmt = false;
        bool basic_block = false;
        bool prologue_end = false;
        bool epilogue_begin = false;

        // Reads and checks the header of the unit at header (its unit_length field); throws
        // DWARF2Defs::bad_line_info.
        source_info_s(impl_s& owner, std::uint32_t offset, std::uint32_t key, const char* name,
                      std::uint64_t section_key, const std::uint8_t* header);
        // The directory and file tables, then the program.
        void ReadTables();
        // Runs the program and registers its collections with the owner.
        bool Process();
        std::ostream& PrintSourceInfo(std::ostream& out, bool verbose) const;

    private:
        enum class step_result { row, end_sequence, program_end };
        step_result Step();
        void ResetRegisters();
        void CheckHeader(bool at_end) const;
        // A table read that would pass the header's end.
        [[noreturn]] void Overrun() const;
        [[noreturn]] void Fail(const std::string& detail) const;
        void ReadTables2to4();
        void ReadTables5();
        void ReadFormats(std::vector<std::pair<std::uint64_t, std::uint64_t>>& formats,
                         const char* what);
        const char* ReadPath(std::uint64_t form, const char* bad_offset);
        void SkipForm(std::uint64_t form);
        void Unhandled(const char* format, std::uint32_t code, const std::uint8_t* at);
    };

    // The reader over one .debug_line section (not copied; it must outlive the reader).
    // line_str is the .debug_line_str reader (may be null); the site is not owned.
    CDWARF2Lines(CDWARF2LineSite& site, int family, const std::uint8_t* data, std::uint64_t size,
                 bool big_endian, bool address8, std::shared_ptr<CDWARF2Strings> line_str);
    ~CDWARF2Lines() override;
    CDWARF2Lines(const CDWARF2Lines&) = delete;
    CDWARF2Lines& operator=(const CDWARF2Lines&) = delete;

    void BeginLines(int producer, int pass) override;
    std::uint32_t SectionSize() override { return raw_.Size(); }
    void EndLines() override {}

    void SetCompilationDirectory(const char* directory);
    bool HasLineData() const { return raw_.HasData(); }
    bool NeedsSwap() const { return raw_.NeedsByteSwap(); }
    std::size_t AddressEntryCount() const;
    std::uint64_t LineCount() const;

    // First pass.
    bool ProcessUnit(std::uint32_t offset, std::uint32_t key, const char* name,
                     std::uint64_t section_key);
    std::uint32_t IncludeDirectoryCount() const;
    const char* IncludeDirectory(std::uint32_t index) const;
    bool MoreSourceFiles();
    const char* CurrentFileName();
    std::uint32_t UnitKey() const;

    // Second pass.
    bool MoreLECs();
    bool NextLine();
    const lec_type::row_s* CurrentLine(bool& more) const;
    // The code range of the current collection's sequence (lec_type::code_start, code_end);
    // (all ones, 0) without a current collection.
    std::pair<std::uint64_t, std::uint64_t> CurrentCodeRange() const;
    std::uint32_t LineNumber() const;
    std::uint64_t LineAddress() const;
    bool LinePrologueEnd() const;
    bool LineEpilogueBegin() const;
    std::uint32_t NextLineNumber() const;
    std::uint32_t LineColumn() const { return 0; }
    std::uint64_t UnitMinAddress() const;
    std::uint64_t UnitMaxAddress() const;
    std::uint32_t CollectionCount() const;

    // The stored name of file index (0-based) of the unit's record; null when none.
    const char* UnitFileName(std::uint32_t key, std::uint32_t index) const;
    // The 0-based position in the unit's file list of the file that the unit's entries name by
    // that number (counted from 0 in a version 5 line program, from 1 before); -1 when the
    // program lists no such file.
    std::int64_t UnitFilePosition(std::uint32_t key, std::uint32_t number) const;

    // The header of the unit at the offset (nothing when no unit starts there), its lines
    // `indent` blanks in after the debug indentation.
    std::ostream& PrintUnitHeader(std::ostream& out, std::uint32_t offset, bool verbose,
                                  int indent = 0);
    // The current record; nothing when there is none.
    std::ostream& PrintSourceInfo(std::ostream& out, bool verbose) const;

    const CDWARF2RawLines& Raw() const { return raw_; }

private:
    const char* ResolveFileName(file_s* entry);
    const lec_type* CurrentCollection() const;
    const lec_type::row_s* CurrentRow() const;

    int pass_ = 0;
    bool no_indent_ = false;
    CDWARF2RawLines raw_;
    bool address8_;
    std::uint32_t last_unit_offset_ = 0;
    const std::uint8_t* last_unit_header_ = nullptr;
    int family_;
    int producer_ = 4;
    std::string path_buffer_;
    std::unique_ptr<impl_s> state_;
    std::string compilation_directory_;
};

// The implementation record the unit records reach their reader through.
struct CDWARF2Lines::impl_s {
    CDWARF2RawLines* raw = nullptr;
    CDWARF2LineSite* site = nullptr;
    std::shared_ptr<CDWARF2Strings> line_str;
    int family = 0;
    CDWARFStringPool pool;
    std::map<std::uint32_t, std::set<std::uint32_t>> reported;
    // Unit offsets whose program has been read, with the record that read it.
    std::map<std::uint32_t, std::shared_ptr<source_info_s>> processed;
    std::map<std::uint32_t, std::shared_ptr<source_info_s>> units;
    std::multimap<std::uint64_t, std::pair<std::shared_ptr<source_info_s>, std::int32_t>>
        address_map;
    decltype(address_map)::iterator lec_iterator;
    std::shared_ptr<source_info_s> current;
    bool has_line_information = false;
    const bool* address8 = nullptr;
    const int* producer = nullptr;
};

} // namespace symbols
