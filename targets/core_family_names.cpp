#include "targets/core_family_names.h"

namespace targets {
namespace {

struct family_name {
    std::uint32_t code;
    const char* name;
};

const family_name family_names[] = {
    {0, "korva_legacy"},
    {1, "korva_wob"},
    {2, "korva_pyrn"},
    {3, "jov"},
    {4, "korva_zov"},
    {5, "korva_zib"},
    {6, "mips_legacy"},
    {32, "mips"},
    {37, "mips64r6"},
    {48, "mips_cm"},
    {64, "hethra"},
    {99, "ignore"},
    {255, "custom_register_block"},
};

} // namespace

const char* core_family_name(std::uint32_t code) noexcept {
    for (const family_name& entry : family_names) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return nullptr;
}

} // namespace targets
