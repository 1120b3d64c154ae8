/*
 * Runs over the function records once, fills in missing linkage names, and either stores a
 * record's address range in its entry or marks the record invalid. `check` rejects unusable ranges
 * and hands functions to `functionRule`; both finish in `SetAddressValue` or in `invalidate`. An
 * invalid record carries an all-ones low and a zero high, which the function pass later reads as
 * having no code. Scopes and bad scopes gather in two member vectors during the loop and reach the
 * shared sorted lists after it.
 */
#include "symbols/dwarf/functions/function_addresses.h"

#include <boost/format.hpp>

#include <set>
#include <utility>

#include "objfile/obj_file_messages.h"

namespace symbols {

namespace {

constexpr std::uint64_t kNoOverlayKey = 0x80000000u;
constexpr std::uint64_t kAnyOverlayKey = ~std::uint64_t(0) - 1;
constexpr std::uint64_t kNoAddress = ~std::uint64_t(0);

void SetAddressValue(CDWARFEntry& e, std::uint64_t low, std::uint64_t high) {
    e.value = low;
    e.value2 = high;
    e.value_kind = CDWARFEntry::vk_av;
    e.address_space = 0;
}

void MakeFunctionType(CDWARFEntry& e) {
    e.symbol_kind = CDWARFEntry::ek_typedef;
    e.type_kind = CDWARFEntry::tk_func;
}

} // namespace

// A size of zero skips the reservations but still sets the starting values. The three starting
// offsets have their top bit set, so an offset at or above them is negative as a signed 32-bit
// number, which is how `AnalyseFunctionAddresses` tells it from an entry index.
void PrepareTempState(CDWARFBaseTypes::temp_s& state, std::uint64_t info_size) {
    if (info_size != 0) {
        // Integer division sets the room: 5600 bytes give 100 references and 10 noise symbols.
        state.refs_to_specs.items.reserve(info_size / 56);
        state.possible_noise_symbols.items.reserve(info_size / 560);
        state.bad_scopes.items.reserve(info_size / 55);
        state.possible_noise_functions.items.reserve(info_size / 56);
    }
    state.current_overlay_area = kNoOverlayKey;
    state.current_overlay = kNoOverlayKey;
    state.language_class = 0;
    state.current_unit = kNoEntry;
    state.next_piece_offset = 0x90000000u;
    state.next_type_offset = 0xB0000000u;
    state.next_instance_offset = 0xA0000000u;
}

std::int64_t FunctionRecordCount(const CDWARFBaseTypes::temp_s& state, std::int64_t& step) {
    const auto count = static_cast<std::int64_t>(state.funcs_blocks.size());
    // 2048 records give a step of 4; 300 records would give 0, which is raised to 1.
    step = count / 512 < 1 ? 1 : count / 512;
    return count;
}

CDWARFEntry* CFunctionAddressAnalysis::FollowSpecifications(std::uint32_t offset) {
    CDWARFEntry* e = s_.EntryAt(offset);
    std::set<const CDWARFEntry*> visited;
    // The insert fails on an entry already visited, so a chain that loops ends there and that
    // entry is returned.
    while (e != nullptr && e->pending == CDWARFEntry::pk_spec && visited.insert(e).second) {
        const std::uint32_t next = s_.SpecificationOffset(*e);
        if (next == 0)
            break;
        e = s_.EntryAt(next);
    }
    return e;
}

void CFunctionAddressAnalysis::AnalyseFunctionAddresses() {
    CDWARFBaseTypes::temp_s& state = s_.Temp();
    if (state.funcs_blocks.empty())
        return;
    std::int64_t step = 1;
    const std::int64_t total = FunctionRecordCount(state, step);
    s_.StartProgress(kProgressStage, total, step);
    for (Record& r : state.funcs_blocks) {
        s_.AdvanceProgress();
        // A set top bit means the record still holds an offset. The index is written back because
        // the function pass looks the entry up by `r.entry` without converting it.
        if (static_cast<std::int32_t>(r.entry) < 0)
            r.entry = s_.IndexOf(r.entry);
        CDWARFEntry* e = s_.Entries().At(r.entry);
        if (e == nullptr)
            continue;
        if (r.linkage_name == nullptr) {
            r.linkage_name = s_.LinkageName(r.entry);
            // The chain is tried after the entry's own linkage name, and its end counts only if
            // that entry has a name.
            if (r.linkage_name == nullptr && r.specification != 0) {
                const CDWARFEntry* reached = FollowSpecifications(r.specification);
                if (reached != nullptr && *reached->name != '\0')
                    r.linkage_name = s_.LinkageName(reached->index);
            }
        }
        check(r, *e);
    }
    s_.Scopes().InsertAll(std::move(scopes_));
    state.bad_scopes.InsertAll(std::move(badScopes_));
    // The content of a moved-from vector is unspecified, so clearing makes sure that another run
    // starts with empty lists.
    scopes_.clear();
    badScopes_.clear();
    s_.ReportMemory("AnalyseFunctionAddresses");
}

std::uint64_t CFunctionAddressAnalysis::ownerOverlay(CDWARFEntry& e) {
    const CDWARFEntry* owner = s_.Entries().ScopeOwner(e);
    return s_.OverlayOfOffset(owner == nullptr ? e.offset : owner->offset);
}

void CFunctionAddressAnalysis::check(Record& r, CDWARFEntry& e) {
    // Three forms count as no range: a zero high, an all-ones low, and the pair 1 and 1. These are
    // invalidated without a warning, unlike a range that lies outside the sections.
    const bool usable = r.high != 0 && r.low != kNoAddress && !(r.low == 1 && r.high == 1);
    if (!usable) {
        invalidate(r, e, false);
        return;
    }
    if (e.symbol_kind == CDWARFEntry::ek_func) {
        functionRule(r, e);
        return;
    }
    const bool by_segment = e.symbol_kind == CDWARFEntry::ek_alexblk;
    if (!s_.AddressInSection(r.low, ownerOverlay(e), by_segment)) {
        invalidate(r, e, true);
        return;
    }
    // Without a positive length there is just one address: 0x1000 to 0x1000 is stored as 0x1000
    // twice and adds no scope.
    if (r.low < r.high) {
        SetAddressValue(e, r.low, r.high);
        scopes_.push_back(e.index);
    } else {
        SetAddressValue(e, r.low, r.low);
    }
}

void CFunctionAddressAnalysis::functionRule(Record& r, CDWARFEntry& e) {
    const std::uint64_t overlay = ownerOverlay(e);
    if (r.low < r.high) {
        // The high address is exclusive, so the last byte is at high - 1. For 0x1000 to 0x1040 it
        // is enough that 0x1000 or 0x103F lies in the owner's overlay, or that 0x103F lies in any
        // overlay; the range is bad when all three tests fail.
        if (!s_.AddressInSection(r.low, overlay, false) &&
            !s_.AddressInSection(r.high - 1, overlay, false) &&
            !s_.AddressInSection(r.high - 1, kAnyOverlayKey, false))
            invalidate(r, e, true);
    } else if (!s_.AddressInSection(r.low, overlay, false)) {
        invalidate(r, e, true);
    }
    if (r.low == kNoAddress)
        return; // invalidated: demoted and listed as a bad scope
    if (r.low < r.high) {
        SetAddressValue(e, r.low, r.high);
        e.symbol_kind = CDWARFEntry::ek_func;
        scopes_.push_back(e.index);
        if (r.specification != 0 && r.linkage_name != nullptr && !e.IsSynthetic())
            s_.SetLinkageName(e.index, r.linkage_name);
    } else {
        SetAddressValue(e, r.low, r.low);
        e.symbol_kind = CDWARFEntry::ek_func;
    }
}

// The warning has to come first, because it reads the low address and the entry's kind, which are
// overwritten below. A lexical block keeps its kind.
void CFunctionAddressAnalysis::invalidate(Record& r, CDWARFEntry& e, bool report) {
    if (report)
        warn(r, e);
    r.low = kNoAddress;
    r.high = 0;
    if (e.symbol_kind != CDWARFEntry::ek_lexblk)
        MakeFunctionType(e);
    badScopes_.push_back(e.index);
}

void CFunctionAddressAnalysis::warn(const Record& r, CDWARFEntry& e) {
    CDWARFBaseTypes::temp_s& state = s_.Temp();
    CDWARFEntry* unit = s_.Entries().Find(&e, CDWARFEntry::ek_src_file);
    const std::uint32_t unit_index = unit == nullptr ? kNoEntry : unit->index;
    std::set<std::uint32_t>& reported = state.reported_units[kInvalidRangeWarning];
    // The unit is recorded whether or not repeats are suppressed. Entries without a unit share the
    // key `kNoEntry` and so count as one unit.
    const bool first = reported.insert(unit_index).second;
    if (!first && s_.SuppressRepeatedWarnings())
        return;
    {
        std::string name;
        if (e.symbol_kind == CDWARFEntry::ek_lexblk) {
            name = "<lexblk>";
        } else if (*e.name != '\0') {
            name = e.name;
        } else if (r.specification != 0) {
            const CDWARFEntry* specified = s_.EntryAt(r.specification);
            if (specified != nullptr)
                name = specified->name;
        }
        if (e.symbol_kind == CDWARFEntry::ek_src_file)
            name = "<src_file>";
        boost::format detail(ObjFileMessageText(kInvalidRangeDetail));
        // With the error bits off, Boost.Format does not throw when the message text has more or
        // fewer placeholders than the four arguments.
        detail.exceptions(boost::io::no_error_bits);
        const char* section = s_.DebugInfoSectionName();
        detail % (section == nullptr ? ".debug_info" : section) % e.offset % name %
            (unit == nullptr ? "" : unit->name);
        s_.ReportWarning(kInvalidRangeWarning, detail.str());
    }
    // Code in an overlay that the unit's placement does not know of.
    if (s_.OverlayOfOffset(e.offset) == kNoOverlayKey &&
        s_.OverlayAtAddress(r.low) != kNoOverlayKey) {
        const int message =
            s_.AddressInAnyOverlay(r.low) ? kOverlayConflict : kInvalidOverlayAddress;
        // This report is limited to one per unit and message number even when repeated warnings
        // are not suppressed.
        if (state.reported_units[message].insert(unit_index).second)
            s_.ReportWarning(message, "");
    }
}

} // namespace symbols
