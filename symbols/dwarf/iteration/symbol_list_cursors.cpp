// The steps of the symbol lists: the symbol at a list's position and the list moved past it,
// and the number of symbols a list still yields, for each kind of list.

#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/scopes/member_list_cursor.h"

namespace symbols {

namespace {

bool MemberListIndexUsable(CDWARF& reader, std::uint64_t index) {
    return index != ~std::uint64_t(0) && CDWARF::EntryNumberOf(index) < reader.Entries().size() &&
           (index >> 3 & 0x1f) != 0;
}

} // namespace

CDWARF::SymH CDWARF::NextSymHandle(ListH& list) {
    const Guard guard(mutex_);
    const std::uint64_t old = list.Index();
    if (!MemberListIndexUsable(*this, old))
        return handles::NullHiSymHandle();
    std::uint64_t advanced = ~std::uint64_t(0);
    std::uint64_t yielded = ~std::uint64_t(0);
    if ((old & 7) <= 1) {
        MemberListCursor cursor(*this);
        cursor.StartFromListIndex(old);
        cursor.NextRecorded();
        yielded = cursor.last_resolved;
        advanced = cursor.index == old ? ~std::uint64_t(0) : cursor.index;
    } else if ((old & 7) <= 4) {
        // The lists of file scopes, scopes and the global scope.
        std::uint64_t cursor = old;
        yielded = StepScopeList(cursor);
        advanced = cursor == old ? ~std::uint64_t(0) : cursor;
    }
    const std::uint32_t owner = list.Owner();
    list = advanced == ~std::uint64_t(0) || owner == 0 ? handles::NullHiSymListHandle()
                                                       : ListH(owner, advanced);
    return yielded == ~std::uint64_t(0) || owner == 0 ? handles::NullHiSymHandle()
                                                      : SymH(owner, yielded);
}

int CDWARF::Count(const ListH& list) {
    const Guard guard(mutex_);
    const std::uint64_t index = list.Index();
    if (!MemberListIndexUsable(*this, index) || (index & 7) > 1)
        return 0;
    MemberListCursor cursor(*this);
    cursor.StartFromListIndex(index);
    return static_cast<int>(cursor.Remaining());
}

} // namespace symbols
