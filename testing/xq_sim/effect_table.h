#pragma once

// Every host command XQ-sim serves, against one kind of target: one row per request saying
// either what the target's model must show afterwards (read back through a path other than the
// command's own: the board's own state, the stand-in simulator's state, the chain model) or the
// exact error the host must get. A row that expects nothing names the rule that makes the
// command do nothing for that kind; "accepted, nothing happened" is never a passing row.
//
// Each kind has one fixture (its programs and connection), shared by its rows. A kind's test
// keeps its rows in a table, runs each as a case of its own, and checks the table against the
// commands the kind's handler serves, so that a command added later without a row fails.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace effect_table {

enum class expect {
    // The model shows the request's effect.
    effect,
    // The host gets the exact error of the row.
    error,
    // Nothing changes, because the named rule says the command does nothing for this kind.
    no_op,
};

template <class Fixture>
struct row {
    // The host command's number.
    std::uint16_t command;
    // The case, unique in its table; letters, digits and underscores (it names the test case).
    const char* name;
    expect expected;
    // effect: what the model shows; error: the error's category, code and text; no_op: the rule.
    const char* why;
    // Sends the request through the fixture and checks the outcome with gtest assertions.
    std::function<void(Fixture&)> run;
};

// The case name gtest shows for a row.
template <class Fixture>
std::string case_name(const row<Fixture>& r) {
    return r.name;
}

// How gtest prints a row: its name.
template <class Fixture>
void PrintTo(const row<Fixture>& r, std::ostream* out) {
    *out << r.name;
}

// Fails once for every served command that has no row, and for every row whose command is not
// served, naming the kind.
template <class Fixture>
void expect_every_command_has_a_row(const std::vector<std::uint16_t>& served,
                                    const std::vector<row<Fixture>>& rows, const char* kind) {
    std::set<std::uint16_t> covered;
    std::map<std::string, int> names;
    for (const row<Fixture>& r : rows) {
        covered.insert(r.command);
        if (++names[r.name] == 2) {
            ADD_FAILURE() << kind << ": two rows are named " << r.name;
        }
        if (r.why == nullptr || *r.why == '\0') {
            ADD_FAILURE() << kind << ": row " << r.name << " says neither effect, error nor rule";
        }
    }
    const std::set<std::uint16_t> served_set(served.begin(), served.end());
    for (std::uint16_t command : served_set) {
        if (covered.count(command) == 0) {
            ADD_FAILURE() << kind << ": host command " << command << " is served but has no row";
        }
    }
    for (std::uint16_t command : covered) {
        if (served_set.count(command) == 0) {
            ADD_FAILURE() << kind << ": a row names host command " << command
                          << ", which is not served";
        }
    }
}

} // namespace effect_table
