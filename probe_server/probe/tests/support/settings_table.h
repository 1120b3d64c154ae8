/*
 * Holds the expected settings as plain data, with helpers that derive test inputs and expected
 * results from a row. Tests loop over setting_rows() and compare the code under test with each
 * row. For a write test, changed_value() picks what to write and read_back() says what should then
 * be read, while refusal_of() gives the error text for a value outside the accepted list. The
 * table is worth its duplication only while it is edited by hand and not generated from the code
 * it checks.
 */
#pragma once

// The probe and core settings as the host knows them, written out independently of the code:
// id, name, kind, type, default and the values it accepts (empty: any).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace session_test {

// Unscoped, so that the rows can say plain flag and number, and the tests session_test::flag.
enum setting_type { flag, number };

// The rows are filled by position, so reordering the members means reordering the values in the
// table as well.
struct setting_row {
    std::uint32_t id;
    const char* name;
    const char* kind;
    setting_type type;
    // For a flag this is 0 or 1, which lets it be compared with both booleans and numbers.
    std::uint32_t default_value;
    // Filled for some number settings; flags leave it empty, as they take zero or nonzero.
    std::vector<std::uint32_t> accepted;
};

// The vector is built on the first call and shared by later ones, so the returned reference stays
// valid while the tests run. Rows stand in id order from 0 to 79 without gaps, which makes the
// size 80; a test compares that with setting_count.
inline const std::vector<setting_row>& setting_rows() {
    static const std::vector<setting_row> rows = {
        {0, "allow fixedmap accesses", "mips", flag, 0, {}},
        {1, "allow intrusive debug", "korva", flag, 0, {}},
        {2, "allow kuseg accesses", "mips", flag, 0, {}},
        {3, "allow mapped accesses", "mips", flag, 1, {}},
        {4, "allow rw in wiggler mode", "korva", flag, 0, {}},
        {5, "apb timeout", "probe", number, 100, {}},
        {6, "assert dint", "probe", flag, 0, {}},
        {7, "assert nhardreset", "probe", flag, 1, {}},
        {8, "assert ntrst", "probe", flag, 1, {}},
        {9, "calibrate trace", "mips", number, 0xFFFFFFFF, {}},
        {10, "cjtag oac data 0", "probe", number, 140, {}},
        {11, "cjtag oac data 1", "probe", number, 0, {}},
        {12, "cjtag oac length", "probe", number, 12, {}},
        {13, "core reg interlock", "korva", flag, 0, {}},
        {14, "core reg negotiate", "korva", flag, 0, {}},
        {15, "dcl high precision mode", "korva", flag, 0, {}},
        {16, "debug route", "korva", number, 0, {0, 1, 2}},
        {17, "disable ints on hw single step", "mips", flag, 0, {}},
        {18, "disable mmu checking", "mips", flag, 0, {}},
        {19, "disable trace on halt", "mips", flag, 0, {}},
        {20, "enter debug timeout", "mips", number, 100, {}},
        {21, "fast mon cache mode", "ejtag", number, 0, {0, 3}},
        {22, "fast monitor address", "mips", number, 0x80000000, {}},
        {23, "fast reads", "ejtag", number, 2, {0, 1, 2}},
        {24, "fast writes", "ejtag", flag, 1, {}},
        {25, "force availability", "korva", flag, 1, {}},
        {26, "force debug through core", "korva", flag, 0, {}},
        {27, "force reload monitor", "dbu", flag, 0, {}},
        {28, "fpga fast read", "ejtag", flag, 1, {}},
        {29, "fpga fast write", "ejtag", flag, 1, {}},
        {30, "gcr core other", "mips", flag, 0, {}},
        {31, "halt after reset", "probe", flag, 0, {}},
        {32, "icache coherency mode", "mips", number, 0, {0, 1}},
        {33, "zel jtag v1.2", "korva", flag, 1, {}},
        {34, "intrusive trace", "mips", flag, 1, {}},
        {35, "jtag clock", "probe", number, 31250000, {}},
        {36, "jtag input edge", "probe", number, 1, {0, 1}},
        {37, "jtag logging", "probe", flag, 0, {}},
        {38, "jtag output edge", "probe", number, 1, {0, 1}},
        {39, "lazy freeze", "mips", number, 1, {0, 1, 2}},
        {40, "lock monitor in cache", "ejtag", flag, 1, {}},
        {41, "log address jumps", "ejtag", flag, 0, {}},
        {42, "log debug instructions", "ejtag", flag, 0, {}},
        {43, "log level", "probe", number, 0, {}},
        {44, "max fdc channels", "mips", number, 0, {}},
        {45, "mcm port locking", "korva", flag, 1, {}},
        {46, "mdbg diagnostics mode", "korva", flag, 0, {}},
        {47, "mdh valid retry step", "probe", number, 100, {}},
        {48, "vantle translations", "korva", flag, 1, {}},
        {49, "monitor command timeout", "dbu", number, 500, {}},
        {50, "monitor data compression", "dbu", flag, 0, {}},
        {51, "pc sample", "mips", flag, 1, {}},
        {52, "per thread channels", "korva", flag, 1, {}},
        {53, "polling", "probe", flag, 1, {}},
        {54, "polling in diagnostics mode", "korva", flag, 1, {}},
        {55, "post reset delay", "probe", number, 0, {}},
        {56, "pracc timeout", "mips", number, 500, {}},
        {57, "print ecr on timeout", "mips", flag, 1, {}},
        {58, "reset ack timeout", "mips", number, 500, {}},
        {59, "reset duration", "probe", number, 500, {}},
        {60, "reset on connect", "probe", flag, 0, {}},
        {61, "reset tap too", "probe", flag, 1, {}},
        {62, "sampling core num", "probe", number, 0, {}},
        {63, "sampling duration", "probe", number, 0, {}},
        {64, "sampling oversamples", "probe", number, 0, {}},
        {65, "sampling soc num", "probe", number, 0, {}},
        {66, "sampling threads", "probe", number, 0, {}},
        {67, "stop count in dm", "mips", flag, 1, {}},
        {68, "tap protocol", "probe", number, 0, {0, 1, 2, 3, 4}},
        {69, "ruv stack unwinding", "korva", flag, 1, {}},
        {70, "timeout scale", "probe", number, 50, {}},
        {71, "trace clock", "mips", number, 0, {}},
        {72, "trace fast", "mips", flag, 0, {}},
        {73, "trace plls", "mips", number, 2, {0, 1, 2}},
        {74, "trace timeout", "mips", number, 50, {}},
        {75, "use 20bit addr", "mips", flag, 1, {}},
        {76, "use all register", "mips", number, 2, {0, 1, 2}},
        {77, "use current asid", "mips", flag, 1, {}},
        {78, "use ispram", "mips", flag, 0, {}},
        {79, "using bev overlay", "mips", flag, 0, {}},
    };
    return rows;
}

