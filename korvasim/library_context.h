#pragma once

// Library contexts: each disassembler and codec object of this library owns one through a shared
// pointer (several holders may share one); nothing else holds a context.

#include "korvasim/sim/korva_marlstone_context.h"

#include <memory>

using LibraryContextPtr = std::shared_ptr<KORVAMARLSTONECONTEXT>;

// A new zero-filled context, released by DestroyLibraryContext. Throws std::runtime_error
// "Failed to allocate context for disassembler" when there is no memory for one.
LibraryContextPtr CreateLibraryContext();

// Releases the context's encoder table, then the context; nothing for a null context.
void DestroyLibraryContext(KORVAMARLSTONECONTEXT* pKorva);
