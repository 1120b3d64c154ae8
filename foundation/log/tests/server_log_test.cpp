/*
 * Drives log_message and then looks at the result from three sides: the named logs read back as
 * text, the captured standard output, and the store's internal counts. A line is cut into pieces,
 * a piece takes one entry of a shared pool of 4096, and one or more rings of 1024 records refer to
 * that entry. Much of the arithmetic below follows from those numbers. Level, clock and store are
 * process-wide, so the tests depend on resetting them, and a reset also puts the level back to 4.
 */
#include "foundation/log/server_log.h"

#include "foundation/base/exceptions.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/text/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const info_log = "XQ Info Log";
const char* const error_log = "XQ Error Log";
const char* const verbose_log = "XQ Verbose Log";
const char* const jtag_log = "XQ JTAG Log";
const char* const mem_log = "XQ Mem Log";
// The order differs from ring_index, so the two must not be used to index each other.
const char* const all_logs[] = {info_log, error_log, verbose_log, jtag_log, mem_log};

// Follows the order of store_counts::ring_records. The last ring has no readable name, so its
// count is the way to see it.
enum ring_index { error_ring, info_ring, verbose_ring, jtag_ring, mem_ring, clam_ring };

std::string read_log(const char* name, unsigned* total_out = nullptr) {
    // Large enough for a full log: 1024 records of at most 118 characters are 120832 bytes. That
    // is why the bytes copied must equal the total.
    std::vector<char> buffer(200000);
    // A nonzero start value shows that the call really sets the total.
    unsigned total = 12345;
    const unsigned n =
        read_diagnostic_log(name, buffer.data(), static_cast<unsigned>(buffer.size()), 0, total);
    EXPECT_EQ(n, total);
    if (total_out != nullptr) {
        *total_out = total;
    }
    return std::string(buffer.data(), n);
}

// Sends standard output to a file while it lives; text() gives what was written so far.
class stdout_capture {
public:
    stdout_capture() {
        path_ = (std::filesystem::temp_directory_path() / "server_log_stdout_XXXXXX").string();
        // mkostemp replaces the X characters in place, so path_ afterwards holds the real file
        // name.
        const int fd = mkostemp(path_.data(), O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // Text already buffered must go to the old output before descriptor 1 is switched, or it
        // would end up in the capture.
        std::fflush(stdout);
        // Keeps a copy of the original output, numbered 3 or higher so that it stays clear of the
        // standard descriptors.
        saved_ = fcntl(1, F_DUPFD_CLOEXEC, 3);
        dup2(fd, 1);
        // Descriptor 1 still refers to the file, so it stays open.
        close(fd);
    }
    ~stdout_capture() {
        // Flushes while descriptor 1 is still the file, so captured text does not spill onto the
        // restored output.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        std::filesystem::remove(path_);
    }
    std::string text() {
        // Without the flush, text still in the stdio buffer would be missing from the file.
        std::fflush(stdout);
        return test_support::file_contents(path_);
    }

private:
    std::string path_;
    int saved_ = -1;
};

class ServerLogTest : public testing::Test {
protected:
    // Resets on both sides, so a test neither inherits a level or stored lines nor leaves its own
    // to the next one.
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }
};

TEST_F(ServerLogTest, LineFormatAndLocationField) {
    struct Case {
        int soc, core;
        const char* location;
    };
    const Case cases[] = {
        {255, 3, "    "}, {255, 255, "    "}, {2, 255, "s2  "}, {0, 1, "s0c1"}, {12, 34, "s12c34"},
    };
    for (const auto& c : cases) {
        // The reset stops the clock, so the next line is again a first line showing 0.000. It also
        // sets the level to 4, which is why the level has to be raised again after it.
        server_log_detail::reset_for_tests();
        set_log_level(5);
        log_message(c.soc, c.core, 5, "target::cores::mips", "value %d, %s\n", 42, "ok");
        // The first line after start-up shows 0.000, the seconds right-aligned in four places.
        EXPECT_EQ(read_log(verbose_log), std::string("   0.000:") + c.location +
                                             ":dbg : mips                      : value 42, ok\n");
    }
}

