// The unit and abbreviation index over arbitrary .debug_info and .debug_abbrev bytes: built with
// the silent reporter and with one that keeps the error it throws for, then every lookup at
// every offset of the section (unit, entry, version, ends, next unit, cursor code checks and
// moves) and every type signature the sections name.
//
// Input: a choice byte (bit 0 big-endian, bit 1 a Korva file, bit 2 an ELF file of class 64,
// bit 3 optional warnings wanted, bit 4 a .debug_types section), the .debug_abbrev size as two
// bytes (little-endian), with bit 4 the .debug_types size as two more, the .debug_abbrev bytes,
// the .debug_types bytes, then the .debug_info bytes. The offsets of .debug_types follow those
// of .debug_info.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"
#include "symbols/dwarf/units/dwarf2_raw_debug.h"

namespace {

using symbols::CDWARF2RawDebug;
using symbols::RawEntryCursor;

void UnitIndexFuzzSignatures(CDWARF2RawDebug& index, const std::vector<std::uint8_t>& bytes) {
    // Every eight bytes read as a signature.
    for (std::size_t at = 0; at + 8 <= bytes.size(); ++at) {
        std::uint64_t signature;
        std::memcpy(&signature, bytes.data() + at, 8);
        const std::uint32_t entry = index.TypeUnitEntryOffset(signature);
        if (entry != 0xFFFFFFFFu && entry >= index.IndexedSize())
            std::abort();
    }
}

void UnitIndexFuzzLookups(CDWARF2RawDebug& index, const std::vector<std::uint8_t>& info,
                          const std::vector<std::uint8_t>& types) {
    const std::uint32_t size = index.IndexedSize();
    for (std::uint32_t offset = 0; offset <= size; ++offset) {
        try {
            const CDWARF2RawDebug::UnitInfo& unit = index.UnitAt(offset);
            if (!unit.Holds(offset) || unit.end_offset > size)
                std::abort();
            index.UnitOffsetAt(offset);
            index.UnitEndAt(offset);
            index.NextUnitFirstEntry(offset);
        } catch (const ObjFile::processing_aborted& e) {
            if (e.message != 47061)
                std::abort();
        }
        index.VersionAt(offset);
        try {
            const CDWARF2RawDebug::Entry e = index.EntryAt(offset);
            if (e.entry == nullptr || e.declaration == nullptr)
                std::abort();
            RawEntryCursor cursor = RawEntryCursor::At(index, offset);
            cursor.Refresh();
            RawEntryCursor checked = cursor;
            try {
                checked.CheckCode();
            } catch (const ObjFile::processing_aborted&) {
            }
            cursor.EnterNextUnit();
        } catch (const ObjFile::processing_aborted& e) {
            if (e.message != 47061 && e.message != 0)
                std::abort();
        }
        if (offset == size / 2)
            index.ResetEntryCache();
    }
    UnitIndexFuzzSignatures(index, info);
    UnitIndexFuzzSignatures(index, types);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::uint8_t choice = data[0];
    std::size_t abbrev_size = data[1] | (std::size_t(data[2]) << 8);
    data += 3;
    size -= 3;
    std::size_t types_size = 0;
    if ((choice & 16) != 0 && size >= 2) {
        types_size = data[0] | (std::size_t(data[1]) << 8);
        data += 2;
        size -= 2;
    }
    if (abbrev_size > size)
        abbrev_size = size;
    if (types_size > size - abbrev_size)
        types_size = size - abbrev_size;
    // Copies of their own, so that a read past any section is seen.
    const std::vector<std::uint8_t> abbrev(data, data + abbrev_size);
    const std::vector<std::uint8_t> types(data + abbrev_size, data + abbrev_size + types_size);
    const std::vector<std::uint8_t> info(data + abbrev_size + types_size, data + size);
    const bool big = choice & 1;
    const bool korva = choice & 2;
    const bool wide = choice & 4;

    for (int reporter_kind = 0; reporter_kind < 2; ++reporter_kind) {
        dwarf_testing::KeepingRawReporter keeping;
        keeping.warnings_enabled = choice & 8;
        CRawReporter* reporter = reporter_kind == 0 ? &SilentRawReporter() : &keeping;
        try {
            CDWARF2RawDebug index(
                reporter, big, korva, wide, info.data(), static_cast<std::uint32_t>(info.size()),
                abbrev.data(), static_cast<std::uint32_t>(abbrev.size()),
                types.empty() ? nullptr : types.data(), static_cast<std::uint32_t>(types.size()));
            UnitIndexFuzzLookups(index, info, types);
        } catch (const ObjFile::processing_aborted&) {
        }
        // Every detail is a filled format that names the section it is about.
        for (const auto& error : keeping.errors)
            if (!error.detail.empty() && error.detail.find("debug") == std::string::npos)
                std::abort();
    }
    return 0;
}
