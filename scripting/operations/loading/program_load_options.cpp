#include "scripting/operations/loading/program_load_options.h"

namespace Scripting {

std::uint32_t ProgramLoadFlags(std::uint32_t options) {
    const auto has = [options](std::uint32_t bit) { return (options & bit) != 0; };
    // Without any of the options that say what to load, the image and the symbols are loaded.
    std::uint32_t flags = (options & 0x17u) == 0 ? 0x2003u : 0u;
    if (has(0x1)) {
        flags |= load_flag_image;
    }
    if (has(0x2)) {
        flags |= load_flag_symbols;
    }
    if (has(0x8)) {
        flags |= 0x10u;
    }
    if (has(0x4)) {
        // Alone of its kind: whatever the options above chose is dropped.
        flags = 0x8u;
    }
    if (has(0x10)) {
        flags |= 0x2000u;
    }
    if (has(0x40)) {
        flags |= 0x80u;
    }
    if (has(0x80)) {
        flags |= 0x100u;
    }
    if (has(0x200)) {
        flags |= 0x4000u;
    }
    if (has(0x400)) {
        flags = (flags & ~0x2000u) | 0x8000u;
    }
    return flags;
}

} // namespace Scripting