TEST_F(ServerLogTest, SourceIsThePartAfterTheLastColonFittedToTwentyFiveCharacters) {
    struct Case {
        const char* source;
        std::string shown;
    };
    // Covers a source to be padded, one without a colon, one cut from 30 to 25 characters, one
    // with nothing after its colon, and a null pointer. The last two both give 25 spaces.
    const Case cases[] = {
        {"target::cores::mips", "mips                     "},
        {"plain", "plain                    "},
        {"a::abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxy"},
        {"trailing:", "                         "},
        {nullptr, "                         "},
    };
    set_log_level(5);
    for (const auto& c : cases) {
        server_log_detail::reset_for_tests();
        set_log_level(5);
        log_message(255, 255, 5, c.source, "x\n");
        EXPECT_EQ(read_log(verbose_log), "   0.000:    :dbg : " + c.shown + " : x\n");
    }
}

TEST_F(ServerLogTest, LaterLinesCarryTheElapsedTime) {
    log_message(1, 2, 4, "a", "first\n");
    log_message(1, 2, 4, "a", "second\n");
    // The source "a" and the 24 spaces after it make up the field of 25 characters.
    const zel::regex line(R"(( {3}\d|\d{4})\.\d{3}:s1c2:info: a {24} : (first|second)\n)");
    const std::string text = read_log(verbose_log);
    // Splits after the first newline, so each line has to match the pattern completely by itself.
    const auto end = text.find('\n') + 1;
    EXPECT_TRUE(zel::regex_match(text.substr(0, end), line)) << text;
    EXPECT_TRUE(zel::regex_match(text.substr(end), line)) << text;
}

