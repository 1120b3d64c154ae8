#pragma once

// The addresses at which a thread's memory map shows the same memory as one address: a lookup
// that finds nothing at an address tries again at each of them. The address itself comes first;
// the thread's map is asked only when a caller wants more than it.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <vector>

class CGenericThread;
class ProgramFileContext;

class AddressAliasIterator {
public:
    // Without a thread an address has no other alias.
    explicit AddressAliasIterator(CGenericThread* thread) : thread_(thread) {}
    // The iterator of the context's owning thread.
    explicit AddressAliasIterator(const ProgramFileContext& context);

    // Starts over at the address; the list of the last address is forgotten, its storage kept.
    void Reset(const TargetAddress& address);
    // The next address that shows the memory of the reset one: that address first, then the
    // other views the thread's memory map of type 0 knows; false past the last.
    bool Next(TargetAddress& out);

private:
    CGenericThread* thread_;
    TargetAddress address_;
    // The map's views of the address, the address first; filled on the first call past it.
    std::vector<TargetAddress> aliases_;
    std::uint32_t position_ = 0;
};
