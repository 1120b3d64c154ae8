// The source handles of the reader: the file/line record a source names, the address record
// that record points to (in the final address map or in an overlay's map), and the operations
// of the symbol table on sources and on the lines of scopes.

#include <algorithm>
#include <limits>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

// Resolves a source, which is an index into the sorted file/line index, to its file, line, code
// range and overlay. The path runs from the file/line record to a signed position, then to an
// address record in the main map or in an overlay's own map, and from there to the scope entry
// that caps the range and decides the overlay. Failed lookups travel along this path as sentinels,
// so later steps need no separate error channel. The handle operations wrap these index-based
// helpers and turn bad handles into neutral answers.
constexpr std::uint64_t kSourceNoOverlay = 0x80000000u;
// Means that no scope was found, which differs from kSourceNoOverlay, where the scope is known and
// lies outside any overlay.
constexpr std::uint64_t kSourceNoId = ~std::uint64_t(0);

// The position as a signed 32-bit number, sign-extended.
std::int64_t SignedPosition(std::uint32_t stored) {
    // The sign picks the map: a stored 0xFFFFFFFF becomes -1 and 0xFFFFFFFE becomes -2, both
    // overlay positions, while 9 stays a main map position.
    return static_cast<std::int32_t>(stored);
}

} // namespace

// --- Positions and address records.

const CDWARF::AddressFileLineScopeRecord& CDWARF::EmptyAddressRecord() {
    // One shared instance, so callers can hold a reference to it or recognise it by its address.
    static const AddressFileLineScopeRecord empty = [] {
        AddressFileLineScopeRecord r;
        r.start = ~std::uint64_t(0);
        r.file_line = 0;
        r.scope = kNoEntry;
        r.file = kNoEntry;
        r.line = 0;
        return r;
    }();
    return empty;
}

// An index past the end gives the 64-bit minimum. No stored 32-bit value can produce that, so
// OverlayMapOfPosition rejects it and the lookup ends at the empty record.
std::int64_t CDWARF::AddressMapPositionOfSource(std::uint64_t index) {
    const Guard guard(mutex_);
    if (index >= file_line_index_.size())
        return std::numeric_limits<std::int64_t>::min();
    return SignedPosition(file_line_index_[static_cast<std::size_t>(index)].address_record);
}

// Negative positions number the records of the overlay maps as one running sequence, and offset
// receives the place within the map found. On failure the result is null and offset is 0.
const CDWARF::SourceAddressMap* CDWARF::OverlayMapOfPosition(std::int64_t position,
                                                             std::uint64_t& offset) {
    const Guard guard(mutex_);
    offset = 0;
    // Positions come from 32-bit map indices: -1 names running position 0.
    if (position >= 0 || position < std::numeric_limits<std::int32_t>::min())
        return nullptr;
    std::size_t at = 0;
    // Position -1 gives running position 0 and -2 gives 1. The range check above keeps this cast
    // from wrapping.
    const OverlayLineMap* holder = OverlayRecordOf(static_cast<std::uint32_t>(-1 - position), at);
    if (holder == nullptr)
        return nullptr;
    offset = at;
    return &holder->map;
}

// The reference points into the reader's own map, so it must not be kept across a change to that
// map.
const CDWARF::AddressFileLineScopeRecord& CDWARF::AddressRecordOfPosition(std::int64_t position) {
    const Guard guard(mutex_);
    if (position >= 0) {
        const auto at = static_cast<std::uint64_t>(position);
        return at < addr_file_line_scope_.size()
                   ? addr_file_line_scope_[static_cast<std::size_t>(at)]
                   : EmptyAddressRecord();
    }
    std::uint64_t offset = 0;
    const SourceAddressMap* map = OverlayMapOfPosition(position, offset);
    if (map == nullptr || offset >= map->size())
        return EmptyAddressRecord();
    return (*map)[static_cast<std::size_t>(offset)];
}

std::uint64_t CDWARF::StartAddressOfSource(std::uint64_t index) {
    const Guard guard(mutex_);
    // The callee locks mutex_ again while it is held here, so the guard has to stay re-entrant. An
    // unknown index yields the empty record's all-ones start.
    return AddressRecordOfPosition(AddressMapPositionOfSource(index)).start;
}

