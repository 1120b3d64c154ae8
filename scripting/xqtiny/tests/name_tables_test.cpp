#include "scripting/xqtiny/name_tables.h"

#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::UnknownValueHandler;

// A handler that records what it was told and answers -7.
struct Recorder {
    std::vector<std::string> calls;
    UnknownValueHandler handler() {
        return [this](const std::string& text, const std::string& kind, const std::string& list) {
            calls.push_back(kind + "|" + text + "|" + list);
            return -7;
        };
    }
};

using Parser = std::int32_t (*)(const std::string&, const UnknownValueHandler&);

struct Table {
    Parser parse;
    const char* kind;
    std::vector<std::string> names; // in code order from 0
    const char* list;
};

const Table tables[] = {
    {Scripting::ParseResetType,
     "reset_type",
     {"probe", "soft", "hard_run", "hard_halt", "hard_auto", "hard_all_halt", "hard_all_run",
      "tap_both", "tap_async", "tap_sync"},
     "probe, soft, hard_run, hard_halt, hard_auto, hard_all_halt, hard_all_run, tap_both, "
     "tap_async, tap_sync"},
    {Scripting::ParseScope, "scope", {"probe", "soc", "core"}, "probe, soc, core"},
    {Scripting::ParseTraceCommand,
     "trace_cmd",
     {"stop_trace", "start_one_shot", "start_circular_buffer", "start_continuous_streaming",
      "start_download", "stop_download"},
     "stop_trace, start_one_shot, start_circular_buffer, start_continuous_streaming, "
     "start_download, stop_download"},
    {Scripting::ParseTraceType,
     "trace_type",
     {"imon_and_trace", "trace_only", "imon_only"},
     "imon_and_trace, trace_only, imon_only"},
};

TEST(NameTablesTest, ScriptNamesParseToTheirCodes) {
    for (const Table& table : tables) {
        Recorder recorder;
        for (std::size_t code = 0; code < table.names.size(); ++code) {
            EXPECT_EQ(table.parse(table.names[code], recorder.handler()),
                      static_cast<std::int32_t>(code))
                << table.kind << " " << table.names[code];
        }
        EXPECT_TRUE(recorder.calls.empty()) << table.kind;
    }
}

TEST(NameTablesTest, OtherTextsGoToTheHandler) {
    for (const Table& table : tables) {
        const std::string first = table.names[0];
        std::string capitals = first;
        for (char& c : capitals) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::vector<std::string> texts = {capitals, " " + first, first + " ", "",
                                                first.substr(0, first.size() - 1)};
        for (const std::string& text : texts) {
            Recorder recorder;
            EXPECT_EQ(table.parse(text, recorder.handler()), -7)
                << table.kind << " '" << text << "'";
            EXPECT_EQ(recorder.calls, std::vector<std::string>{std::string(table.kind) + "|" +
                                                               text + "|" + table.list});
        }
    }
}

TEST(NameTablesTest, ScriptHandlerRaisesInvalidArgError) {
    try {
        Scripting::ParseResetType("Soft", Scripting::RejectUnknownValue);
        FAIL() << "no error";
    } catch (const Scripting::InvalidArgError& e) {
        EXPECT_EQ(e.message(),
                  "Unknown value for reset_type : Soft.  Should be one of probe, soft, "
                  "hard_run, hard_halt, hard_auto, hard_all_halt, hard_all_run, "
                  "tap_both, tap_async, tap_sync");
        EXPECT_EQ(e.argument_name(), "reset_type");
    }
}

TEST(NameTablesTest, CoreFamiliesAreNamedOrShownAsCodes) {
    struct Case {
        std::int32_t code;
        const char* name;
        const char* name_or_code;
    };
    const Case cases[] = {
        {3, "jov", "jov"},
        {32, "mips", "mips"},
        {255, "custom_register_block", "custom_register_block"},
        {7, "", "<unknown:0x7>"},
        {33, "", "<unknown:0x21>"},
        {256, "", "<unknown:0x100>"},
        {-1, "", "<unknown:0xffffffff>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripting::CoreFamilyName(c.code), c.name) << c.code;
        EXPECT_EQ(Scripting::CoreFamilyNameOrCode(c.code), c.name_or_code) << c.code;
    }
}

// The run state, trace state and XQ mode names scripts see are the printers' own.
TEST(NameTablesTest, ProbeStateNamesAndTheirFallbacks) {
    EXPECT_EQ(Nail::TargetStatusName(19), "debugging_disabled");
    EXPECT_EQ(Nail::TargetStatusName(21), "<unknown value for status : 0000000000000015>");
    EXPECT_EQ(Nail::TraceStatusName(-1), "trace_overflow");
    EXPECT_EQ(Nail::TraceStatusName(5), "<unknown value for trace_status : 00000005>");
    EXPECT_EQ(Nail::TraceStatusName(-4), "<unknown value for trace_status : fffffffc>");
    EXPECT_EQ(Nail::XQModeName(1), "autodetected");
    EXPECT_EQ(Nail::XQModeName(65539), "<unknown value for mode : 0003>");
}

} // namespace
