#include "scripting/handler/bin_progress_adaptor.h"

#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// A binary reporter that writes down every call it receives, as a script object would see them.
class recording_reporter : public zel::bin_progress {
public:
    bool should_continue() const override { return go_on; }
    int level() const override { return threshold; }
    void set_percentage(double p) override { calls.push_back("set_percentage " + number(p)); }
    void enable_progress(bool on) override {
        calls.push_back(std::string("enable_progress ") + (on ? "1" : "0"));
    }
    void set_bin_percentage(double p) override {
        calls.push_back("set_bin_percentage " + number(p));
    }
    void enable_bin_progress(bool on) override {
        calls.push_back(std::string("enable_bin_progress ") + (on ? "1" : "0"));
    }

    std::vector<std::string> calls;
    bool go_on = true;
    int threshold = zel::log_level::info;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        calls.push_back("log " + std::to_string(level) + " " + text);
    }

private:
    static std::string number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
};

using Scripting::BinProgressAdaptor;

TEST(BinProgressAdaptor, PositionsBecomePercentagesAndAnswerTheReporter) {
    struct row {
        std::int32_t low, high, position;
        bool sub;
        bool go_on;
        const char* call;
    };
    const std::vector<row> table = {
        {0, 200, 50, false, true, "set_percentage 25"},
        {100, 300, 150, false, false, "set_percentage 25"},
        // An empty or reversed range divides by 1.
        {10, 10, 12, false, true, "set_percentage 200"},
        {10, 5, 7, false, true, "set_percentage -300"},
        {0, 1000, 250, true, false, "set_bin_percentage 25"},
        {0, 0, 3, true, true, "set_bin_percentage 300"},
    };
    for (const row& r : table) {
        recording_reporter reporter;
        BinProgressAdaptor adaptor(reporter);
        reporter.go_on = r.go_on;
        if (r.sub) {
            adaptor.SetSubRange(r.low, r.high);
            EXPECT_EQ(adaptor.SetSubPosition(r.position), r.go_on);
        } else {
            adaptor.SetRange(r.low, r.high);
            EXPECT_EQ(adaptor.SetPosition(r.position), r.go_on);
            EXPECT_EQ(adaptor.Position(), r.position);
        }
        EXPECT_EQ(reporter.calls, std::vector<std::string>{r.call});
    }
}

TEST(BinProgressAdaptor, MessagesPhasesAndCancellation) {
    recording_reporter reporter;
    BinProgressAdaptor adaptor(reporter);
    CProgressEx& p = adaptor;
    p.Message("hello");
    p.SetSymbolsPhase(true);
    p.SetBinaryPhase(false);
    EXPECT_FALSE(p.Cancelled());
    p.Cancel();
    EXPECT_TRUE(p.Cancelled());
    EXPECT_EQ(reporter.calls, (std::vector<std::string>{"log 20 hello", "enable_progress 1",
                                                        "enable_bin_progress 0"}));
    reporter.threshold = zel::log_level::warning;
    reporter.calls.clear();
    p.Message("not shown");
    EXPECT_TRUE(reporter.calls.empty()) << "a reporter above level 20 gets no message";
}

TEST(BinProgressAdaptor, ObjectFileStepsLogNewPhasesAndStages) {
    struct row {
        std::int32_t phase, sub, position, total, detail;
        std::vector<std::string> calls;
    };
    const std::string sections = "Processing Section Information...";
    const std::string relocations = "Processing Relocation Information...";
    const std::string whole = "Processing Object File";
    const std::string unknown = "Processing unknown phase...";
    const std::vector<row> table = {
        // A new phase whose stage is another code: both logged, the range becomes 0 .. total.
        {47400, 47401, 10, 40, 0, {"log 20 " + whole, "log 20 " + sections, "set_percentage 25"}},
        // The same stage again: nothing logged, the range kept.
        {47400, 47401, 20, 999, 0, {"set_percentage 50"}},
        // A new stage with a detail: its text followed by the detail's.
        {47400, 47404, 4, 8, 47401, {"log 20 " + relocations + sections, "set_percentage 10"}},
        // A stage equal to the phase is never logged.
        {47400, 47400, 8, 8, 0, {"set_percentage 20"}},
        // A number outside the phase table is logged as an unknown phase.
        {47432, 47432, 2, 4, 0, {"log 20 " + unknown, "set_percentage 50"}},
        // A new phase equal to its stage: only the phase is logged.
        {47401, 47401, 1, 4, 0, {"log 20 " + sections, "set_percentage 25"}},
    };
    recording_reporter reporter;
    BinProgressAdaptor adaptor(reporter);
    for (const row& r : table) {
        reporter.calls.clear();
        EXPECT_TRUE(adaptor.ObjectFileStep(r.phase, r.sub, r.position, r.total, r.detail));
        EXPECT_EQ(reporter.calls, r.calls) << r.phase << " " << r.sub;
        EXPECT_EQ(adaptor.CurrentPhase(), r.phase);
    }
    EXPECT_EQ(adaptor.CurrentSubPhase(), 47401);
    reporter.go_on = false;
    EXPECT_FALSE(adaptor.ObjectFileStep(47401, 47401, 2, 4, 0))
        << "a script that asks to stop stops the object-file reader";
}

} // namespace