TEST_F(ServerLogTest, TagsRingsAndStandardOutputByLevel) {
    struct Case {
        int level;
        const char* tag;
        std::set<std::string> logs;
        bool printed;
    };
    // Levels below 0 are treated like 0, and levels above 8 are stored in the Verbose log with the
    // tag "unknown". Errors go to three logs, while JTAG and memory lines stay out of the Verbose
    // log.
    const Case cases[] = {
        {-3, "off ", {verbose_log}, true},
        {0, "off ", {verbose_log}, true},
        {1, "exc ", {error_log, info_log, verbose_log}, true},
        {2, "err ", {error_log, info_log, verbose_log}, true},
        {3, "warn", {info_log, verbose_log}, true},
        {4, "info", {info_log, verbose_log}, true},
        {5, "dbg ", {verbose_log}, false},
        {6, "clam", {}, false},
        {7, "jtag", {jtag_log}, false},
        {8, "mem ", {mem_log}, false},
        {9, "unknown", {verbose_log}, false},
        {60, "unknown", {verbose_log}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        server_log_detail::reset_for_tests();
        // High enough for the largest level in the table, 60, so the filter plays no part here.
        set_log_level(100);
        const std::string expected =
            std::string("   0.000:s0c0:") + c.tag + ": src                       : text\n";
        stdout_capture out;
        log_message(0, 0, c.level, "src", "text\n");
        EXPECT_EQ(out.text(), c.printed ? expected : "");
        for (const char* name : all_logs) {
            EXPECT_EQ(read_log(name), c.logs.count(name) ? expected : "") << name;
        }
        // Level 6 has no log that can be read by name, so its storage shows only in the ring
        // count.
        if (c.level == 6) {
            EXPECT_EQ(server_log_detail::inspect_for_tests().ring_records[clam_ring], 1u);
        }
    }
}

TEST_F(ServerLogTest, FilteringByTheProcessWideLevel) {
    struct Case {
        int global, level;
        bool passes;
    };
    // A line passes when its level is at most the process-wide one, or is 7 or 8. So at 4, level 6
    // is refused and 7 passes, and 9 is refused again.
    const Case cases[] = {
        {4, 4, true},  {4, 5, false}, {4, 6, false}, {4, 7, true},  {4, 8, true},
        {4, 9, false}, {0, 0, true},  {0, -1, true}, {0, 1, false}, {0, 7, true},
        {0, 8, true},  {5, 5, true},  {5, 6, false}, {9, 9, true},
    };
    for (const auto& c : cases) {
        server_log_detail::reset_for_tests();
        set_log_level(c.global);
        EXPECT_EQ(global_log_level(), c.global);
        stdout_capture out;
        log_message(255, 255, c.level, "f", "m\n");
        // The line fits in one piece, so the sequence is 1 or 0. Counting pieces works for every
        // level, whichever ring receives them.
        EXPECT_EQ(server_log_detail::inspect_for_tests().sequence, c.passes ? 1u : 0u)
            << "level " << c.level << " at " << c.global;
        if (!c.passes) {
            EXPECT_EQ(out.text(), "");
        }
    }
}

TEST_F(ServerLogTest, StartsAtLevelFour) {
    EXPECT_EQ(global_log_level(), 4);
    EXPECT_EQ(logger_threshold_for_log_level(), 20);
}

TEST_F(ServerLogTest, LoggerThresholdFollowsTheLevel) {
    // The thresholds fall as the level rises up to 8, then return to 10 for larger values. Levels
    // of 0 and below give 100, which is above the level of an error.
    const std::pair<int, int> cases[] = {{-2, 100}, {0, 100}, {1, 50}, {2, 40}, {3, 30}, {4, 20},
                                         {5, 10},   {6, 5},   {7, 4},  {8, 3},  {9, 10}, {42, 10}};
    for (const auto& [level, threshold] : cases) {
        set_log_level(level);
        EXPECT_EQ(logger_threshold_for_log_level(), threshold) << level;
    }
}

TEST_F(ServerLogTest, LongLinesAreStoredInPiecesOf118) {
    // The line's fixed part before the text is 48 characters here.
    struct Case {
        std::size_t line_length;
        unsigned pieces;
    };
    // 250 is 118 + 118 + 14, hence three pieces. 236 fills two exactly and must not produce an
    // empty third, and 119 needs a second piece for one character.
    const Case cases[] = {{250, 3}, {236, 2}, {118, 1}, {119, 2}, {49, 1}};
    for (const auto& c : cases) {
        server_log_detail::reset_for_tests();
        set_log_level(5);
        // 49 is the fixed part of 48 plus the newline, so a length of 49 means no x at all.
        const std::string text = std::string(c.line_length - 49, 'x') + "\n";
        log_message(255, 255, 5, "s", "%s", text.c_str());
        const auto counts = server_log_detail::inspect_for_tests();
        EXPECT_EQ(counts.sequence, c.pieces) << c.line_length;
        EXPECT_EQ(counts.ring_records[verbose_ring], c.pieces);
        // The pieces are in the Verbose ring alone, and each takes one entry from the pool.
        EXPECT_EQ(counts.unused_entries, 4096u - c.pieces);
        const std::string stored = read_log(verbose_log);
        EXPECT_EQ(stored.size(), c.line_length);
        EXPECT_EQ(stored.substr(48), text);
    }
}

TEST_F(ServerLogTest, TextIsCutAt899Characters) {
    set_log_level(5);
    const std::string text(2000, 'y');
    log_message(255, 255, 5, "s", "%s", text.c_str());
    const std::string stored = read_log(verbose_log);
    EXPECT_EQ(stored.size(), 48u + 899u);
    // The cut also removes whatever would follow the limit, so a line this long has no newline at
    // its end.
    EXPECT_EQ(stored.substr(48), text.substr(0, 899));

    // Even with the widest fields the line stays within 999 characters.
    server_log_detail::reset_for_tests();
    set_log_level(100);
    // Level 50 selects the seven-character tag "unknown", and the negative numbers make the
    // location field long.
    log_message(-2147483647, -2147483647, 50, "s", "%s", text.c_str());
    EXPECT_LE(read_log(verbose_log).size(), 999u);
}

TEST_F(ServerLogTest, ReadingWithOffsetAndMaximum) {
    set_log_level(5);
    for (int i = 0; i < 3; ++i) {
        log_message(255, 255, 5, "reader", "line %d %s\n", i, std::string(150, 'a' + i).c_str());
    }
    unsigned whole_total = 0;
    const std::string whole = read_log(verbose_log, &whole_total);
    ASSERT_EQ(whole.size(), 3u * (48 + 158));

    struct Case {
        unsigned offset, maximum;
    };
    // The whole log is 618 bytes. {117, 2} straddles the first piece boundary, and {118, 118}
    // starts on it and runs 30 bytes into the second line. {600, 50} gets 18 bytes, {617, 50} gets
    // one, and {618, 5} starts exactly at the end and gets none.
    const Case cases[] = {{0, 10},   {5, 118},  {117, 2}, {118, 118}, {100, 300},
                          {600, 50}, {617, 50}, {618, 5}, {0, 0},     {10000, 10}};
    for (const auto& c : cases) {
        // The extra byte gives the check below a marker to look at even when the maximum is
        // reached or is 0.
        std::vector<char> buffer(c.maximum + 1, '#');
        unsigned total = 0;
        const unsigned n =
            read_diagnostic_log(verbose_log, buffer.data(), c.maximum, c.offset, total);
        EXPECT_EQ(total, whole_total) << c.offset << "+" << c.maximum;
        // substr throws when the offset is beyond the end, so the case with offset 10000 is
        // handled separately.
        const std::string expected =
            c.offset < whole.size() ? whole.substr(c.offset, c.maximum) : std::string();
        EXPECT_EQ(std::string(buffer.data(), n), expected) << c.offset << "+" << c.maximum;
        EXPECT_EQ(buffer[n], '#'); // nothing written past what was copied
    }
}

TEST_F(ServerLogTest, EmptyLogReadsNothing) {
    char buffer[16];
    unsigned total = 999;
    EXPECT_EQ(read_diagnostic_log(jtag_log, buffer, sizeof buffer, 0, total), 0u);
    EXPECT_EQ(total, 0u);
}

TEST_F(ServerLogTest, UnknownLogNamesAreRefused) {
    // The name has to match exactly: wrong case, a trailing space and an empty name are refused,
    // and so are names for the level 6 ring.
    for (const char* name : {"XQ verbose log", "", "XQ Verbose Log ", "clam", "XQ Clam Log"}) {
        char buffer[16];
        unsigned total = 0;
        try {
            read_diagnostic_log(name, buffer, sizeof buffer, 0, total);
            ADD_FAILURE() << "no failure for " << name;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 3);
            EXPECT_STREQ(e.what(), "Log type not supported");
        }
    }
    unsigned total = 0;
    // A null name gets the same exception type as an unknown one.
    EXPECT_THROW(read_diagnostic_log(nullptr, nullptr, 0, 0, total), exceptions::command_error);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline removes the newline and yields no extra empty line after the last one, so the size
    // is the number of stored lines.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(ServerLogTest, RingTurnsOverAfter1024RecordsAndReturnsTheEntry) {
    set_log_level(5);
    for (int i = 0; i < 1024; ++i) {
        // Each line is 60 characters and so one piece, which makes records and calls equal in
        // number.
        log_message(255, 255, 5, "t", "record %04d\n", i);
    }
    auto counts = server_log_detail::inspect_for_tests();
    EXPECT_EQ(counts.ring_records[verbose_ring], 1024u);
    EXPECT_EQ(counts.unused_entries, 4096u - 1024u);
    // The 3072 unused entries have not been used yet, and they are not on the free stack. The
    // stack holds entries that were given back.
    EXPECT_EQ(counts.free_stack, 0u);
    auto lines = lines_of(read_log(verbose_log));
    ASSERT_EQ(lines.size(), 1024u);
    EXPECT_THAT(lines.front(), testing::EndsWith("record 0000"));

    // The ring is full, so this record takes the place of record 0000.
    log_message(255, 255, 5, "t", "record %04d\n", 1024);
    counts = server_log_detail::inspect_for_tests();
    EXPECT_EQ(counts.ring_records[verbose_ring], 1024u);
    // The replaced record's entry is free again and waits on the free stack.
    EXPECT_EQ(counts.unused_entries, 4096u - 1024u);
    EXPECT_EQ(counts.free_stack, 1u);
    lines = lines_of(read_log(verbose_log));
    ASSERT_EQ(lines.size(), 1024u);
    EXPECT_THAT(lines.front(), testing::EndsWith("record 0001"));
    EXPECT_THAT(lines.back(), testing::EndsWith("record 1024"));
}

