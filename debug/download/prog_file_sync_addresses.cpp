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
    TargetAddress end = page;
    end += kPageSize;
    markLineStarts(bitmap, page, end, alignment);
    markSymbols(bitmap, page, end, alignment);
    return true;
}

void CProgFileSyncAddresses::markLineStarts(Bitmap& bitmap, const TargetAddress& page,
                                            const TargetAddress& end, std::uint32_t alignment) {
    // Every round moves q forward within the page, so the walk ends after at most a page of
    // rounds whatever the line table answers.
    TargetAddress q = page;
    for (;;) {
        const SourceLineRange range =
            context_->SourceRangeAtAddress(q, ProgramFileContext::kLineRangeKind);
        if (handles::IsSpecialFileHandle(range.file) || range.line == 0 || !(q < end))
            return;
        const std::int64_t offset = static_cast<std::int64_t>(range.start.value - page.value);
        // A range that began before the page ends the walk.
        if (offset < 0 || offset >= static_cast<std::int64_t>(kPageSize))
            return;
        if (alignment != 0) {
            const std::uint64_t misalign = range.start.value % alignment;
            if (misalign <= static_cast<std::uint64_t>(offset))
                Set(bitmap, static_cast<std::uint64_t>(offset) - misalign);
        }
        if (q < range.end) {
            q = range.end;
        } else {
            q += 1;
        }
    }
}

void CProgFileSyncAddresses::markSymbols(Bitmap& bitmap, const TargetAddress& page,
                                         const TargetAddress& end, std::uint32_t alignment) {
    std::uint64_t n = end.value - page.value;
    if (page.kind == TargetAddress::kind_32)
        n &= 0xFFFFFFFFu;
    if (n > kPageSize || n == 0)
        n = kPageSize;
    if (alignment == 0)
        return;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (IsSet(bitmap, i))
            continue;
        TargetAddress at = page;
        at += i;
        std::string text;
        context_->AddressToSymbol(at, ProgramFileContext::kSymbolStartOptions, 0, text);
        if (text.empty())
            continue;
        const std::uint32_t misalign = static_cast<std::uint32_t>(at.value) & (alignment - 1);
        if (misalign < alignment && misalign <= i)
            Set(bitmap, i - misalign);
    }
}
