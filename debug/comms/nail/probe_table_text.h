#pragma once

// The text a probe scan logs for the table a probe reports: the table as a target description,
// in the syntax that scripts read back.

#include "bsp/legacy_board_table.h"
#include "debug/comms/target_description.h"

#include <string>

// The table's board, SoCs and cores as a target description.
tdd::Board TargetDescriptionOfTable(const bsp::LegacyBoardTable& table);
// The printed target description of the table.
std::string ProbeTableText(const bsp::LegacyBoardTable& table);
