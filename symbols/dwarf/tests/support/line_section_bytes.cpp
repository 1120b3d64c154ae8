#include "symbols/dwarf/tests/support/line_section_bytes.h"

#include "symbols/dwarf/lines/dwarf2_lines.h"

namespace dwarf_testing {

std::ostream& operator<<(std::ostream& out, const LineRow& r) {
    return out << r.file << ":" << r.line << "@0x" << std::hex << r.address << std::dec;
}

std::vector<LineRow> SecondPassRows(symbols::CDWARF2Lines& lines, int producer) {
    lines.BeginLines(producer, 1);
    std::vector<LineRow> rows;
    while (lines.MoreLECs()) {
        const std::string file = lines.CurrentFileName();
        while (lines.NextLine())
            rows.push_back(LineRow{file, lines.LineNumber(), lines.LineAddress()});
    }
    return rows;
}

void PutULEB(Bytes& out, std::uint64_t value) {
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
}

void PutSLEB(Bytes& out, std::int64_t value) {
    for (;;) {
        const std::uint8_t byte = value & 0x7f;
        value >>= 7;
        const bool done = (value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0);
        out.push_back(done ? byte : byte | 0x80);
        if (done)
            return;
    }
}

void PutFixed(Bytes& out, std::uint64_t value, int size, bool big_endian) {
    for (int i = 0; i < size; ++i) {
        const int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void PutText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

LineProgram& LineProgram::SetAddress(std::uint64_t address) {
    Bytes operand;
    PutFixed(operand, address, address_size_, big_);
    return Extended(2, operand);
}
LineProgram& LineProgram::EndSequence() {
    return Extended(1, {});
}
LineProgram& LineProgram::Special(std::uint8_t opcode) {
    bytes_.push_back(opcode);
    return *this;
}
LineProgram& LineProgram::Copy() {
    return Special(1);
}
LineProgram& LineProgram::AdvancePc(std::uint64_t delta) {
    bytes_.push_back(2);
    PutULEB(bytes_, delta);
    return *this;
}
LineProgram& LineProgram::AdvanceLine(std::int64_t delta) {
    bytes_.push_back(3);
    PutSLEB(bytes_, delta);
    return *this;
}
LineProgram& LineProgram::SetFile(std::uint64_t file) {
    bytes_.push_back(4);
    PutULEB(bytes_, file);
    return *this;
}
LineProgram& LineProgram::SetDiscriminator(std::uint64_t value) {
    Bytes operand;
    PutULEB(operand, value);
    return Extended(4, operand);
}
LineProgram& LineProgram::DefineFile(const std::string& name) {
    Bytes operand;
    PutText(operand, name);
    PutULEB(operand, 0);
    PutULEB(operand, 0);
    PutULEB(operand, 0);
    return Extended(3, operand);
}
LineProgram& LineProgram::PrologueEnd() {
    return Special(10);
}
LineProgram& LineProgram::EpilogueBegin() {
    return Special(11);
}
LineProgram& LineProgram::ConstAddPc() {
    return Special(8);
}
LineProgram& LineProgram::FixedAdvancePc(std::uint16_t delta) {
    bytes_.push_back(9);
    PutFixed(bytes_, delta, 2, big_);
    return *this;
}
LineProgram& LineProgram::Extended(std::uint8_t sub, const Bytes& operands) {
    bytes_.push_back(0);
    PutULEB(bytes_, operands.size() + 1);
    bytes_.push_back(sub);
    bytes_.insert(bytes_.end(), operands.begin(), operands.end());
    return *this;
}
LineProgram& LineProgram::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes BuildLineUnit(const LineUnit& u) {
    const bool big = u.big_endian;
    // After header_length: the fields, the opcode lengths and the tables.
    Bytes rest;
    rest.push_back(u.min_instruction_length);
    if (u.version >= 4)
        rest.push_back(1); // maximum_operations_per_instruction
    rest.push_back(u.default_is_stmt);
    rest.push_back(static_cast<std::uint8_t>(u.line_base));
    rest.push_back(u.line_range);
    rest.push_back(u.opcode_base);
    static const std::uint8_t lengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for (int n = 1; n < u.opcode_base; ++n)
        rest.push_back(n <= 12 ? lengths[n - 1] : 0);
    if (u.version >= 5) {
        if (!u.tables5.empty()) {
            rest.insert(rest.end(), u.tables5.begin(), u.tables5.end());
        } else {
            rest.push_back(1);
            PutULEB(rest, 1);    // DW_LNCT_path
            PutULEB(rest, 0x08); // DW_FORM_string
            PutULEB(rest, u.directories.size());
            for (const std::string& d : u.directories)
                PutText(rest, d);
            rest.push_back(2);
            PutULEB(rest, 1);
            PutULEB(rest, 0x08);
            PutULEB(rest, 2);    // DW_LNCT_directory_index
            PutULEB(rest, 0x0f); // DW_FORM_udata
            PutULEB(rest, u.files.size());
            for (const auto& f : u.files) {
                PutText(rest, f.first);
                PutULEB(rest, f.second);
            }
        }
    } else {
        for (const std::string& d : u.directories)
            PutText(rest, d);
        rest.push_back(0);
        for (const auto& f : u.files) {
            PutText(rest, f.first);
            PutULEB(rest, f.second);
            PutULEB(rest, 0);
            PutULEB(rest, 0);
        }
        rest.push_back(0);
    }
    rest.insert(rest.end(), u.header_padding, 0);
    const std::uint64_t header_length =
        u.header_length != ~std::uint64_t(0) ? u.header_length : rest.size();
    rest.insert(rest.end(), u.program.begin(), u.program.end());

    Bytes after_length;
    PutFixed(after_length, static_cast<std::uint64_t>(u.version), 2, big);
    if (u.version >= 5) {
        after_length.push_back(4); // address_size
        after_length.push_back(0); // segment_selector_size
    }
    PutFixed(after_length, header_length, 4, big);
    after_length.insert(after_length.end(), rest.begin(), rest.end());

    Bytes unit;
    const std::uint64_t length =
        u.unit_length != ~std::uint64_t(0) ? u.unit_length : after_length.size();
    PutFixed(unit, length, 4, big);
    unit.insert(unit.end(), after_length.begin(), after_length.end());
    return unit;
}

} // namespace dwarf_testing
