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
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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

// A row's text made at run time (a kind's name put into a shared row's text), kept for as long
// as the program runs, as the literal texts of the rows are.
inline const char* kept_text(std::string text) {
    static std::deque<std::string> texts;
    texts.push_back(std::move(text));
    return texts.back().c_str();
}

// The value-parameterised suite of one kind's table. The derived suite's SetUpTestSuite makes the
// target with start() where the kind can run here, and says otherwise with unavailable(); the
// target is dropped after the suite's last case, and every case fails, with that message,
// when it was not made. Target is the kind's fixture, or a type derived from it (a variant of
// the kind that shares its rows).
template <class Target, class Fixture = Target>
class table_suite : public ::testing::TestWithParam<row<Fixture>> {
public:
    static void TearDownTestSuite() { target_.reset(); }

    // The case name of a row, for INSTANTIATE_TEST_SUITE_P.
    static std::string case_name(const ::testing::TestParamInfo<row<Fixture>>& info) {
        return info.param.name;
    }

protected:
    template <class... Arguments>
    static Target& start(Arguments&&... arguments) {
        target_ = std::make_unique<Target>(std::forward<Arguments>(arguments)...);
        return *target_;
    }
    static void unavailable(std::string why_not) { why_not_ = std::move(why_not); }

    void SetUp() override {
        if (target_ == nullptr) {
            GTEST_FAIL() << why_not_;
        }
    }
    // Runs the case's row against the target, its failures traced with the row's text.
    void run_row() {
        const row<Fixture>& r = this->GetParam();
        SCOPED_TRACE(r.why);
        r.run(*target_);
    }
    static Target* target() { return target_.get(); }

private:
    inline static std::unique_ptr<Target> target_;
    inline static std::string why_not_ = "the kind's programs are not built here";
};

} // namespace effect_table

// The cases of a suite derived from effect_table::table_suite: one for each row of the table
// `rows` (an expression), named "<prefix>/<suite>.Row/<row's name>".
#define XQ_EFFECT_TABLE_CASES(prefix, suite, rows)                                                 \
    TEST_P(suite, Row) {                                                                           \
        run_row();                                                                                 \
    }                                                                                              \
    INSTANTIATE_TEST_SUITE_P(prefix, suite, ::testing::ValuesIn(rows), suite::case_name)
