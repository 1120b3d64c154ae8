// The end of a load: the reader marked loaded, the once-only completion, the verbose dumps of
// operating mode 1 and the map-building state released; the dump of the proxy members with
// their static definitions; the warning about a scope with a bad address, once per unit and
// kind where the file asks for that; and the printer of the scope ranges.

#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/obj_file_expr.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

namespace symbols {

namespace {

constexpr int kBadScopeInvalidAddress = 47603;
constexpr int kBadScopeOverlayConflict = 47604;
constexpr int kBadScopeDetail = 47607;

} // namespace

void CDWARF::FinishLoad() {
    const Guard guard(mutex_);
    load_finished_ = true;
    // The store holds the synthesised entries by now, and the entries are found there from
    // here on: the workspace goes, what the queries read of it kept apart; that of version 2-5
    // before the source maps are built, the peak of the load, that of version 1, whose line
    // build reads it, after them.
    if (AsDWARF1() == nullptr)
        ReleaseProcessingState(false);
    CompleteLoad();
    RunVerboseDumps();
    ReleaseProcessingState(false);
}

void CDWARF::RunVerboseDumps() {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || objfile_->OperatingMode() != 1)
        return;
    display_order_.insert(display_order_.begin(), {0xffffffffu, 1});
    display_order_.insert(display_order_.begin(), {0xffffffffu, 6});
    if (die_reader_ != nullptr && !die_reader_->IsVersion2OrLater())
        DumpSymbols(ObjFileDebug::DebugStream(), 0);
    DumpRawSymbols(ObjFileDebug::DebugStream(), true);
    DumpScopeIndexTable(ObjFileDebug::DebugStream());
    DumpProxyToStatic(ObjFileDebug::DebugStream(), true);
    DumpStaticProxyMap(ObjFileDebug::DebugStream(), true);
    DumpNamespaces(ObjFileDebug::DebugStream());
}

void CDWARF::DumpProxyToStatic(std::ostream& out, bool full) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayProxyStaticMap())
        return;
    if (full)
        InitLabelMap();
    ResolveStaticMemberLinks();
    std::map<std::uint32_t, std::set<std::uint32_t>> classes;
    for (const auto& proxy : proxy_to_static_)
        if (const CDWARFEntry* e = entries_.At(proxy.first))
            classes[e->parent].insert(proxy.first);
    if (classes.empty())
        return;
    out << "\nProxy Members -> Static Members Map\nClass     Proxy     Static\n";
    for (const auto& [cls, proxies] : classes) {
        if (const CDWARFEntry* c = entries_.At(cls))
            WriteEntryLine(*c, out, elp_all);
        out << '\n';
        for (const std::uint32_t proxy : proxies) {
            const CDWARFEntry& p = *entries_.At(proxy);
            for (const std::uint32_t definition : proxy_to_static_[proxy]) {
                const CDWARFEntry* d = entries_.At(definition);
                if (d == nullptr)
                    continue;
                out << std::string(10, ' ');
                WriteEntryLine(p, out, elp_all) << '\n' << std::string(20, ' ');
                WriteEntryLine(*d, out, elp_all);
                out << (full && WriteLocationOf(out, *d) ? "\n\n" : "\n");
            }
        }
        out << '\n';
    }
}

void CDWARF::ResolveStaticMemberLinks() {
    const Guard guard(mutex_);
    for (const auto& named : class_definitions_)
        for (const auto& cls : named.second)
            for (const auto& definition : cls.second)
                if (CDWARFEntry* d = entries_.At(definition.first))
                    ProxyOf(*d);
}

bool CDWARF::WriteLocationOf(std::ostream& out, const CDWARFEntry& entry) {
    ObjFileExprPtr location = EntryLocation(entry, nullptr, ~std::uint64_t(0), false, 0);
    if (!location)
        return false;
    out << ' ';
    location->Print(out, objfile_ == nullptr ? 0 : objfile_->Machine());
    return true;
}

