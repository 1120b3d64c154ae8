// The qualified text of a symbol found at an address. This form keeps the plain name: the
// scope-qualified forms come with the name lookups.

#include "debug/threads/program_file_context.h"

void ProgramFileContext::ComposeSymbolText(std::string& text, const CGenericSymHandle& /*symbol*/,
                                           const TargetAddress& address, std::uint32_t /*flags*/,
                                           TargetAddress& lookedUp, bool& found) {
    if (text.empty()) {
        return;
    }
    lookedUp = address;
    found = false;
}