TEST_F(ServerLogTest, SharedPiecesLeaveThePoolOnlyWhenNoRingNamesThem) {
    set_log_level(5);
    log_message(255, 255, 2, "t", "shared\n"); // Error, Info and Verbose: one entry
    // Three rings refer to the piece, yet the pool loses one entry instead of three.
    EXPECT_EQ(server_log_detail::inspect_for_tests().unused_entries, 4095u);
    // The first 1023 lines fill the Verbose ring next to the shared piece, and the last one pushes
    // that piece out.
    for (int i = 0; i < 1024; ++i) {
        log_message(255, 255, 5, "t", "verbose %d\n", i);
    }
    // Out of the Verbose log, still in the other two.
    EXPECT_THAT(read_log(verbose_log), testing::Not(testing::HasSubstr("shared")));
    EXPECT_THAT(read_log(info_log), testing::EndsWith(": shared\n"));
    EXPECT_THAT(read_log(error_log), testing::EndsWith(": shared\n"));
    // 1024 entries are held by the Verbose ring and one by the Info and Error rings together.
    EXPECT_EQ(server_log_detail::inspect_for_tests().unused_entries, 4096u - 1025u);
}

// Fills the pool so that every entry is named by some ring, then stores more.
TEST_F(ServerLogTest, ExhaustedPoolEvictsFromTheLevelsRings) {
    set_log_level(6);
    // These four levels go to four different rings with no sharing, so 4 times 1024 lines use up
    // all 4096 entries. Level 6 is needed as the process-wide level to let the level 6 lines
    // through.
    for (int level : {5, 6, 7, 8}) {
        for (int i = 0; i < 1024; ++i) {
            log_message(255, 255, level, "fill", "level %d piece %04d\n", level, i);
        }
    }
    auto counts = server_log_detail::inspect_for_tests();
    ASSERT_EQ(counts.unused_entries, 0u);
    ASSERT_EQ(counts.free_stack, 0u);

    // Info is empty, so the Verbose log gives up its oldest record.
    log_message(255, 255, 3, "late", "warning\n");
    counts = server_log_detail::inspect_for_tests();
    EXPECT_EQ(counts.ring_records[info_ring], 1u);
    // One record was given up and one was added, so the ring is full again and the other rings are
    // untouched.
    EXPECT_EQ(counts.ring_records[verbose_ring], 1024u);
    EXPECT_EQ(counts.ring_records[mem_ring], 1024u);
    EXPECT_EQ(counts.ring_records[jtag_ring], 1024u);
    EXPECT_EQ(counts.ring_records[clam_ring], 1024u);
    EXPECT_EQ(counts.unused_entries, 0u);
    const auto verbose = lines_of(read_log(verbose_log));
    ASSERT_EQ(verbose.size(), 1024u);
    EXPECT_THAT(verbose.front(), testing::EndsWith("level 5 piece 0001"));
    EXPECT_THAT(verbose.back(), testing::EndsWith(": warning"));
    EXPECT_THAT(read_log(info_log), testing::EndsWith(": warning\n"));

    // A JTAG piece takes from the JTAG log alone.
    log_message(255, 255, 7, "late", "jtag\n");
    const auto jtag = lines_of(read_log(jtag_log));
    ASSERT_EQ(jtag.size(), 1024u);
    EXPECT_THAT(jtag.front(), testing::EndsWith("level 7 piece 0001"));
    EXPECT_THAT(jtag.back(), testing::EndsWith(": jtag"));
}

