/*
 * Pairs the allocation of a context with its teardown by binding the destroy function into the
 * shared pointer.
 */
#include "korvasim/library_context.h"

#include <cstdlib>
#include <stdexcept>

namespace {

constexpr const char* kContextAllocationFailed = "Failed to allocate context for disassembler";

} // namespace

LibraryContextPtr CreateLibraryContext() {
    auto* pKorva =
        static_cast<KORVAMARLSTONECONTEXT*>(std::calloc(1, sizeof(KORVAMARLSTONECONTEXT)));
    if (!pKorva) {
        throw std::runtime_error(kContextAllocationFailed);
    }
    // The shared pointer destroys the context itself when it cannot be made.
    return LibraryContextPtr(pKorva, &DestroyLibraryContext);
}

void DestroyLibraryContext(KORVAMARLSTONECONTEXT* pKorva) {
    if (!pKorva) {
        return;
    }
    // The encoder member lies inside the context, so it is released before that memory is freed.
    PyrnEncRelease(&pKorva->encoder);
    std::free(pKorva);
}
