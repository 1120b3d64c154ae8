#pragma once

// The sync addresses of a thread's program file: a page is marked at the start of every source
// line and of every symbol in it, each moved down to the instruction alignment.

#include "debug/targets/sync_addresses.h"

#include <cstdint>

class ProgramFileContext;

class CProgFileSyncAddresses : public SyncAddressImpl {
public:
    explicit CProgFileSyncAddresses(ProgramFileContext& context) : context_(&context) {}
    ~CProgFileSyncAddresses() override;

    // The bitmap arrives cleared. An alignment of 0 marks nothing. Always true.
    bool FillPage(Bitmap& bitmap, const TargetAddress& page, std::uint32_t alignment) override;

private:
    // Both take a non-zero alignment.
    void markLineStarts(Bitmap& bitmap, const TargetAddress& page, std::uint32_t alignment);
    void markSymbols(Bitmap& bitmap, const TargetAddress& page, std::uint32_t alignment);

    ProgramFileContext* context_;
};
