// The line-number state machine of one .debug_line unit and the line entry collections it
// gives.

#include <algorithm>
#include <iomanip>

#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"

namespace symbols {

namespace {

constexpr const char* line_program_section = ".debug_line";
constexpr int line_program_unhandled = 47641;
constexpr int line_program_unhandled_detail = 47642;
constexpr int line_program_bad_file = 47605;
constexpr int line_program_bad_file_detail = 47606;
constexpr int line_program_gnu_producer = 1;
constexpr int line_program_mips_family = 5;

struct line_program_row {
    std::uint64_t address;
    std::int32_t file;
    std::int32_t line;
    std::uint64_t section;
    bool prologue_end;
    bool epilogue_begin;
    // A place a breakpoint on the line goes to (see Process).
    bool statement;
    // The program marked the row as a statement (is_stmt).
    bool is_stmt;
    // The row that states the address's line: the last statement row the program gave at the
    // address, or its last row when none there is a statement. A row that is no statement only
    // says that code of its line lies there too (a loop's test moved to the loop's end); the
    // address begins the statement's line, where a breakpoint on that line stops, so every look-up
    // of the address's line, a frame's too, answers the statement's line, as gdb does.
    bool states_line = false;
};

struct line_program_run {
    std::uint32_t sequence;
    std::uint32_t first;
    std::uint32_t end;
};

} // namespace

void CDWARF2Lines::source_info_s::ResetRegisters() {
    column = 0;
    line = 1;
    address = 0;
    file_index = version >= 5 ? 1 : 0;
    isa = 0;
    discriminator = 0;
    is_stmt = default_is_stmt;
    basic_block = false;
    prologue_end = false;
    epilogue_begin = false;
    end_sequence = false;
}

void CDWARF2Lines::source_info_s::Unhandled(const char* format, std::uint32_t code,
                                            const std::uint8_t* at) {
    const std::string what = FormatString(format, code, static_cast<std::uint32_t>(at - header));
    owner->site->Warning(line_program_unhandled,
                         FormatString(ObjFileMessageText(line_program_unhandled_detail),
                                      line_program_section, unit_offset, unit_name, version, what));
}

CDWARF2Lines::source_info_s::step_result CDWARF2Lines::source_info_s::Step() {
    if (end_sequence)
        ResetRegisters();
    const bool swap = owner->raw->NeedsByteSwap();
    const std::uint8_t* const end = program_end;
    const std::uint8_t*& p = program_position;
    while (p < end) {
        const std::uint8_t* const at = p;
        const std::uint8_t opcode = *p++;
        // Operands that would pass the program's end end the program as an unhandled opcode
        // does.
        bool ok = true;
        if (opcode >= opcode_base) {
            last_opcode = opcode;
            const std::uint32_t adjusted = opcode - opcode_base;
            address += static_cast<std::uint32_t>((adjusted / line_range) * min_instruction_length);
            line =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(line) + adjusted % line_range +
                                          static_cast<std::uint32_t>(line_base));
            return step_result::row;
        }
        switch (opcode) {
        case 0: {
            std::uint64_t length = 0;
            if (!DWARF2Defs::ReadULEB128(p, end, length)) {
                ok = false;
                break;
            }
            if (static_cast<std::uint32_t>(length) == 0)
                break;
            if (p >= end) {
                ok = false;
                break;
            }
            const std::uint8_t sub = *p++;
            last_opcode = sub;
            if (sub >= 0x80) {
                Unhandled("producer specific extended_code=0x%02x @ 0x%08x", sub, at);
                p = end;
                return step_result::program_end;
            }
            switch (sub) {
            case 1:
                end_sequence = true;
                return p < end ? step_result::end_sequence : step_result::program_end;
            case 2:
                if (*owner->address8) {
                    std::uint64_t v = 0;
                    ok = DWARF2Defs::ReadField(p, end, swap, v);
                    if (ok)
                        address = v;
                } else {
                    std::uint32_t v = 0;
                    ok = DWARF2Defs::ReadField(p, end, swap, v);
                    if (ok)
                        address = v;
                }
                break;
            case 3: {
                std::uint64_t skipped = 0;
                ok = DWARF2Defs::ReadText(p, end) != nullptr &&
                     DWARF2Defs::ReadULEB128(p, end, skipped) &&
                     DWARF2Defs::ReadULEB128(p, end, skipped) &&
                     DWARF2Defs::ReadULEB128(p, end, skipped);
                break;
            }
            case 4:
                if (*owner->producer == line_program_gnu_producer) {
                    std::uint64_t v = 0;
                    ok = DWARF2Defs::ReadULEB128(p, end, v);
                    discriminator = static_cast<std::uint32_t>(v);
                    break;
                }
                // Only GNU's discriminator is known.
                [[fallthrough]];
            default:
                Unhandled("extended_code=0x%02x @ 0x%08x", sub, at);
                p = end;
                return step_result::program_end;
            }
            break;
        }
        case 1:
            return step_result::row;
        case 2: {
            std::uint64_t v = 0;
            ok = DWARF2Defs::ReadULEB128(p, end, v);
            address += v * min_instruction_length;
            break;
        }
        case 3: {
            std::int64_t v = 0;
            ok = DWARF2Defs::ReadSLEB128(p, end, v);
            line = static_cast<std::int32_t>(static_cast<std::uint32_t>(line) +
                                             static_cast<std::uint32_t>(v));
            break;
        }
        case 4: {
            std::uint64_t v = 0;
            ok = DWARF2Defs::ReadULEB128(p, end, v);
            file_index =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(v)) - (version >= 5 ? 0 : 1);
            break;
        }
        case 5:
        case 12: {
            std::uint64_t v = 0;
            ok = DWARF2Defs::ReadULEB128(p, end, v);
            (opcode == 5 ? column : isa) = static_cast<std::uint32_t>(v);
            break;
        }
        case 6:
            is_stmt = !is_stmt;
            break;
        case 7:
            basic_block = true;
            break;
        case 8:
            last_opcode = 255;
            address += static_cast<std::uint32_t>(((255 - opcode_base) / line_range) *
                                                  min_instruction_length);
            break;
        case 9: {
            std::uint16_t v = 0;
            ok = DWARF2Defs::ReadField(p, end, swap, v);
            address += v;
            break;
        }
        case 10:
            prologue_end = true;
            break;
        case 11:
            epilogue_begin = true;
            break;
        default:
            break;
        }
        if (!ok) {
            Unhandled("truncated opcode 0x%02x @ 0x%08x", opcode, at);
            p = end;
            return step_result::program_end;
        }
    }
    return step_result::program_end;
}