TEST_F(ServerLogTest, PieceIsDroppedWhenItsOnlyRingIsEmptyAndThePoolIsHeldElsewhere) {
    set_log_level(6);
    // 1024 entries held by the Info log alone once the Verbose log has moved on, then the
    // Verbose, Mem and level-6 logs hold the other 3072.
    for (int level : {3, 5, 8, 6}) {
        for (int i = 0; i < 1024; ++i) {
            log_message(255, 255, level, "fill", "level %d piece %04d\n", level, i);
        }
    }
    const auto before = server_log_detail::inspect_for_tests();
    ASSERT_EQ(before.unused_entries, 0u);
    const std::string info_before = read_log(info_log);
    const std::string verbose_before = read_log(verbose_log);
    const std::string mem_before = read_log(mem_log);

    // The JTAG ring is empty and has nothing to give up, and records of unrelated rings are not
    // taken for it. The piece is dropped, so the sequence stays where it was.
    log_message(255, 255, 7, "late", "jtag\n");
    const auto after = server_log_detail::inspect_for_tests();
    EXPECT_EQ(after.sequence, before.sequence);
    EXPECT_EQ(read_log(jtag_log), "");
    EXPECT_EQ(read_log(info_log), info_before);
    EXPECT_EQ(read_log(verbose_log), verbose_before);
    EXPECT_EQ(read_log(mem_log), mem_before);

    // A level whose own ring holds records still gets its piece stored.
    log_message(255, 255, 8, "late", "mem\n");
    EXPECT_THAT(read_log(mem_log), testing::EndsWith(": mem\n"));
}

