// The DWARF 2 to 5 entry reader over arbitrary .debug_info, .debug_abbrev and .debug_str bytes:
// first the main pass, every entry read into its record and handed to the symbol processor (whose
// stack of open entries must match the walk whatever the bytes, and whose walk is bounded); then
// at every offset of .debug_info the entry is sought and every attribute read with each value
// reader in turn, searched for, skipped, and begun as a unit root and as a child, with the silent
// reporter and with one that keeps the error it throws for; the entry is also dumped, with and
// without the decoder's list readers, and the dump must leave the reader where it stood. Every read
// must stay inside the sections, and every report must be one of the reader's own.
//
// Input: a choice byte (bit 0 big-endian, bit 1 a Korva file, bit 2 an ELF file of class 64,
// bit 3 the producer unknown rather than GNU, bit 4 the keeping reporter, bit 5 warnings
// wanted), the .debug_abbrev and .debug_str sizes as two bytes each (little-endian), the
// .debug_abbrev bytes, the .debug_str bytes, then the .debug_info bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/processor/symbol_processor.h"
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using symbols::CDWARF2DIE;

bool DIEFuzzKnownError(int id) {
    switch (id) {
    case 0:
    case 47061:
    case 47064:
    case 47071:
    case 47072:
    case 47076:
    case 47079:
    case 47081:
    case 47085:
    case 47109:
        return true;
    default:
        // The unit index's own reports of damaged headers and tables.
        return id >= 47000 && id < 48000;
    }
}

template <class Action>
void DIEFuzzGuarded(const Action& action) {
    try {
        action();
    } catch (const ObjFile::processing_aborted& e) {
        if (!DIEFuzzKnownError(e.message))
            std::abort();
    }
}

void DIEFuzzReadAll(CDWARF2DIE& die, int reader) {
    CDWARF2DIE::CEntryCursor& c = die.Cursor();
    // Each attribute moves the declaration on; the loop is bounded by its bytes.
    for (int guard = 0; guard < 100000 && !die.AtEnd(c); ++guard) {
        const std::uint8_t* before = *c.declaration;
        die.NextAttribute(c);
        const std::uint8_t* p = nullptr;
        switch ((reader + guard) % 9) {
        case 0:
            die.ReadConstant(c);
            break;
        case 1:
            die.ReadString(c);
            break;
        case 2:
            die.ReadBlock(c, p);
            if (die.ReadBlock(c, p) != 0 && p == nullptr)
                std::abort();
            break;
        case 3:
            die.ReadAddress(c, true);
            break;
        case 4:
            die.ReadHighPc(c, 1);
            break;
        case 5:
            die.ReadConstantOrLocation(c);
            break;
        case 6:
            die.ReadReference(c);
            break;
        case 7:
            die.SkipValue(c);
            break;
        default:
            die.HasIndexForm();
            die.SkipValue(c);
        }
        if (*c.declaration <= before)
            std::abort();
        if (*c.entry > c.entry_end || *c.declaration > c.declaration_end)
            std::abort();
    }
}

// The main pass into the symbol processor. A report ends it; the processor's own checks (an
// entry index or stack the walk got wrong) must never fire.
void DIEFuzzMainPass(const symbols::DIESections& s, CRawReporter* reporter,
                     CDWARF2DIE::Producer producer) {
    dwarf_testing::TestSymbolContext context;
    try {
        CDWARF2DIE die(s, &context.Symbols(), producer, reporter, symbols::PROCFAMILY_MIPS);
        die.ReadAllEntries();
        if (die.Records() != nullptr)
            std::abort();
    } catch (const ObjFile::processing_aborted& e) {
        if (!DIEFuzzKnownError(e.message))
            std::abort();
    }
}

