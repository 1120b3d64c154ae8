#pragma once

// The label questions that the multiplexed tables share: at one address, the member that holds
// it first and, when it has nothing, the nearest members above or below; over a range, the
// answers of all members ordered and given the multiplexer's addresses.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/numbers/target_address.h"
#include "objfile/obj_file_mux.h"

namespace symbols {

// `ask` (member, address, kind) asks the member's table in that member's addresses and answers
// false when the member has no table; `size` gives how many labels the output holds. Kind 2
// asks the member that holds the address and, when it has none there, every other member at
// that address; kind 3 goes on to the members above it and kind 1 to those below, nearest
// first, each from its own first or last address unless it has a start address of its own.
template <class Ask, class Size>
void AskMembersForLabels(CObjFileMux& mux, std::uint64_t address, int kind, Ask ask, Size size) {
    const std::size_t before = size();
    CObjFile* holder = mux.FileContaining(address);
    if (holder != nullptr)
        if (ask(holder, address - mux.BaseAddressOf(holder), kind) && size() != before)
            return;
    if (kind == 2) {
        // A label may lie outside every section of its member (_gp, _end past .bss): each other
        // member is asked for one exactly there, in its own addresses.
        for (CObjFile* file = mux.FirstFile(); file != nullptr && file != mux.EndFile();
             file = mux.NextFile(file)) {
            const std::uint64_t base = mux.BaseAddressOf(file);
            if (file != holder && base <= address)
                ask(file, address - base, kind);
        }
        return;
    }
    std::vector<CObjFile*> files;
    if (kind == 3)
        files = mux.FilesAbove(address);
    else if (kind == 1)
        files = mux.FilesBelow(address);
    for (CObjFile* file : files) {
        if (file->StartAddressImpl() != 0)
            ask(file, address, kind);
        else if (kind == 3)
            ask(file, 0, 3);
        else
            ask(file, file->EndAddressImpl(), 1);
    }
}

// Orders every entry (address, then symbol) and writes its address as the multiplexer's.
template <class Entries>
void PlaceLabelEntries(CObjFileMux& mux, Entries& out) {
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
        if (x.first < y.first)
            return true;
        if (y.first < x.first)
            return false;
        return x.second < y.second;
    });
    const auto kind = static_cast<std::uint32_t>(mux.address_kind());
    for (auto& entry : out)
        entry.first = TargetAddress(mux.ExtendAddress(entry.first.value), kind);
}

} // namespace symbols
