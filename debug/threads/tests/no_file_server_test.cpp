#include "debug/threads/no_file_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(NoFileServer, AnswersEveryRequestNeutrally) {
    NoFileServer server(nullptr);
    FileServerRequest request;
    request.operation = 7;
    request.result = 42;
    const struct {
        const char* operation;
        std::function<int()> call;
        int answer;
    } rows[] = {
        {"DecodeRequest", [&] { return int(server.DecodeRequest(request)); }, 0},
        {"CompleteRequest", [&] { return int(server.CompleteRequest(request)); }, 1},
        {"IsInitialised", [&] { return int(server.IsInitialised()); }, 1},
        {"HandleUninitialised", [&] { return int(server.HandleUninitialised()); }, 1},
        {"HandleOtherRequest", [&] { return int(server.HandleOtherRequest(request)); }, 1},
        {"PrepareRun",
         [&] {
             FileServerRunState state;
             state.kind = 5;
             const int answer = int(server.PrepareRun(state));
             EXPECT_EQ(state.kind, 5u);
             return answer;
         },
         0},
        {"GetAssertStopLocation",
         [&] {
             TargetAddress stop(0x80000100, TargetAddress::kind_32);
             const int answer = int(server.GetAssertStopLocation(
                 TargetAddress(0x80000200, TargetAddress::kind_32), stop));
             EXPECT_EQ(stop.value, 0x80000100u);
             return answer;
         },
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        EXPECT_EQ(row.call(), row.answer);
    }
    // Nothing the server was handed was changed.
    EXPECT_EQ(request.operation, 7);
    EXPECT_EQ(request.result, 42);
    server.ReleaseThreadHandles();
    server.Poll();
    EXPECT_TRUE(server.GetArguments().empty());
    EXPECT_EQ(server.fileSystem(), nullptr);
    EXPECT_EQ(server.GetPendingRequest(), nullptr);
}

TEST(NoFileServer, LeavesTheStatRecordAlone) {
    NoFileServer server(nullptr);
    struct stat status {};
    ASSERT_EQ(::stat("/", &status), 0);
    for (const bool swap : {false, true}) {
        std::vector<std::uint8_t> record(60, 0xa5);
        server.EncodeStat(status, swap, record);
        EXPECT_EQ(record, std::vector<std::uint8_t>(60, 0xa5));
        std::vector<std::uint8_t> empty;
        server.EncodeStat(status, swap, empty);
        EXPECT_TRUE(empty.empty());
    }
}

TEST(NoFileServer, KnowsNothingOfAnAssertInProgress) {
    NoFileServer server(nullptr);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"GetAssertAddress",
         [&] {
             TargetAddress address;
             TargetAddress stop;
             server.GetAssertAddress(address, stop);
         }},
        {"GetAssertExpression", [&] { server.GetAssertExpression(); }},
        {"GetAssertFile", [&] { server.GetAssertFile(); }},
        {"GetAssertLine", [&] { server.GetAssertLine(); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        try {
            call.second();
            ADD_FAILURE() << "nothing thrown";
        } catch (const unsupported_assert_command& error) {
            EXPECT_STREQ(error.what(), "GetAssertAddress unsupported");
        }
        // Callers that handle asserts catch it as any runtime error.
        EXPECT_THROW(call.second(), std::runtime_error);
    }
}

TEST(NoFileServer, RefusesCommandLinesAndExceptionReports) {
    NoFileServer server(nullptr);
    EXPECT_EQ(server.SetCommandLine(""), "");
    for (const char* line : {"prog", "prog -v in.txt", " "}) {
        EXPECT_EQ(server.SetCommandLine(line),
                  "The file server does not support command line arguments")
            << line;
    }
    const struct {
        TargetAddress saved;
        const char* text;
    } reports[] = {
        {TargetAddress(0x80001f00, TargetAddress::kind_32), "0x80001f00"},
        {TargetAddress(0x1234, TargetAddress::kind_32), "0x00001234"},
        {TargetAddress(0xffffffff80001f00ull, TargetAddress::kind_64), "0xffffffff80001f00"},
    };
    for (const auto& report : reports) {
        FileServerRequest request;
        request.address = report.saved;
        EXPECT_EQ(server.ReportException(request),
                  std::string("The file server does not support exception reporting. The saved "
                              "context is @ ") +
                      report.text);
    }
}

} // namespace
