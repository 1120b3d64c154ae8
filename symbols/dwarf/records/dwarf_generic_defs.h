#pragma once

// What a DWARF reader knows of the program it reads beside the debugging information: the kind
// of tools that produced a unit, and the processor family of the object file.

namespace symbols {

namespace DWARFGenericDefs {

// The producer of a unit, from its DW_AT_producer text.
enum e_PRODUCER_values : int {
    e_PRODUCER_GREENHILLS = 0,
    e_PRODUCER_GNU = 1,
    e_PRODUCER_PARVANE = 2,
    e_PRODUCER_ARM = 3,
    e_PRODUCER_UNKNOWN = 4,
};

} // namespace DWARFGenericDefs

// The processor family of an object file, as CELFObj::ProcessorFamily answers it.
enum PROCFAMILY : int {
    PROCFAMILY_NONE = 0,
    PROCFAMILY_ARM = 2,
    PROCFAMILY_KORVA = 3,
    PROCFAMILY_QUV = 4,
    PROCFAMILY_MIPS = 5,
    PROCFAMILY_I386 = 6,
    PROCFAMILY_LINKED_IMAGE = 8,
};

} // namespace symbols
