/*
 * Holds constant data for naming a MIPS core from its company and processor numbers: rows for
 * particular cores, and for each listed company a name and a text pattern with $ placeholders.
 * Companies 1, 3 and 0xE1 have core rows; for the others the pattern is the only naming data here.
 * Where two core rows share both numbers, the one with the extra condition stands first, and a
 * search from the top that stops at the first match depends on that order. Each table has a count
 * beside it for code that walks it.
 */
#include "targets/mips_core_table.h"

namespace targets {
namespace mips {

// Used in the core_table row for processor id 0xA9, whose list of eight numbers starts 2, 1, 2, 1
// where the neutrally named rows have zeros.
const char core_name_pendrel[] = "Pendrel";
const char core_name_pendrax[] = "Pendrax";

// Company 1 rows carry neutral names: the processor id they answer to, and the unit a row
// requires when one processor id has two rows. Cache register codes of 0 are filled in from the
// live target.
const core_table_row core_table[] = {
    {1, 0x80, 255, "MIPS core 0x80", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x81, 255, "MIPS core 0x81", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x83, 255, "MIPS core 0x83", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x84, 255, "MIPS core 0x84", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x86, 255, "MIPS core 0x86", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x88, 255, "MIPS core 0x88 with FPU", 1, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x88, 255, "MIPS core 0x88", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x89, 255, "MIPS core 0x89", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x8A, 255, "MIPS core 0x8a", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x8B, 255, "MIPS core 0x8b", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x8C, 255, "MIPS core 0x8c", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x8E, 255, "MIPS core 0x8e", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x8F, 255, "MIPS core 0x8f", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x90, 255, "MIPS core 0x90", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x91, 255, "MIPS core 0x91 with MMU", 0, 1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x91, 255, "MIPS core 0x91", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x92, 255, "MIPS core 0x92", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x93, 255, "MIPS core 0x93", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x95, 255, "MIPS core 0x95", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x96, 255, "MIPS core 0x96 with FPU", 1, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x96, 255, "MIPS core 0x96", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x97, 255, "MIPS core 0x97", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x98, 255, "MIPS core 0x98", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x99, 255, "MIPS core 0x99", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x9A, 255, "MIPS core 0x9a", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x9B, 255, "MIPS core 0x9b", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x9D, 255, "MIPS core 0x9d", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x9E, 255, "MIPS core 0x9e", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0x9F, 255, "MIPS core 0x9f", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA0, 255, "MIPS core 0xa0", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA1, 255, "MIPS core 0xa1", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA2, 255, "MIPS core 0xa2", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA3, 255, "MIPS core 0xa3", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA4, 255, "MIPS core 0xa4", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA5, 255, "MIPS core 0xa5", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA6, 255, "MIPS core 0xa6", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA7, 255, "MIPS core 0xa7", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA8, 255, "MIPS core 0xa8", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xA9, 255, core_name_pendrel, 0, 0, 0, 0, {2, 1, 2, 1, 0, 0, 0, 0}},
    {1, 0xAA, 255, "MIPS core 0xaa", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xAB, 255, "MIPS core 0xab", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xAC, 255, "MIPS core 0xac", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xAE, 255, "MIPS core 0xae", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xAF, 255, "MIPS core 0xaf", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0xB0, 255, core_name_pendrax, 0, 0, 0, 0, {2, 1, 2, 1, 0, 0, 0, 0}},
    {1, 0xB2, 255, "MIPS core 0xb2", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 0, 255, "Au1000", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 1, 255, "Au1500", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 2, 255, "Au1100", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 3, 255, "Au1550", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 4, 1, "Au1200", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 4, 255, "Au1250", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 5, 255, "Au1210", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0xE1, 2, 255, "JZ4780", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
};

// The count follows the initialiser, 54 rows at present, so a new row needs no second edit. The
// division has to stand where the array's length is known, as sizeof does not compile on an array
// declared without a bound. The value is a constant expression, so it is set before any dynamic
// initialiser runs.
const std::size_t core_table_size = sizeof(core_table) / sizeof(core_table[0]);

// Company numbers rise but have gaps, so a number is not a row position: 0x0B is at position 10.
// The pattern for 0 spells out its company number, which tells it apart from 1, as the two share
// one name. The pattern for 3 also shows the revision, which matters for processor id 4, where
// revision 1 has a core row of its own.
const company_table_row company_table[] = {
    {0, "Zelphine", "MIPS(company=0x00, proc_id=$proc_id)"},
    {1, "Zelphine", "MIPS(proc_id=$proc_id)"},
    {2, "BroadCom", "$company(proc_id=$proc_id)"},
    {3, "AMD/Alchemy", "Au1xxx(proc_id=$proc_id, revision=$revision)"},
    {4, "SiByte", "$company(proc_id=$proc_id)"},
    {5, "SandCraft", "$company(proc_id=$proc_id)"},
    {6, "Philips", "$company(proc_id=$proc_id)"},
    {7, "Toshiba", "$company(proc_id=$proc_id)"},
    {8, "LSI", "$company(proc_id=$proc_id)"},
    {9, "Intrinsity", "$company(proc_id=$proc_id)"},
    {0x0B, "Lexra", "$company(proc_id=$proc_id)"},
    {0x0C, "Raza", "$company(proc_id=$proc_id)"},
    {0x0D, "Cavium", "$company(proc_id=$proc_id)"},
    {0x10, "Altera", "$company(proc_id=$proc_id)"},
    {0xE1, "Ingenic", "$company(proc_id=$proc_id)"},
};

const std::size_t company_table_size = sizeof(company_table) / sizeof(company_table[0]);

// Bare processor ids in rising order, with no company beside them. In core_table each of these has
// a single row, under company 1. An id alone is not unique in general, since 2 occurs under both 3
// and 0xE1, so these ids mean something only once the company is known.
const std::uint32_t listed_processor_ids[] = {0x95, 0x97, 0x99, 0x9A, 0xA0, 0xA1,
                                              0xA2, 0xA3, 0xA4, 0xA7, 0xA8, 0xAB};

const std::size_t listed_processor_id_count =
    sizeof(listed_processor_ids) / sizeof(listed_processor_ids[0]);

} // namespace mips
} // namespace targets
