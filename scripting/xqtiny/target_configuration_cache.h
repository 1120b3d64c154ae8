#pragma once

// The configuration cache of an XQtiny: one description per target, built from the probe's
// board table or read from the core, and the limits that keep a board table's counts from
// driving the cache.

#include "bsp/legacy_board_table.h"

#include <cstdint>

namespace Scripting {

// The most VPEs of one MIPS core that the cache describes thread by thread.
constexpr std::uint32_t max_vpes_per_core = 16;
// A Korva board record names the types of at most this many threads.
constexpr std::uint32_t max_korva_threads = 4;

// The core kind that a board table gives a place it found no usable core at.
constexpr std::uint32_t placeholder_core_kind = 99;

// Whether some SoC of the table holds a core other than a placeholder.
bool HasUsableCore(const bsp::LegacyBoardTable& table);

} // namespace Scripting
