#pragma once

// How a program-file context's generic handles carry the handles of its tables: the entries of
// every context share one owner, and the handle's context tells them apart.

#include "objfile/handles.h"
#include "objfile/symbol_handles.h"

#include <memory>

namespace program_file_entries {

const std::shared_ptr<const void>& Owner();

// The entry of a table's handle; the table's null handle gives the empty entry.
template <class H>
SymbolTableHandle EntryOf(const H& handle) {
    if (handle == H()) {
        return SymbolTableHandle();
    }
    return SymbolTableHandle{Owner(), handle.Index(), handle.Owner()};
}

// The table's handle of an entry; the empty entry gives the null handle.
template <class H>
H HandleOf(const SymbolTableHandle& entry) {
    return entry == SymbolTableHandle() ? H() : H(entry.file, entry.index);
}

} // namespace program_file_entries
