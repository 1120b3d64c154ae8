/*
 * Supplies the version-independent defaults and helpers of the entry reader: two attribute code
 * searches, one ended by a sentinel and one by a count, and an error exit that does not return.
 */
#include "symbols/dwarf/dwarf_die.h"

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf_raw_dumper.h"

namespace symbols {

const DIEAttribute OriginAttributeCodes[] = {at_specification, at_abstract_origin, at_invalid};

const char* CDWARFDIE::ReadString() {
    return EmptyText();
}

// The list must end in at_invalid, which stops the scan and so can't itself be found.
bool CDWARFDIE::CodeInList(const DIEAttribute* codes, DIEAttribute code) {
    for (const DIEAttribute* c = codes; *c != at_invalid; ++c)
        if (*c == code)
            return true;
    return false;
}

bool CDWARFDIE::CodeAmong(const DIEAttribute* codes, std::uint32_t count, DIEAttribute code,
                          std::uint32_t& index) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (codes[i] == code) {
            // Written only on a match: at_abstract_origin in {at_specification,
            // at_abstract_origin} gives 1; otherwise the caller's value stays.
            index = i;
            return true;
        }
    return false;
}

void CDWARFDIE::Report(int id, const std::string& detail) {
    // With a raw reader, the reporter below is reached only if this call returns.
    if (CDWARFRaw* raw = RawReader())
        raw->Report(id, detail, false);
    (reporter_ != nullptr ? *reporter_ : SilentRawReporter()).Abort(id, detail, false);
    // A reporter's Abort never returns; should one come back, the processing still ends.
    throw ObjFile::processing_aborted(nullptr, std::string());
}

std::ostream& CDWARFDIE::Dump(std::ostream& out, const std::shared_ptr<CDWARFDIEExtras>&, int) {
    return out;
}

} // namespace symbols
