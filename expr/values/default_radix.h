#pragma once

// The display radix of each base kind when neither the caller nor the type's table chooses one:
// one process-wide table, filled once and read afterwards.

// 16 for a kind without an entry.
int DefaultRadixOfKind(int kind);
// Ignored for a kind without an entry.
void SetDefaultRadixOfKind(int kind, int radix);
