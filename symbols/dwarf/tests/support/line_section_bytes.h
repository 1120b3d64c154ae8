#pragma once

// Hand-made .debug_line units for the line reader's tests: a header of any version with its
// tables, and a program written opcode by opcode, in either byte order.

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace symbols {
class CDWARF2Lines;
}

namespace dwarf_testing {

using Bytes = std::vector<std::uint8_t>;

void PutULEB(Bytes& out, std::uint64_t value);
void PutSLEB(Bytes& out, std::int64_t value);
void PutFixed(Bytes& out, std::uint64_t value, int size, bool big_endian);
void PutText(Bytes& out, const std::string& text);

// A line-number program, opcode by opcode.
class LineProgram {
public:
    explicit LineProgram(bool big_endian = false, int address_size = 4)
        : big_(big_endian), address_size_(address_size) {}
    LineProgram& SetAddress(std::uint64_t address);
    LineProgram& EndSequence();
    LineProgram& Special(std::uint8_t opcode);
    LineProgram& Copy();
    LineProgram& AdvancePc(std::uint64_t delta);
    LineProgram& AdvanceLine(std::int64_t delta);
    LineProgram& SetFile(std::uint64_t file);
    LineProgram& SetDiscriminator(std::uint64_t value);
    LineProgram& DefineFile(const std::string& name);
    LineProgram& PrologueEnd();
    LineProgram& EpilogueBegin();
    LineProgram& ConstAddPc();
    LineProgram& FixedAdvancePc(std::uint16_t delta);
    // An extended opcode with its length counted from the sub-opcode.
    LineProgram& Extended(std::uint8_t sub, const Bytes& operands);
    LineProgram& Raw(const Bytes& bytes);
    const Bytes& bytes() const { return bytes_; }

private:
    bool big_;
    int address_size_;
    Bytes bytes_;
};

struct LineUnit {
    int version = 4;
    bool big_endian = false;
    std::uint8_t min_instruction_length = 1;
    std::uint8_t default_is_stmt = 1;
    std::int8_t line_base = -5;
    std::uint8_t line_range = 14;
    std::uint8_t opcode_base = 13;
    // Versions 2 to 4: the include directories and (name, directory index) file entries.
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::uint64_t>> files;
    // Version 5: the directory and file tables as written (formats, counts, entries); when
    // empty, tables are made from directories and files with DW_FORM_string paths and
    // DW_FORM_udata directory indexes.
    Bytes tables5;
    Bytes program;
    // Bytes between the tables and the program start (counted in header_length).
    int header_padding = 0;
    // Overrides (all ones: computed).
    std::uint64_t unit_length = ~std::uint64_t(0);
    std::uint64_t header_length = ~std::uint64_t(0);
};

Bytes BuildLineUnit(const LineUnit& unit);

// A row as the line reader's second pass gives it: the collection's file, the line, the address.
struct LineRow {
    std::string file;
    std::uint32_t line;
    std::uint64_t address;
    bool operator==(const LineRow& o) const {
        return std::tie(file, line, address) == std::tie(o.file, o.line, o.address);
    }
};
std::ostream& operator<<(std::ostream& out, const LineRow& r);

// Every row of the reader's second pass (which this starts), in the reader's order.
std::vector<LineRow> SecondPassRows(symbols::CDWARF2Lines& lines, int producer = 1);

} // namespace dwarf_testing
