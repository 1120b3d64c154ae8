/*
 * Prints one .debug_line unit as text: a summary of its header and, for a full dump, the opcode
 * lengths, the directory and file tables and each statement of the line program with the address
 * it leads to. Print reads the header and collects the file names, then hands them with the
 * header's parameters to line_dump_program, which runs the program from a given start. The program
 * is run a second time when the tables end somewhere other than where the header puts its start.
 * File names stay pointers into the unit's bytes, so those must outlive the call.
 */
#include "symbols/dwarf/lines/dwarf2_line_defs.h"
#include "symbols/dwarf/records/dwarf2_records.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "objfile/support/debug_output.h"
#include "symbols/dwarf/records/dwarf_constant_names.h"

namespace symbols {

namespace {

// Lines begin with the debug indentation unless the reader was made without it.
std::ostream& line_dump_indent(std::ostream& out, const DWARF2Defs::disp_info_s& info) {
    return info.no_indent ? out : ObjFileDebug::DebugIndent(out);
}

// A number with its least count of hex digits; a longer value is printed in full. Streaming it
// sets the base back to decimal but leaves the fill character at '0', so code that pads with
// blanks afterwards has to set the fill again.
struct line_dump_hex {
    std::uint64_t value;
    int digits;
};
std::ostream& operator<<(std::ostream& out, const line_dump_hex& h) {
    return out << std::hex << std::setw(h.digits) << std::setfill('0') << h.value << std::dec;
}
line_dump_hex line_dump_x8(std::uint64_t v) {
    return line_dump_hex{v, 8};
}

// The directory is the table's number less one, so -1 means the unit's own directory. The name
// points into the section and is not owned.
struct line_dump_file {
    std::int32_t directory;
    const char* name;
};

} // namespace

namespace {

// One pass of the dump's state machine over [start, end).
void line_dump_program(std::ostream& out, const std::uint8_t* header, const std::uint8_t* start,
                       const std::uint8_t* end, const DWARF2Defs::disp_info_s& info,
                       const std::string& prefix, const std::vector<line_dump_file>& files,
                       std::uint32_t min_inst, std::int32_t line_base, std::uint32_t line_range,
                       std::uint32_t opcode_base, bool default_is_stmt) {
    // The file register counts from 0 to index the files vector directly, while the program's
    // operands count from 1. Starting at 0 therefore means the standard's initial file 1.
    std::uint64_t address = 0;
    std::int32_t file = 0;
    std::int32_t line = 1;
    bool is_stmt = default_is_stmt;
    bool pe = false, eb = false;
    const auto reset = [&]() {
        address = 0;
        file = 0;
        line = 1;
        is_stmt = default_is_stmt;
        pe = eb = false;
    };
    const std::uint32_t range = line_range;
    // Gives the address advance of an adjusted opcode in bytes. With min_inst 4 and range 14, 30
    // gives 30 / 14 = 2 instructions, so 8. A line range of 0 gives no advance instead of a
    // division by zero.
    const auto step_of = [&](std::uint32_t adjusted) -> std::uint64_t {
        return range == 0 ? 0 : std::uint64_t(min_inst) * (adjusted / range);
    };
    const std::uint8_t* p = start;
    if (p < end)
        out << prefix << "program statement                             addr     file[line]"
            << '\n';
    while (p < end) {
        std::ostringstream text;
        const std::uint8_t opcode = *p;
        // The offset is counted from the unit's first byte, not from the program's start, so it
        // can be compared with the offsets in the header lines.
        text << line_dump_x8(static_cast<std::uint64_t>(p - header)) << ":";
        ++p;
        bool row = false;
        bool truncated = false;
        // Opcodes below the base are the standard ones, with 0 introducing an extended one; the
        // rest are special opcodes. The base comes from the unit, so with a base of 10 the values
        // 10 to 12 are special and never reach the cases below.
        if (opcode < opcode_base) {
            PrintName(text, CDwf2LnsVal(opcode));
            switch (opcode) {
            case 0: {
                std::uint64_t length = 0;
                if (!DWARF2Defs::ReadULEB128(p, end, length)) {
                    truncated = true;
                    break;
                }
                text << " " << std::setw(4) << std::setfill(' ') << length;
                // A length of 0 leaves no room for even the sub-opcode, so the next byte is read
                // as a new statement.
                if (length == 0)
                    break;
                if (p >= end) {
                    truncated = true;
                    break;
                }
                const std::uint8_t sub = *p++;
                text << " ";
                PrintName(text, CDwf2LneVal(sub));
                std::uint64_t skipped = 0;
                switch (sub) {
                case 1:
                    reset();
                    break;
                case 2:
                    // The operand's width follows the unit's address size.
                    if (info.address8) {
                        std::uint64_t v = 0;
                        truncated = !DWARF2Defs::ReadField(p, end, info.swap, v);
                        address = v;
                    } else {
                        std::uint32_t v = 0;
                        truncated = !DWARF2Defs::ReadField(p, end, info.swap, v);
                        address = v;
                    }
                    break;
                case 3: {
                    const char* name = DWARF2Defs::ReadText(p, end);
                    // The reads stop at the first that fails. The name is printed even when the
                    // numbers behind it are cut off.
                    truncated = name == nullptr || !DWARF2Defs::ReadULEB128(p, end, skipped) ||
                                !DWARF2Defs::ReadULEB128(p, end, skipped) ||
                                !DWARF2Defs::ReadULEB128(p, end, skipped);
                    if (name != nullptr)
                        text << name;
                    break;
                }
                case 4:
                    truncated = !DWARF2Defs::ReadULEB128(p, end, skipped);
                    if (!truncated)
                        text << " " << skipped;
                    break;
                case 5: {
                    const char* name = DWARF2Defs::ReadText(p, end);
                    // The 16 bytes after the number are stepped over only if they all lie in the
                    // unit, which keeps p from passing the end.
                    truncated = name == nullptr || !DWARF2Defs::ReadULEB128(p, end, skipped) ||
                                end - p < 16;
                    if (name != nullptr)
                        text << name;
                    if (!truncated)
                        p += 16;
                    break;
                }
                default:
                    // The length counts the sub-opcode, which is already consumed, so a length of
                    // 5 leaves 4 bytes to skip. It is at least 1 here, so the subtraction cannot
                    // wrap, and comparing before adding keeps a huge length from moving p out of
                    // the unit.
                    if (length - 1 > static_cast<std::uint64_t>(end - p))
                        truncated = true;
                    else
                        p += length - 1;
                    break;
                }
                break;
            }
            case 1:
                row = true;
                break;
            case 2: {
                std::uint64_t v = 0;
                truncated = !DWARF2Defs::ReadULEB128(p, end, v);
                // The operand counts instructions: 3 with min_inst 4 prints 0000000c and moves the
                // address by 12.
                v *= min_inst;
                text << " " << line_dump_x8(v);
                address += v;
                break;
            }
            case 3: {
                std::int64_t v = 0;
                truncated = !DWARF2Defs::ReadSLEB128(p, end, v);
                text << " " << v;
                // The sum is made in unsigned arithmetic so that a negative or oversized advance
                // wraps instead of overflowing a signed integer.
                line = static_cast<std::int32_t>(static_cast<std::uint32_t>(line) +
                                                 static_cast<std::uint32_t>(v));
                break;
            }
            case 4: {
                std::uint64_t v = 0;
                truncated = !DWARF2Defs::ReadULEB128(p, end, v);
                // Makes the operand an index from 0, and the dump shows that index. An operand of
                // 0 becomes -1 in the register, and rows then print without a file.
                const std::uint32_t index = static_cast<std::uint32_t>(v) - 1;
                text << " " << index;
                file = static_cast<std::int32_t>(index);
                break;
            }
            case 5:
            case 12: {
                std::uint64_t v = 0;
                // The operand is read just to get past it; neither the column nor the instruction
                // set is shown.
                truncated = !DWARF2Defs::ReadULEB128(p, end, v);
                break;
            }
            case 6:
                is_stmt = !is_stmt;
                break;
            case 8: {
                // Advances the address as special opcode 255 would, but leaves the line alone and
                // makes no row. With base 13, range 14 and min_inst 1 that is 242 / 14 = 17,
                // printed as 00000011.
                const std::uint64_t v = step_of(255 - opcode_base);
                text << " " << line_dump_x8(v);
                address += v;
                break;
            }
            case 9: {
                // A plain 2-byte operand in the unit's byte order, and the one advance that is not
                // multiplied by min_inst.
                std::uint16_t v = 0;
                truncated = !DWARF2Defs::ReadField(p, end, info.swap, v);
                text << " " << line_dump_x8(v);
                address += v;
                break;
            }
            case 10:
                pe = true;
                break;
            case 11:
                eb = true;
                break;
            default:
                break;
            }
        } else {
            // One byte moves both registers and makes a row. Opcode 0x4b with base 13 gives 62;
            // with range 14 and line_base -5 the quotient 4 advances the address by 4
            // instructions, and the remainder 6 moves the line by -5 + 6 = 1.
            const std::uint32_t adjusted = opcode - opcode_base;
            text << "LN_special 0x" << std::hex << std::setw(2) << std::setfill('0')
                 << unsigned(opcode) << std::dec << "(" << std::setw(3) << std::setfill(' ')
                 << adjusted << ")";
            address += step_of(adjusted);
            const std::uint32_t advance = range == 0 ? 0 : adjusted % range;
            line = static_cast<std::int32_t>(static_cast<std::uint32_t>(line) +
                                             static_cast<std::uint32_t>(line_base) + advance);
            row = true;
        }
        std::string statement = text.str();
        // Pads the statement to 43 columns so that the addresses line up under the heading; a
        // longer one still gets one blank before its address.
        statement.append(statement.size() < 43 ? 43 - statement.size() : 1, ' ');
        line_dump_indent(out, info) << prefix << (row ? "*" : " ") << statement;
        // Only the printed value loses bit 0. The register keeps it, since later advances add to
        // it.
        const std::uint64_t shown = row && info.family == 5 ? address & ~std::uint64_t(1) : address;
        out << line_dump_hex{shown, info.address8 ? 16 : 8};
        // A file index outside the table prints the address alone. This is also how rows of a
        // DWARF 5 unit appear, because no files are collected for them.
        if (row && file >= 0 && static_cast<std::size_t>(file) < files.size()) {
            const line_dump_file& f = files[static_cast<std::size_t>(file)];
            out << "   " << std::setw(3) << std::setfill(' ') << f.directory << " " << f.name << "["
                << std::setw(3) << line << "]" << (is_stmt ? " is_stmt" : " !is_stmt");
            if (pe || eb)
                out << " " << (pe ? "pe" : "") << (eb ? "eb" : "");
        }
        out << '\n';
        // Both flags describe a single row, so they are dropped once it is printed.
        if (row)
            pe = eb = false;
        // An operand that would pass the unit's end ends the dump.
        if (truncated)
            break;
    }
}

} // namespace

// Without full, only the summary is written, with no line break after it. A null record or missing
// settings write nothing. The caller must have unit_size readable bytes at first_, as that size is
// the bound for the reads here.
std::ostream& DWARF2Defs::DW_line_hdr_common::Print(std::ostream& out, const bool& full,
                                                    boost::shared_ptr<disp_info_s> shared_info,
                                                    std::string prefix) const {
    const std::uint8_t* const header = first_;
    if (header == nullptr || !shared_info)
        return out;
    const DWARF2Defs::disp_info_s& info = *shared_info;
    const std::uint8_t* const end = header + info.unit_size;
    const bool swap = info.swap;
    const DWARF2Defs::DW_line_hdr_common& record = *this;
    // Fields that the unit does not hold read as 0.
    const std::uint32_t length = info.unit_size >= 4 ? record.UnitLength(swap) : 0;
    const std::uint16_t version = info.unit_size >= 6 ? record.Version(swap) : 0;
    const bool v5 = version >= 5;
    // The length takes 4 bytes and the version 2, which puts the header length at 6. DWARF 5 has
    // two more one-byte fields before it, so it moves to 8, and the fields after it move from 10
    // to 12.
    const std::uint32_t at_length = v5 ? 8 : 6;
    const std::uint32_t at_fields = v5 ? 12 : 10;
    const std::uint32_t header_length =
        info.unit_size >= at_length + 4 ? record.HeaderLength(swap) : 0;
    const auto byte_at = [&](std::uint32_t offset) -> std::uint8_t {
        return offset < info.unit_size ? header[offset] : 0;
    };
    // From version 4 on, one more byte follows the minimum instruction length. It shifts the
    // fields after it, but not min_inst itself.
    const std::uint32_t extra = version >= 4 ? 1 : 0;
    const std::uint32_t min_inst = byte_at(at_fields);

    line_dump_indent(out, info);
    if (full) {
        ObjFileDebug::DumpMemoryBlock(out, ".debug_line", header, static_cast<int>(info.unit_size),
                                      true);
        out << '\n';
    }
    // The number in brackets adds the length field's own 4 bytes, in 64 bits so that a length near
    // the 32-bit limit does not wrap, and can be compared with the size at the line's end.
    out << prefix << "DW_ln_hdr@" << line_dump_x8(info.unit_offset)
        << ": len=" << line_dump_x8(length) << "(" << line_dump_x8(std::uint64_t(length) + 4) << ")"
        << " ver=" << version << " plen=" << line_dump_x8(header_length)
        << " instr_len=" << line_dump_hex{min_inst, 2} << " size=" << line_dump_x8(info.unit_size);
    // Five one-byte fields, or six with the extra one, come before the opcode lengths: they start
    // at 15 in version 2, at 16 in version 4 and at 18 in version 5.
    const std::uint32_t opcodes_at = at_fields + 5 + extra;
    if (!full || info.unit_size < opcodes_at)
        return out;

    const bool default_is_stmt = byte_at(at_fields + 1 + extra) != 0;
    // The byte is signed: 0xfb has to become -5, not 251.
    const std::int32_t line_base = static_cast<std::int8_t>(byte_at(at_fields + 2 + extra));
    const std::uint32_t line_range = byte_at(at_fields + 3 + extra);
    const std::uint32_t opcode_base = byte_at(at_fields + 4 + extra);
    // The base is one more than the number of standard opcodes, so 13 means 12 lengths. A base of
    // 0 is taken as none, where the subtraction would wrap.
    const std::uint32_t nopcodes = opcode_base == 0 ? 0 : opcode_base - 1;
    const std::uint32_t incdirs_at = opcodes_at + nopcodes;
    // The header length counts from the byte after itself, where the fields begin: 0x20 in a
    // version 3 unit puts the program at 10 + 32 = 0x2a.
    const std::uint64_t program_at = std::uint64_t(at_fields) + header_length;

    out << '\n'
        << "           opcodes=" << line_dump_x8(opcodes_at)
        << " incdirs=" << line_dump_x8(incdirs_at) << " line_end=" << line_dump_x8(info.unit_size)
        << " prog_stmt_end=" << line_dump_x8(info.unit_size) << '\n';
    line_dump_indent(out, info) << prefix << "           line_base=" << line_base
                                << " line_range=" << line_range << " opcode_base=" << opcode_base
                                << '\n';
    line_dump_indent(out, info) << prefix << "opcodes @ " << line_dump_x8(opcodes_at)
                                << " nopcodes=" << nopcodes << '\n';
    out << prefix << "  opcodes: ";
    for (std::uint32_t n = 1; n <= nopcodes; ++n) {
        // The first entry continues the line of its heading, so just the later ones are indented.
        if (n > 1)
            line_dump_indent(out, info) << prefix << "           ";
        PrintName(out, CDwf2LnsVal(static_cast<int>(n)))
            << " " << unsigned(byte_at(opcodes_at + n - 1)) << '\n';
    }
    if (nopcodes == 0)
        out << '\n';

    std::vector<line_dump_file> files;
    // If the opcode lengths run past the unit, reading starts at its end and both tables come out
    // empty.
    const std::uint8_t* p = incdirs_at < info.unit_size ? header + incdirs_at : end;
    // DWARF 5 units keep this value, so they never count as a mismatch and their program is shown
    // once.
    std::uint64_t table_end = program_at;
    if (v5) {
        // The tables of DWARF 5 are described by entry formats, not texts: the dump shows the
        // program alone, from its start.
        out << prefix << "incdirs@" << line_dump_x8(incdirs_at) << '\n';
    } else {
        out << prefix << "incdirs@" << line_dump_x8(incdirs_at) << '\n';
        bool first = true;
        for (;;) {
            const std::uint8_t* at = p;
            const char* text = DWARF2Defs::ReadText(p, end);
            if (text == nullptr || *text == 0) {
                // An empty text closes the directory list, and p goes on just behind its zero
                // byte. A text that is cut off by the unit's end leaves nothing for the file
                // table.
                p = text == nullptr ? end : at + 1;
                break;
            }
            if (first)
                line_dump_indent(out, info) << prefix << "  incdirs: ";
            else
                line_dump_indent(out, info) << prefix << "           ";
            first = false;
            out << text << '\n';
        }
        out << prefix << "srcfiles@" << line_dump_x8(static_cast<std::uint64_t>(p - header))
            << '\n';
        for (;;) {
            const std::uint8_t* at = p;
            const char* name = DWARF2Defs::ReadText(p, end);
            if (name == nullptr) {
                p = end;
                break;
            }
            if (*name == 0) {
                p = at + 1;
                break;
            }
            std::uint64_t directory = 0, skipped = 0;
            // Each name is followed by its directory, time and size; the last two are only stepped
            // over. An entry that is cut short is dropped and ends the table.
            if (!DWARF2Defs::ReadULEB128(p, end, directory) ||
                !DWARF2Defs::ReadULEB128(p, end, skipped) ||
                !DWARF2Defs::ReadULEB128(p, end, skipped)) {
                p = end;
                break;
            }
            files.push_back(line_dump_file{
                static_cast<std::int32_t>(static_cast<std::uint32_t>(directory)) - 1, name});
        }
        line_dump_indent(out, info) << prefix << " srcfiles: ";
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i > 0)
                line_dump_indent(out, info) << prefix << "           ";
            // Files are numbered from 1 here, as the program's operands count them, while the
            // statement lines show the number less one.
            out << std::setw(3) << std::setfill(' ') << i + 1 << ": " << std::setw(2)
                << files[i].directory << " " << files[i].name << '\n';
        }
        if (files.empty())
            out << '\n';
        table_end = static_cast<std::uint64_t>(p - header);
    }
    // The tables should end where the header says the program starts. If they end at 0x40 and the
    // header says 0x44, the line is marked with ** and the program is shown from 0x44 and then
    // from 0x40, so both readings can be compared.
    const bool mismatch = table_end != program_at;
    out << prefix << (mismatch ? "** " : "") << "dir_file_info=" << line_dump_x8(table_end)
        << " prog_stmt=" << line_dump_x8(program_at) << '\n';
    line_dump_indent(out, info);

    const auto start_of = [&](std::uint64_t offset) {
        // A start beyond the unit becomes its end, and the pass then prints nothing, not even its
        // heading.
        return offset < info.unit_size ? header + offset : end;
    };
    line_dump_program(out, header, start_of(program_at), end, info, prefix, files, min_inst,
                      line_base, line_range, opcode_base, default_is_stmt);
    if (mismatch) {
        out << '\n' << '\n';
        line_dump_program(out, header, start_of(table_end), end, info, prefix, files, min_inst,
                          line_base, line_range, opcode_base, default_is_stmt);
    }
    return out;
}

} // namespace symbols
