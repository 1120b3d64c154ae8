/*
 * Keeps copies of the section descriptors, builds both string readers at construction, and
 * compares the file's byte order with the host's to decide whether entry bytes need swapping.
 */
#include "symbols/dwarf/dwarf2/dwarf2_die.h"

#include "symbols/dwarf/lines/dwarf2_strings.h"

namespace symbols {

namespace {

// The first byte in memory of the 16-bit value 1 is 1 on a little-endian host and 0 on a
// big-endian one.
bool dwarf2_die_host_big_endian() {
    const std::uint16_t probe = 1;
    return *reinterpret_cast<const std::uint8_t*>(&probe) == 0;
}

} // namespace

CDWARF2DIE::CDWARF2DIE(const DebugInfoSections& info, const DebugStringSections& strings,
                       const DebugSectionInfo& addr, const DebugSectionInfo& ranges,
                       const DebugSectionInfo& locations, const DebugSectionInfo& line_str,
                       CSymbolContext& context, CRawReporter* reporter, int family, CDWARF* reader)
    : CDWARFDIE(reader, family, reporter), info_(info), string_sections_(strings), addr_(addr),
      ranges_(ranges), locations_(locations), line_str_(line_str), context_(context),
      strings_(std::make_shared<CDWARF2Strings>(strings.str, strings.str_size)),
      line_strings_(std::make_shared<CDWARF2Strings>(line_str.data, line_str.size)) {}

CDWARF2DIE::~CDWARF2DIE() = default;

bool CDWARF2DIE::NeedsSwap() {
    // Comparing with 0 first lets any non-zero flag count as big-endian; a big-endian file on a
    // little-endian host gives true != false, so it swaps.
    return (info_.big_endian != 0) != dwarf2_die_host_big_endian();
}

} // namespace symbols