void DIEFuzzRun(const symbols::DIESections& s, CRawReporter* reporter, std::uint8_t choice) {
    std::unique_ptr<CDWARF2DIE> die;
    const auto producer = (choice & 8) != 0 ? symbols::DWARFGenericDefs::e_PRODUCER_UNKNOWN
                                            : symbols::DWARFGenericDefs::e_PRODUCER_GNU;
    DIEFuzzMainPass(s, reporter, producer);
    try {
        die =
            std::make_unique<CDWARF2DIE>(s, nullptr, producer, reporter, symbols::PROCFAMILY_MIPS);
    } catch (const ObjFile::processing_aborted& e) {
        if (!DIEFuzzKnownError(e.message))
            std::abort();
        return;
    }
    for (std::uint32_t offset = 0; offset <= s.info.size; ++offset) {
        DIEFuzzGuarded([&] {
            if (die->Seek(offset))
                DIEFuzzReadAll(*die, int(offset));
        });
        DIEFuzzGuarded([&] {
            die->Seek(offset);
            die->FindAttribute(symbols::at_name);
            die->FindAnyAttribute(symbols::OriginAttributeCodes);
            const symbols::DIEAttribute kinds[] = {symbols::at_type, symbols::at_low_pc};
            std::uint32_t count = 2;
            if (!die->FindAttributeIndex(kinds, count) && count != 2)
                std::abort();
            die->Version();
            die->ReadTag();
        });
        DIEFuzzGuarded([&] {
            die->Seek(offset);
            auto extras = std::make_shared<symbols::CDWARF2::CDWARF2DIEExtras>();
            if (offset % 2 != 0) {
                extras->locations = die->SharedLocationLists().get();
                extras->ranges = die->SharedRanges().get();
            }
            const CDWARF2DIE::CEntryCursor before = die->Cursor();
            std::ostringstream out;
            die->Dump(out, extras, int(offset % 5));
            const CDWARF2DIE::CEntryCursor& after = die->Cursor();
            if (after.offset != before.offset || *after.entry != *before.entry ||
                *after.declaration != *before.declaration)
                std::abort();
        });
        DIEFuzzGuarded([&] {
            symbols::RawEntryCursor raw = symbols::RawEntryCursor::At(die->Raw(), offset);
            raw.CheckCode();
            CDWARF2DIE::CEntryCursor c;
            die->BeginEntry(c, offset % 2 == 0 ? 0 : 1, raw);
            die->SkipRemaining(c);
        });
        if (offset == s.info.size / 2)
            die->EndChecking();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint8_t choice = data[0];
    std::size_t abbrev_size = data[1] | (std::size_t(data[2]) << 8);
    std::size_t str_size = data[3] | (std::size_t(data[4]) << 8);
    data += 5;
    size -= 5;
    abbrev_size = abbrev_size > size ? size : abbrev_size;
    str_size = str_size > size - abbrev_size ? size - abbrev_size : str_size;
    // Copies of their own, so that a read past any one section is seen.
    const std::vector<std::uint8_t> abbrev(data, data + abbrev_size);
    const std::vector<std::uint8_t> str(data + abbrev_size, data + abbrev_size + str_size);
    const std::vector<std::uint8_t> info(data + abbrev_size + str_size, data + size);
    symbols::DIESections s;
    s.info = {".debug_info", info.data(), std::uint32_t(info.size())};
    s.abbrev = {".debug_abbrev", abbrev.data(), std::uint32_t(abbrev.size())};
    s.str = {".debug_str", str.data(), std::uint32_t(str.size())};
    s.big_endian = (choice & 1) != 0;
    s.korva = (choice & 2) != 0;
    s.wide = (choice & 4) != 0;
    if ((choice & 16) != 0) {
        dwarf_testing::KeepingRawReporter keeping;
        keeping.warnings_enabled = (choice & 32) != 0;
        DIEFuzzRun(s, &keeping, choice);
    } else {
        CSilentRawReporter silent;
        DIEFuzzRun(s, &silent, choice);
    }
    return 0;
}