// The end is exclusive: the next record's start or the scope's end, whichever is lower. With a
// record at 0x1060, the next at 0x1090 and a scope ending at 0x1080, the answer is 0x1080. A
// record without a scope gives 0.
std::uint64_t CDWARF::EndAddressOfSource(std::uint64_t index) {
    const Guard guard(mutex_);
    const std::int64_t position = AddressMapPositionOfSource(index);
    const SourceAddressMap* map = &addr_file_line_scope_;
    std::uint64_t offset = static_cast<std::uint64_t>(position);
    // For a negative position this call replaces the offset cast above, which is meaningful only
    // in the main map.
    if (position < 0)
        map = OverlayMapOfPosition(position, offset);
    if (map == nullptr || offset >= map->size())
        return 0;
    const auto at = static_cast<std::size_t>(offset);
    const CDWARFEntry* scope = entries_.At((*map)[at].scope);
    if (scope == nullptr)
        return 0;
    // The last record has no successor to read, so its scope alone bounds it.
    if (at + 1 == map->size())
        return scope->value2;
    return std::min(scope->value2, (*map)[at + 1].start);
}

// The overlay comes from the offset of the record's scope entry, not from its address, since
// several overlays can share one address range.
std::uint64_t CDWARF::OverlayIdOfSource(std::uint64_t index) {
    const Guard guard(mutex_);
    const CDWARFEntry* scope =
        entries_.At(AddressRecordOfPosition(AddressMapPositionOfSource(index)).scope);
    return scope == nullptr ? kSourceNoId : OffsetSteps().OverlayOf(scope->offset);
}

std::uint64_t CDWARF::OverlayAtAddress(std::uint64_t address) {
    if (objfile_ == nullptr)
        return kSourceNoOverlay;
    const handles::OverlayAreaHandle area =
        objfile_->OverlayArea(TargetAddress(address, TargetAddress::kind_64));
    if (area == handles::NullOverlayAreaHandle() || area == handles::AnyOverlayAreaHandle())
        return kSourceNoOverlay;
    return objfile_->GetOverlay(area).Index();
}

// Only a record without a scope qualifies, and its start must lie in an overlay area, whose end is
// exclusive.
bool CDWARF::IsOverlaidRecord(const AddressFileLineScopeRecord& record) {
    if (record.scope != kNoEntry || objfile_ == nullptr)
        return false;
    std::vector<handles::OverlayAreaHandle> areas;
    objfile_->OverlayAreas(areas);
    return std::any_of(areas.begin(), areas.end(), [&](const handles::OverlayAreaHandle& area) {
        return record.start >= objfile_->StartAddrImpl(area) &&
               record.start < objfile_->EndAddrImpl(area);
    });
}

bool CDWARF::IsOverlayIdActive(std::uint64_t overlay) {
    // Code outside overlays is always active. An unknown id counts as active too, so callers must
    // reject bad handles beforehand.
    if (overlay == kSourceNoOverlay || overlay == kSourceNoId)
        return true;
    if (objfile_ == nullptr || !LoadOption1())
        return false;
    // An overlay is active while its area has it selected.
    std::vector<handles::OverlayAreaHandle> areas;
    objfile_->OverlayAreas(areas);
    return std::any_of(areas.begin(), areas.end(), [&](const handles::OverlayAreaHandle& area) {
        return objfile_->GetOverlay(area).Index() == overlay;
    });
}

// Looks only at the two neighbours, which suffices because the index is sorted and equal file/line
// pairs are adjacent.
bool CDWARF::IsOneOfMany(std::uint64_t index) {
    const Guard guard(mutex_);
    const std::size_t n = file_line_index_.size();
    if (index >= n)
        return false;
    const auto i = static_cast<std::size_t>(index);
    const FileLineIndexRecord& r = file_line_index_[i];
    const auto same = [&](std::size_t j) {
        return file_line_index_[j].file == r.file && file_line_index_[j].line == r.line;
    };
    return (i > 0 && same(i - 1)) || (i + 1 < n && same(i + 1));
}

// --- The symbol-table operations on sources.

int CDWARF::HasLines(int) {
    // Returns the state itself, not a yes or no; 2 means the addresses are scoped. The argument is
    // ignored.
    return line_state_;
}

CDWARF::FileH CDWARF::FileIndex(const SrcH& source) {
    const Guard guard(mutex_);
    if (source.Index() >= file_line_index_.size() || file_table_ == nullptr)
        return handles::NullFileHandle();
    const std::uint32_t file = file_line_index_[static_cast<std::size_t>(source.Index())].file;
    // Tested before the conversion to int, as kNoEntry is not a file number.
    if (file == kNoEntry)
        return handles::NullFileHandle();
    const int number = static_cast<int>(file);
    return file_table_->IsSetUp() ? file_table_->HandleAt(number)
                                  : file_table_->InternalHandleAt(number);
}

const char* CDWARF::FileName(const SrcH& source) {
    const Guard guard(mutex_);
    if (IsABadHandle(source) || file_table_ == nullptr)
        return "";
    // FileIndex can still give the null handle for a good source whose record names no file; a
    // null name then becomes empty text.
    const char* name = (*file_table_)[FileIndex(source)];
    return name == nullptr ? "" : name;
}

