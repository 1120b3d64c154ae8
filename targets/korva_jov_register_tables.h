#pragma once

// The static Korva and Jov register tables that the naming scheme searches, and the Korva
// constant sets. The data lives in the register description tables library.

#include "targets/korva_constants.h"
#include "targets/register_name_entry.h"

namespace targets {

// Korva register names to Korva register indexes (0 to 327): 355 entries.
register_name_table korva_register_names();
// Jov register names to Jov register indexes (0 to 2433): 2430 entries.
register_name_table jov_register_names();

// The four Korva constant sets; callers reach them through select_korva_constants.
extern const korva_constants korvaip_constants;
extern const korva_constants belvar_constants;
extern const korva_constants fasker_constants;
extern const korva_constants pyrn2_constants;

} // namespace targets
