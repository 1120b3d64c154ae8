#include "korvasim/korva_register_reader.h"

#include <exception>

namespace korvadisasm {

bool RegisterReader::Read(std::uint32_t index, std::uint32_t* value) const {
    if (!one_)
        return false;
    try {
        const integer_variant v = one_(index);
        if (!v.valid())
            return false;
        *value = static_cast<std::uint32_t>(v.to_uint64());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::uint32_t RegisterReader::ReadBlock(std::uint32_t first, std::uint32_t count,
                                        std::uint32_t* values) const {
    if (count > 32)
        count = 32;
    if (block_) {
        // Through a scratch run, so that a register the block form did not read keeps its
        // value whatever the form wrote there.
        std::uint32_t scratch[32];
        bool given = true;
        std::uint32_t read = 0;
        try {
            read = block_(first, count, scratch);
        } catch (const std::exception&) {
            // Register by register below: a register the thread gives stays readable.
            given = false;
        }
        if (given) {
            read &= count == 32 ? ~0u : (1u << count) - 1;
            for (std::uint32_t n = 0; n < count; ++n) {
                if ((read >> n) & 1)
                    values[n] = scratch[n];
            }
            return read;
        }
    }
    std::uint32_t read = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        if (Read(first + n, &values[n]))
            read |= 1u << n;
    }
    return read;
}

} // namespace korvadisasm