TEST_F(ServerLogTest, ConcurrentCallersKeepEveryLineIntact) {
    set_log_level(5);
    const int threads = 4;
    const int per_thread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            // Length and letter depend on the thread: five a, fifteen b, twenty-five c,
            // thirty-five d. Text mixed from two threads would show up in the comparison below.
            const std::string padding(t * 10 + 5, static_cast<char>('a' + t));
            for (int i = 0; i < per_thread; ++i) {
                // SoC and core repeat the two numbers in the text, so the prefix can be checked
                // against the message. The longest line has 107 characters and stays in one piece.
                log_message(t, i, 5, "worker", "thread %d message %03d %s\n", t, i,
                            padding.c_str());
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    const zel::regex line(
        R"( *\d+\.\d{3}:s(\d)c(\d+):dbg : worker {20}: thread (\d) message (\d{3}) ([a-d]+))");
    std::set<std::pair<int, int>> seen;
    for (const std::string& l : lines_of(read_log(verbose_log))) {
        zel::smatch m;
        ASSERT_TRUE(zel::regex_match(l, m, line)) << l;
        const int t = std::stoi(m[3]);
        const int i = std::stoi(m[4]);
        EXPECT_EQ(std::stoi(m[1]), t);
        EXPECT_EQ(std::stoi(m[2]), i);
        EXPECT_EQ(m[5].str(), std::string(t * 10 + 5, static_cast<char>('a' + t)));
        // The insert fails for a pair seen before, so a line stored twice is noticed.
        EXPECT_TRUE(seen.insert({t, i}).second) << l;
    }
    // The 800 lines fit in a ring of 1024, so none may be missing.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * per_thread));
}

class counting_logger : public zel::logger {
public:
    int messages = 0;

protected:
    void do_log(int, const std::string&, const std::string&) override { ++messages; }
};

TEST_F(ServerLogTest, GlobalTeeTakesAndReleasesLoggers) {
    counting_logger l;
    add_global_logger(l);
    global_logger().info("one");
    // The tee lives until exit while l is local, so l has to be taken out before the test returns.
    remove_global_logger(l);
    global_logger().info("two");
    EXPECT_EQ(l.messages, 1);
    EXPECT_EQ(&global_logger(), &global_logger());
}

TEST(NoSpaceForLogsTest, Text) {
    EXPECT_STREQ(dbg::no_space_for_logs_exception().what(), "There is no space to add new log.");
}

} // namespace
