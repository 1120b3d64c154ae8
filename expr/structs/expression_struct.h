#pragma once

// A structure of the target described by name (its C type name and the members wanted), read and
// written member by member through C expressions over its address, so that its caller needs no
// knowledge of its layout.

#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGenericThread;

struct ExpressionStruct {
    // A block longer than this is not read ahead of the members (a size from damaged debug
    // information must not make one huge read); the members are read one by one all the same.
    static constexpr std::uint64_t kMaxBlockRead = 0x10000;

    // A member that could not be read or written, and why.
    struct MemberFailure {
        std::string member;
        std::string reason;
    };

    // A C type name as a cast takes it.
    std::string typeName;
    // The byte range the members cover, from the start of the structure.
    std::uint64_t blockStart = 0;
    std::uint64_t blockLength = 0;
    // Each member's value after a read, and the value a write stores.
    std::map<std::string, variant> members;

    // The block from the lowest member offset to the highest member end (a member of size 0
    // counting 8 bytes, one reaching past the structure not at all): the whole structure when no
    // member gives a range; empty when the type's size does not evaluate; unchanged when the
    // thread cannot be connected.
    void ComputeBlock(CGenericThread& thread);
    // Reads the block (when not empty and not above the bound) and then every member. A member
    // that does not evaluate keeps its previous value and is reported.
    std::vector<MemberFailure> Read(CGenericThread& thread, const TargetAddress& address);
    // Writes every member's value into target memory, by the member's type (an integer, a
    // pointer or a floating value of at most 8 bytes). Every member is tried; those that cannot
    // be written (no address, as a bit field; no such member; a type of another kind; a failed
    // write) are reported.
    std::vector<MemberFailure> Write(CGenericThread& thread, const TargetAddress& address);
};