void CDWARF::DumpStaticProxyMap(std::ostream& out, bool init_labels) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayStaticProxyMap())
        return;
    if (init_labels)
        InitLabelMap();
    ResolveStaticMemberLinks();
    if (static_to_proxy_.empty())
        return;
    const ObjFileDebug::DebugIndentGuard indentation(false, objfile_->OperatingMode());
    out << "\nStatic Members -> Proxy Members Map\nStatic     Proxy     Class\n";
    for (const auto& [definition, proxy] : static_to_proxy_) {
        const CDWARFEntry* d = entries_.At(definition);
        const CDWARFEntry* p = entries_.At(proxy);
        if (d == nullptr || p == nullptr)
            continue;
        WriteEntryLine(*d, out, elp_all);
        WriteLocationOf(out, *d);
        out << '\n' << std::string(10, ' ');
        WriteEntryLine(*p, out, elp_all) << '\n' << std::string(20, ' ');
        if (const CDWARFEntry* cls = entries_.At(p->parent))
            WriteEntryLine(*cls, out, elp_all);
        out << "\n\n";
    }
    out << '\n';
}

bool CDWARF::AlreadyWarned(int number, std::uint32_t unit) {
    const Guard guard(mutex_);
    // The memory belongs to the load: outside one nothing is remembered.
    temp_s* workspace = TempState();
    if (objfile_ == nullptr || workspace == nullptr ||
        !objfile_->EffectiveSuppressAfterFirstWarning())
        return false;
    return !workspace->reported_units[number].insert(unit).second;
}

bool CDWARF::WarnBadScopeAddress(CDWARFEntry& scope, bool invalid) {
    const Guard guard(mutex_);
    const int number = invalid ? kBadScopeInvalidAddress : kBadScopeOverlayConflict;
    const CDWARFEntry* unit = entries_.Find(&scope, CDWARFEntry::ek_src_file);
    if (AlreadyWarned(number, unit == nullptr ? kNoEntry : unit->index))
        return true;
    const char* section = DebugInfoSectionName();
    const auto address = [this](std::uint64_t value) {
        return objfile_ == nullptr ? std::string() : objfile_->FormatAddress(value);
    };
    const char* name = scope.name == nullptr || *scope.name == '\0' ? "<no name>" : scope.name;
    ReportWarning(number,
                  FormatString(kBadScopeDetail, section == nullptr ? "" : section, scope.offset,
                               address(scope.value), address(scope.value2), name));
    return false;
}

int CDWARF::DumpScopeAddrs(std::ostream& out) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayScopeAddrs())
        return 1;
    std::vector<CDWARFEntry*> ranges;
    if (common_)
        for (const std::uint32_t number : common_->scopes)
            ranges.push_back(entries_.At(number));
    out << "\n      (Scope, [Start, End] )\n";
    std::set<const CDWARFEntry*> printed;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        CDWARFEntry* e = ranges[i];
        if (e == nullptr || !printed.insert(e).second)
            continue;
        out << DecField{i, 5} << ":";
        ObjFileDebug::WriteIndent(out, static_cast<int>(entries_.Depth(*e, false)));
        WriteEntryLine(*e, out, elp_all) << '\n';
        DumpScopeChildren(out, *e, ranges, printed);
    }
    out << '\n';
    return 1;
}

int CDWARF::DumpScopeChildren(std::ostream& out, CDWARFEntry& entry,
                              const std::vector<CDWARFEntry*>& ranges,
                              std::set<const CDWARFEntry*>& printed) {
    // Its own work list rather than recursion: the child links come from outside data, and each
    // entry is taken at most once.
    std::vector<std::pair<CDWARFEntry*, CDWARFEntry*>> pending{{&entry, nullptr}};
    while (!pending.empty()) {
        auto& [parent, cursor] = pending.back();
        CDWARFEntry* c = cursor == nullptr ? entries_.At(parent->first_child)
                                           : entries_.At(cursor->next_sibling);
        // A sibling link that does not lead on ends the list.
        if (c == nullptr || (cursor != nullptr && c->index <= cursor->index)) {
            pending.pop_back();
            continue;
        }
        cursor = c;
        if (!printed.insert(c).second)
            continue;
        if (c->symbol_kind != CDWARFEntry::ek_func && c->symbol_kind != CDWARFEntry::ek_lexblk &&
            c->symbol_kind != CDWARFEntry::ek_alexblk)
            continue;
        std::size_t n = 0;
        while (n < ranges.size() && ranges[n] != c)
            ++n;
        out << DecField{n, 5} << ":";
        ObjFileDebug::WriteIndent(out, static_cast<int>(entries_.Depth(*c, false)));
        WriteEntryLine(*c, out, elp_all) << '\n';
        pending.emplace_back(c, nullptr);
    }
    return 1;
}

} // namespace symbols