bool CDWARF2Lines::source_info_s::Process() {
    std::vector<std::vector<line_program_row>> sequences;
    // Where each sequence's code ends: the address of its end of sequence.
    std::vector<std::uint64_t> sequence_ends;
    std::vector<line_program_row> current;
    CDWARF2LineSite& site = *owner->site;
    const bool mips = owner->family == line_program_mips_family;
    // A breakpoint on a line goes to the line's statement rows, as gdb places one: a row the
    // compiler did not mark as a statement is no place for it, and neither is a row whose
    // address the program leaves for another file (or ends its sequence at) before any code of
    // the row's own: that row's line has no code there.
    std::int32_t last_file = -1;
    std::uint64_t last_address = ~std::uint64_t(0);
    bool statement_at_address = false;
    // gdb takes consecutive rows of one line of one file as one row once the line has had a
    // discriminator other than 0 (a loop's blocks of one line): only the first of them is a
    // place. The line's discriminator state starts again whenever the line number changes.
    std::int32_t row_file = -1;
    std::uint32_t row_line = 0;
    bool line_discriminated = false;
    const auto leave_file_at = [&](std::uint64_t at) {
        for (auto r = current.rbegin(); r != current.rend() && r->address == at; ++r)
            if (r->file == last_file)
                r->statement = false;
    };
    for (;;) {
        // An end of sequence that is the program's last opcode ends the program like its end.
        if (Step() == step_result::program_end)
            break;
        const std::uint64_t at = mips ? address & ~std::uint64_t(1) : address;
        if (at != last_address) {
            statement_at_address = false;
            last_address = at;
        }
        const bool statement_here = statement_at_address;
        statement_at_address = statement_at_address || is_stmt;
        if (static_cast<std::uint32_t>(file_index) >= files.size()) {
            if (reported->insert(line_program_bad_file).second)
                site.Warning(line_program_bad_file,
                             FormatString(ObjFileMessageText(line_program_bad_file_detail),
                                          line_program_section, unit_offset, unit_name,
                                          file_index));
        } else if (end_sequence) {
            leave_file_at(at);
            last_file = -1;
            row_file = -1;
            sequence_ends.push_back(at);
            sequences.push_back(std::move(current));
            current.clear();
        } else if (line != 0) {
            const std::uint64_t placed = at;
            // A row of another file that is no statement, at an address a statement already
            // holds, does not take the address from the file before it.
            const bool takes_address = file_index == last_file || is_stmt || !statement_here;
            if (takes_address && file_index != last_file)
                leave_file_at(placed);
            if (takes_address)
                last_file = file_index;
            const std::uint32_t row_number = static_cast<std::uint32_t>(line);
            line_discriminated =
                (row_number == row_line && line_discriminated) || discriminator != 0;
            const bool same_line = file_index == row_file && row_number == row_line;
            row_file = file_index;
            row_line = row_number;
            std::uint64_t section = 0;
            if (site.PlaceAddress(placed, section_key, section)) {
                current.push_back(line_program_row{
                    placed, file_index, line, section, prologue_end, epilogue_begin,
                    is_stmt && !(same_line && line_discriminated), is_stmt});
                min_addr = std::min(min_addr, placed);
                max_addr = std::max(max_addr, placed);
            }
        }
        if (!end_sequence) {
            basic_block = false;
            prologue_end = false;
            epilogue_begin = false;
            discriminator = 0;
        }
    }
    // The program's last opcode may end its sequence.
    if (end_sequence)
        leave_file_at(mips ? address & ~std::uint64_t(1) : address);
    if (!current.empty()) {
        // The program's last opcode ended the sequence at its address; a program that stops
        // inside its sequence ends it past its last row.
        std::uint64_t last = 0;
        for (const line_program_row& row : current)
            last = std::max(last, row.address + 1);
        sequence_ends.push_back(end_sequence ? (mips ? address & ~std::uint64_t(1) : address)
                                             : last);
        sequences.push_back(std::move(current));
    }
    if (!sequences.empty())
        owner->has_line_information = true;

    std::vector<line_program_run> runs;
    const bool overlaid = section_key != kNoOverlayKey;
    for (std::uint32_t s = 0; s < sequences.size(); ++s) {
        std::vector<line_program_row>& rows = sequences[s];
        // In program order first, so that the row stating each address's line can be marked; it
        // then follows the address's other rows, whose range ends where it starts.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const line_program_row& a, const line_program_row& b) {
                             return a.address < b.address;
                         });
        for (std::size_t first = 0, end = 0; first < rows.size(); first = end) {
            std::size_t stating = first;
            for (end = first; end < rows.size() && rows[end].address == rows[first].address; ++end)
                if (rows[end].is_stmt || !rows[stating].is_stmt)
                    stating = end;
            rows[stating].states_line = true;
        }
        std::stable_sort(
            rows.begin(), rows.end(), [](const line_program_row& a, const line_program_row& b) {
                if (a.address != b.address)
                    return a.address < b.address;
                if (a.states_line != b.states_line)
                    return b.states_line;
                if (a.file != b.file)
                    return static_cast<std::uint32_t>(a.file) < static_cast<std::uint32_t>(b.file);
                return static_cast<std::uint32_t>(a.line) < static_cast<std::uint32_t>(b.line);
            });
        std::uint32_t first = 0;
        const std::uint32_t count = static_cast<std::uint32_t>(rows.size());
        while (first < count) {
            std::uint32_t next = first + 1;
            if (overlaid)
                next = count;
            else
                while (next < count && rows[next].file == rows[first].file &&
                       rows[next].section == rows[first].section)
                    ++next;
            runs.push_back(line_program_run{s, first, next});
            first = next;
        }
    }
    if (collections.empty())
        collections.resize(runs.size());
    // The shared record of this unit, for the address map.
    std::shared_ptr<source_info_s> self;
    const auto registered = owner->processed.find(unit_offset);
    if (registered != owner->processed.end() && registered->second.get() == this)
        self = registered->second;
    for (std::uint32_t k = 0; k < runs.size() && k < collections.size(); ++k) {
        const line_program_run& run = runs[k];
        const std::vector<line_program_row>& rows = sequences[run.sequence];
        lec_type& collection = collections[k];
        collection.file_index = rows[run.first].file;
        // The rows are sorted: the sequence's first row is its lowest.
        collection.code_start = rows.front().address;
        collection.code_end = sequence_ends[run.sequence];
        collection.rows.clear();
        for (std::uint32_t r = run.first; r < run.end; ++r) {
            lec_type::row_s row;
            row.line = static_cast<std::uint32_t>(rows[r].line);
            row.address = rows[r].address;
            row.prologue_end = rows[r].prologue_end;
            row.epilogue_begin = rows[r].epilogue_begin;
            row.statement = rows[r].statement;
            collection.rows.push_back(row);
        }
        if (self)
            owner->address_map.emplace(rows[run.first].address,
                                       std::make_pair(self, static_cast<std::int32_t>(k)));
    }
    site.Advance(0);
    return true;
}

std::ostream& CDWARF2Lines::lec_type::Print(std::ostream& out, bool verbose) const {
    out << std::dec << "file=" << file_index << " num_line_addresses=" << rows.size() << '\n';
    if (!verbose)
        return out;
    for (const row_s& row : rows) {
        out << std::dec << std::setw(3) << std::setfill(' ') << row.line << ' ' << std::hex
            << std::setw(8) << std::setfill('0') << row.address;
        if (row.prologue_end)
            out << " pe";
        if (row.epilogue_begin)
            out << " eb";
        out << '\n';
    }
    out << std::dec;
    return out;
}

} // namespace symbols
