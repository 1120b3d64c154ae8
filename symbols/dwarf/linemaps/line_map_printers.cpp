// The printers of the finished source maps: the file/line index with the records its elements
// name, and "Addr_FileLineScopeMap" with the elements its records name and the first and last
// record of each overlay's map. A link that names nothing prints as none instead of being
// followed.

#include <iomanip>
#include <ostream>

#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/build_state_records.h"

namespace symbols {

namespace {

// A position prefix: the position in five columns, then ":".
std::ostream& WriteLineMapPosition(std::ostream& out, std::size_t position) {
    return out << DecField{position, 5} << ":";
}

// "(" the address and flags ", " the file, line and scope ")".
std::ostream& WriteLineMapRecord(std::ostream& out, const CDWARF::AddressFileLineScopeRecord& r) {
    out << "(" << Hex8Field{r.start} << (r.pe ? "pe" : "  ") << (r.eb ? "eb" : "  ")
        << (r.derived ? "*" : " ") << ", " << std::dec << std::setfill(' ') << std::setw(4)
        << static_cast<std::int32_t>(r.file) << "[" << std::setw(4)
        << static_cast<std::int32_t>(r.line) << "] ";
    return out << Hex8Field{r.scope} << ")";
}

// "(" the file and line ", " the map index ")".
std::ostream& WriteLineMapElement(std::ostream& out, const CDWARF::FileLineIndexRecord& e) {
    return out << "(" << std::dec << std::setfill(' ') << std::setw(4)
               << static_cast<std::int32_t>(e.file) << "[" << std::setw(4)
               << static_cast<std::int32_t>(e.line) << "], " << std::setw(6)
               << static_cast<std::int32_t>(e.address_record) << ")";
}

// Where the code of a record starts, and where the next record of its map starts (its own start
// when it is the last).
void LineMapSpan(const SortedVector<CDWARF::AddressFileLineScopeRecord>& map, std::size_t at,
                 std::uint64_t& start, std::uint64_t& end) {
    start = map[at].start;
    end = at + 1 < map.size() ? map[at + 1].start : start;
}

} // namespace

int CDWARF::DumpFileLineIndex(std::ostream& out, bool verbose) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayFileLineIndex())
        return 1;
    out << "\n      (File[Line]  AFLSIx) ->  Address      File[Line]      Scope             FLIdx"
           "   LSAddr   LEAddr\n";
    for (std::size_t i = 0; i < file_line_index_.size(); ++i) {
        const FileLineIndexRecord& e = file_line_index_[i];
        WriteLineMapPosition(out, i);
        WriteLineMapElement(out, e);
        const auto m = static_cast<std::int32_t>(e.address_record);
        std::uint64_t start = 0, end = 0;
        if (!verbose) {
            out << "(" << std::dec << std::setfill(' ') << std::setw(6) << m << ")";
        } else if (m < 0) {
            std::size_t position = 0;
            if (OverlayLineMap* record =
                    OverlayRecordOf(static_cast<std::uint32_t>(-1 - m), position)) {
                LineMapSpan(record->map, position, start, end);
                out << "* -> " << Hex8Field{start} << " lsa=" << Hex8Field{start}
                    << " lea=" << Hex8Field{end};
            } else {
                out << "* -> none";
            }
        } else if (static_cast<std::size_t>(m) < addr_file_line_scope_.size()) {
            const AddressFileLineScopeRecord& r =
                addr_file_line_scope_[static_cast<std::size_t>(m)];
            LineMapSpan(addr_file_line_scope_, static_cast<std::size_t>(m), start, end);
            out << " -> ";
            WriteLineMapRecord(out, r) << " " << Hex8Field{start} << " " << Hex8Field{end} << " ";
            if (const CDWARFEntry* scope = entries_.At(r.scope))
                WriteEntryLine(*scope, out, elp_parent);
        } else {
            out << " -> none";
        }
        out << '\n';
    }
    out << '\n';
    return 1;
}

int CDWARF::DumpAddrFileLineScopeMaps(std::ostream& out) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayAddrFileLineScope())
        return 1;
    // The element a record names, " ***" when it is of another line, and the record's span.
    const auto write_link = [&](const SortedVector<AddressFileLineScopeRecord>& map,
                                std::size_t at) {
        const AddressFileLineScopeRecord& r = map[at];
        if (r.file_line >= file_line_index_.size()) {
            out << " ";
            WriteLineMapElement(out, FileLineIndexRecord{~std::uint32_t(0), 0, 0});
            return false;
        }
        const FileLineIndexRecord& e = file_line_index_[r.file_line];
        out << " ";
        WriteLineMapElement(out, e);
        if (e.file != r.file || e.line != r.line)
            out << " ***";
        std::uint64_t start = 0, end = 0;
        LineMapSpan(map, at, start, end);
        out << " " << Hex8Field{start} << "  " << Hex8Field{end};
        return true;
    };
    out << "\n       Address      File[Line]    ScopeIdx   FLIdx(AFLSIdx)   LSAddr    LEAddr\n";
    for (std::size_t i = 0; i < addr_file_line_scope_.size(); ++i) {
        const AddressFileLineScopeRecord& r = addr_file_line_scope_[i];
        WriteLineMapPosition(out, i);
        WriteLineMapRecord(out, r);
        if (write_link(addr_file_line_scope_, i) && r.scope != kNoEntry)
            if (const CDWARFEntry* scope = entries_.At(r.scope)) {
                out << " ";
                WriteEntryLine(*scope, out, 0x7fffd6f1u);
            }
        out << '\n';
    }
    out << '\n';
    for (const OverlayLineMap& record : overlay_line_maps_) {
        out << "\n      Address       File[Line] Scope (" << std::dec << record.overlay << ", "
            << record.first_position << ")\n";
        if (record.map.empty())
            continue;
        for (const std::size_t at : {std::size_t(0), record.map.size() - 1}) {
            const AddressFileLineScopeRecord& r = record.map[at];
            WriteLineMapPosition(out, at);
            WriteLineMapRecord(out, r);
            if (static_cast<std::int32_t>(r.file_line) < 0)
                out << " " << std::dec << static_cast<std::int32_t>(r.file_line);
            else
                write_link(record.map, at);
            out << '\n';
            if (record.map.size() == 1)
                break;
        }
    }
    return 1;
}

} // namespace symbols
