#include "debug/download/prog_file_sync_addresses.h"

#include "debug/threads/program_file_context.h"

#include <string>

namespace {

bool IsSet(const SyncAddressImpl::Bitmap& bitmap, std::uint64_t bit) {
    return ((bitmap[bit / 32] >> (bit % 32)) & 1u) != 0;
}

void Set(SyncAddressImpl::Bitmap& bitmap, std::uint64_t bit) {
    bitmap[bit / 32] |= 1u << (bit % 32);
}

} // namespace

CProgFileSyncAddresses::~CProgFileSyncAddresses() = default;

bool CProgFileSyncAddresses::FillPage(Bitmap& bitmap, const TargetAddress& page,
                                      std::uint32_t alignment) {
    if (alignment == 0)
        return true;
    markLineStarts(bitmap, page, alignment);
    markSymbols(bitmap, page, alignment);
    return true;
}

void CProgFileSyncAddresses::markLineStarts(Bitmap& bitmap, const TargetAddress& page,
                                            std::uint32_t alignment) {
    // Every round moves q forward within the page, so the walk ends after at most a page of
    // rounds whatever the line table answers. The walk measures q from the page start: the end
    // of the top page of the address space wraps to 0, and q wraps with it.
    TargetAddress q = page;
    for (;;) {
        if (q.value - page.value >= kPageSize)
            return;
        struct {
            TargetAddress start;
            TargetAddress end;
        } range;
        const ProgramFileContext::SourceRecord line = context_->SourceRangeAtAddress(
            q, range.start, range.end, ProgramFileContext::kLineRangeKind);
        if (handles::IsSpecialFileHandle(line.file) || line.line == 0)
            return;
        const std::int64_t offset = static_cast<std::int64_t>(range.start.value - page.value);
        // A range that began before the page ends the walk.
        if (offset < 0 || offset >= static_cast<std::int64_t>(kPageSize))
            return;
        const std::uint64_t misalign = range.start.value % alignment;
        if (misalign <= static_cast<std::uint64_t>(offset))
            Set(bitmap, static_cast<std::uint64_t>(offset) - misalign);
        if (q < range.end) {
            q = range.end;
        } else {
            q += 1;
        }
    }
}

void CProgFileSyncAddresses::markSymbols(Bitmap& bitmap, const TargetAddress& page,
                                         std::uint32_t alignment) {
    for (std::uint32_t i = 0; i < kPageSize; ++i) {
        // A byte already marked needs no symbol.
        if (IsSet(bitmap, i))
            continue;
        TargetAddress at = page;
        at += i;
        TargetAddress lookedUp;
        if (context_->AddressToSymbol(at, lookedUp, ProgramFileContext::kSymbolStartOptions, 0)
                .empty())
            continue;
        const std::uint32_t misalign = static_cast<std::uint32_t>(at.value) & (alignment - 1);
        if (misalign <= i)
            Set(bitmap, i - misalign);
    }
}
