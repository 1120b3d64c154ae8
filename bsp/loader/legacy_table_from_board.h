#pragma once

// The legacy binary board table of a board description: the settings of the board, its SoCs
// and their cores become the fields of the table's records, by name.

#include "bsp/legacy_board_table.h"
#include "bsp/model/elements.h"
#include "foundation/log/logger.h"

#include <cstdint>
#include <string>

namespace bsp {

// Converts a loaded board. Settings that name no field of their record, or an index beyond the
// field, are logged on report and skipped. Throws LoadError for a malformed setting name or
// value, a core with a probe configuration link or without core_zel_id, and
// BoardContainsNoConfigurationError when no core has a non-zero core_zel_id.
LegacyBoardTable LegacyTableFromBoard(const Board& board, zel::logger& report);

// Stores value in the field of that name (index for array fields). An unknown name throws
// std::runtime_error, an index outside the field (negative ones included) std::range_error.
void SetTableField(xq::board_table& record, const std::string& field, std::uint32_t value,
                   int index);
void SetTableField(xq::soc_table& record, const std::string& field, std::uint32_t value, int index);
void SetTableField(xq::core_table& record, const std::string& field, std::uint32_t value,
                   int index);
void SetTableField(xq::korva_core_table& record, const std::string& field, std::uint32_t value,
                   int index);
void SetTableField(xq::mips_core_table& record, const std::string& field, std::uint32_t value,
                   int index);

} // namespace bsp
