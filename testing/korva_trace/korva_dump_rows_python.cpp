/*
 * Holds a Python script as one raw string, which only defines names and functions and prints
 * nothing until a caller adds code that uses them.
 */
#include "testing/korva_trace/korva_dump_rows_python.h"

namespace korva_trace_stand_in {

// A control word below 0x8000 opens a tag record, with one 16-bit value for each set bit among its
// low eight. Otherwise the top four bits are the kind, and the fields follow in the order pc, tag,
// low, high, so the reads must keep that order. Word 0xB003 is kind 11 with pc, tag and low: 14
// bytes in all. A record cut short or a kind without a name, such as 9, raises an exception.
const char* const kDumpRowsPython = R"(
import struct, sys
units = ["ICRs", "DO  ", "D1  ", "A0  ", "A1  ", "PC  ", "PORT", "TRIG"]
names = {0: "TTAG", 8: "TCTL", 10: "TMRK", 11: "TMOV", 13: "TREC", 14: "TREL", 15: "TALL"}
heading = "|    |T|CTRL|UnSp|Rg|   PC   |  Tag   |DATA LOW|DATAHIGH|Time| P0 | P1 | Is |Is 0|Is 1|Is 2|Is 3|"
def rows(data):
    at = 0
    def take(fmt):
        nonlocal at
        (v,) = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return v
    blank = lambda n: " " * n
    out = []
    while at < len(data):
        w = take("<H")
        kind = 0 if w < 0x8000 else w >> 12
        cols = [names[kind]]
        if kind == 0:
            tags = [take("<H") if w & (1 << i) else 0 for i in range(8)]
            cols += ["0", "%04x" % w, blank(4), blank(2), blank(8), blank(8), blank(8), blank(8)]
            cols += ["%04x" % t for t in tags]
        else:
            pc = take("<I") if w & 2 else None
            tag = take("<I") if w & 1 else None
            low = take("<I") if kind != 15 else None
            high = take("<I") if kind == 14 else None
            unit = kind in (11, 13, 14)
            cols += ["%x" % ((w >> 2) & 3), "%04x" % w, units[(w >> 9) & 7] if unit else blank(4)]
            cols += ["%02x" % ((w >> 4) & 31) if unit or kind == 8 else blank(2)]
            cols += ["%08x" % v if v is not None else blank(8) for v in (pc, tag, low, high)]
            cols += [blank(4)] * 8
        out.append("|" + "|".join(cols) + "|")
    return out
border = "+----+-+----+----+--+--------+--------+--------+--------+----+----+----+----+----+----+----+----+"
def dump(data, header):
    import time
    lines = ["# Korva Real Time data : " + time.strftime("%A, %B %d, %Y"), header, border, heading, border]
    return "".join(line + "\n" for line in lines + rows(data))
)";

} // namespace korva_trace_stand_in