// The refusals of the settings with accepted values, by name.
inline std::string refusal_of(const std::string& name) {
    // One entry for each row with a non-empty accepted list. The lookup key is the lower-case
    // table name, but the message has its own spelling, such as "iCache Coherency Mode" or "Trace
    // PLLs", so it cannot be built from the key. The set in braces repeats the accepted list of
    // the row, and the two must be changed together.
    static const std::vector<std::pair<std::string, std::string>> refusals = {
        {"debug route", "Bad value for setting Debug Route, must be one of {0, 1, 2}"},
        {"fast mon cache mode", "Bad value for setting Fast Mon Cache Mode, must be one of {0, 3}"},
        {"fast reads", "Bad value for setting Fast Reads, must be one of {0, 1, 2}"},
        {"icache coherency mode",
         "Bad value for setting iCache Coherency Mode, must be one of {0, 1}"},
        {"jtag input edge", "Bad value for setting JTAG Input Edge, must be one of {0, 1}"},
        {"jtag output edge", "Bad value for setting JTAG Output Edge, must be one of {0, 1}"},
        {"lazy freeze", "Bad value for setting Lazy Freeze, must be one of {0, 1, 2}"},
        {"tap protocol", "Bad value for setting Tap Protocol, must be one of {0, 1, 2, 3, 4}"},
        {"trace plls", "Bad value for setting Trace PLLs, must be one of {0, 1, 2}"},
        {"use all register", "Bad value for setting Use ALL Register, must be one of {0, 1, 2}"},
    };
    for (const auto& r : refusals) {
        if (r.first == name) {
            return r.second;
        }
    }
    // Names without an accepted list end here, so an empty result means that no refusal is
    // expected.
    return "";
}

// The kind's bit: probe 1, korva 2, mips 4, dbu 8, ejtag 16.
inline std::uint32_t kind_bit(const std::string& kind) {
    // The position in this list is the bit number: "mips" stands at index 2 and gives 1 << 2 = 4.
    // Reordering the names would change the bits.
    const char* const names[] = {"probe", "korva", "mips", "dbu", "ejtag"};
    for (std::uint32_t i = 0; i < 5; ++i) {
        if (kind == names[i]) {
            return 1u << i;
        }
    }
    // No kind has the value 0, so a misspelt kind in a row fails the comparison with the setting's
    // kind.
    return 0;
}

// A value the setting accepts that differs from its default, and what reads back after it is
// written.
inline std::uint32_t changed_value(const setting_row& row) {
    if (row.type == flag) {
        // A flag that is on by default is turned off. One that is off gets 7 and not 1, so that a
        // test also notices if the raw number were kept where 1 should be read back.
        return row.default_value != 0 ? 0 : 7;
    }
    // Takes the first accepted value other than the default: "debug route" (default 0) gives 1,
    // "fast mon cache mode" gives 3, and "use all register" (default 2) gives 0.
    for (std::uint32_t v : row.accepted) {
        if (v != row.default_value) {
            return v;
        }
    }
    // Reached by numbers without a list: "apb timeout" goes from 100 to 12445. The sum is unsigned
    // and may wrap, as for "calibrate trace", where 0xFFFFFFFF becomes 12344; the result still
    // differs from the default.
    return row.default_value + 12345;
}

// Flags collapse to 1 or 0, so a written 7 is expected back as 1, while numbers come back
// unchanged.
inline std::uint32_t read_back(const setting_row& row, std::uint32_t written) {
    return row.type == flag ? (written != 0 ? 1 : 0) : written;
}

} // namespace session_test
