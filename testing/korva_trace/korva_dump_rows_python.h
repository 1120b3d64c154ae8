#pragma once

// A decoder and dump-row printer of raw Korva trace written in Python, apart from the C++
// decoder, for tests to compare dumps with: the script defines `heading`, the dump's column
// heading, and `rows(data)`, the row of every record in the bytes, each opened and closed by
// "|", and `dump(data, header)`, the whole text dump of the bytes dated today, the header text
// (its lines each ended by a line end) before the table. A test appends what it prints.

namespace korva_trace_stand_in {

extern const char* const kDumpRowsPython;

} // namespace korva_trace_stand_in