int CDWARF::LineNo(const SrcH& source) {
    const Guard guard(mutex_);
    if (IsABadHandle(source))
        return 0;
    return static_cast<int>(file_line_index_[static_cast<std::size_t>(source.Index())].line);
}

std::uint64_t CDWARF::LineStartAddrImpl(const SrcH& source) {
    const Guard guard(mutex_);
    return IsABadHandle(source) ? 0 : StartAddressOfSource(source.Index());
}

std::uint64_t CDWARF::LineEndAddrImpl(const SrcH& source) {
    const Guard guard(mutex_);
    // A bad handle ends at all ones and starts at 0, whereas a good source without a scope ends at
    // 0.
    return IsABadHandle(source) ? ~std::uint64_t(0) : EndAddressOfSource(source.Index());
}

// An unknown scope gives the null handle, code outside overlays the "any" handle, and a real
// overlay a handle made through the owning multiplexer.
CDWARF::OvlH CDWARF::Overlay(const SrcH& source) {
    const Guard guard(mutex_);
    if (IsABadHandle(source))
        return handles::NullOverlayHandle();
    const std::uint64_t overlay = OverlayIdOfSource(source.Index());
    if (overlay == kSourceNoId)
        return handles::NullOverlayHandle();
    if (overlay == kSourceNoOverlay)
        return handles::AnyOverlayHandle();
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    return mux == nullptr ? handles::NullOverlayHandle() : makeHandle<OvlH>(*mux, overlay);
}

bool CDWARF::IsInActiveOverlay(const SrcH& source) {
    const Guard guard(mutex_);
    // The handle check must come first: a bad index would resolve to kSourceNoId, which
    // IsOverlayIdActive accepts.
    return !IsABadHandle(source) && IsOverlayIdActive(OverlayIdOfSource(source.Index()));
}

bool CDWARF::IsOneOfMany(const SrcH& source) {
    const Guard guard(mutex_);
    return !IsABadHandle(source) && IsOneOfMany(source.Index());
}

// --- The lines of a function or block scope.

namespace {

// Whether a scope has lines: a good function or block scope once the source addresses are
// scoped.
bool ScopeHasLines(CDWARF& reader, const CDWARF::ScopeH& scope) {
    if (reader.LineState() != 2 || reader.IsABadHandle(scope))
        return false;
    const CHiSymbolTableTypes::ScopeKind kind = reader.Kind(scope);
    return kind == CHiSymbolTableTypes::sc_func || kind == CHiSymbolTableTypes::sc_block;
}

} // namespace

int CDWARF::StartLine(const ScopeH& scope) {
    const Guard guard(mutex_);
    if (!ScopeHasLines(*this, scope))
        return 0;
    // Kind 2 is the exact search, so a record must cover the scope's first address.
    const SrcH source = SourceInfoImpl(StartAddrImpl(scope), 2, 0);
    return IsABadHandle(source) ? 0 : LineNo(source);
}

int CDWARF::EndLine(const ScopeH& scope) {
    const Guard guard(mutex_);
    if (!ScopeHasLines(*this, scope))
        return 0;
    const std::uint64_t end = EndAddrImpl(scope);
    // Without this test, end - 1 would wrap to the highest address.
    if (end == 0)
        return 0;
    // The scope's end is exclusive, so the search starts one byte lower and is limited by the
    // scope's start. For a block [0x1010, 0x1020) it looks up 0x101f and finds the record at
    // 0x1018. That line can be smaller than the start line, as code order need not follow line
    // order.
    const SrcH source = SourceInfoImpl(end - 1, 1, StartAddrImpl(scope));
    return IsABadHandle(source) ? 0 : LineNo(source);
}

// --- The forms that name a file.

CDWARF::SrcH CDWARF::SourceInfo(const char* file_name, int line, int kind, bool check_overlay) {
    const Guard guard(mutex_);
    if (file_table_ == nullptr)
        return handles::NullHiSourceHandle();
    // An unknown name is not checked here; the overload taking a file handle deals with whatever
    // Index returns.
    return SourceInfo(file_table_->Index(file_name), line, kind, check_overlay);
}

const char* CDWARF::CompileDirectory(const char* file_name) {
    const Guard guard(mutex_);
    if (file_table_ == nullptr)
        return "";
    return CompileDirectory(file_table_->Index(file_name));
}

int CDWARF::IncludeDirectories(const char* file_name, std::vector<const char*>& out) {
    const Guard guard(mutex_);
    // Without a file table, out is left untouched.
    if (file_table_ == nullptr)
        return 0;
    return IncludeDirectories(file_table_->Index(file_name), out);
}

} // namespace symbols
