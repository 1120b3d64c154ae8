/*
 * Maps a processor type to its register-set code through its family; unlisted families give 0.
 */
#include "debug/targets/register_symbol_table.h"

#include "library/processor_type_codes.h"

std::uint32_t RegisterSetOf(std::uint32_t processorType) {
    switch (ProcessorFamilyOf(processorType)) {
    case 3:
        return 3;
    case 4:
        return 12;
    case 5:
        return 4;
    default:
        return 0;
    }
}
