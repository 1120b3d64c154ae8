/*
 * Checks the binary transfers first against a model thread, whose mapped ranges and recorded
 * requests make chunking, addresses and failures exact, and then against a simulated MIPS board.
 * The model tests cover round trips, address wrap, partial and fatal failures, connection handling
 * and the closing report. For the board tests, board_thread turns each checked access into word
 * transfers through the probe client and reports the pieces as results. Expected data comes from
 * seeded random bytes, constant patterns or a section extracted by objcopy.
 */
#include "bsp/packages/binary_memory_transfer.h"

#include "bsp/packages/tests/model_thread.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "scripting/values/script_error.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using bsp_test::model_thread;
using test_support::recording_progress;

// Expected lengths are written in terms of the production constant, so the cases still sit on the
// chunk boundary when its size changes.
constexpr std::uint64_t chunk = bsp::transfer_chunk_size;
const MemoryAccessDescriptor descriptor{7, 0, 0, 0};

// The engine is seeded explicitly, so a seed gives the same bytes on each run and a failure can be
// repeated. Each byte is the low 8 bits of one engine output.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(engine() & 0xFF);
    }
    return out;
}

void write_file(const std::string& path, const std::string& data) {
    // The temporary stream is closed at the end of the statement, so the data is in the file
    // before the code under test opens it. Opening it this way also drops any earlier contents.
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// cmp, the Debian tool, says the two files are equal.
bool same_files(const std::string& a, const std::string& b) {
    // With -s the tool prints nothing and answers through its exit status alone, which is zero
    // only for equal files.
    return test_support::run_program({"/usr/bin/cmp", "-s", a, b}).succeeded();
}

// The level must match exactly; higher levels are not included. Lines keep the order in which they
// were logged.
std::vector<std::string> lines_at(const recording_progress& progress, int level) {
    std::vector<std::string> out;
    for (const auto& line : progress.lines) {
        if (line.first == level) {
            out.push_back(line.second);
        }
    }
    return out;
}

// One entry per request in the order made, so comparing it with a list checks both how a transfer
// was cut and how many accesses it took.
std::vector<std::uint64_t> lengths_of(const model_thread& thread) {
    std::vector<std::uint64_t> out;
    for (const model_thread::request& r : thread.requests) {
        out.push_back(r.length);
    }
    return out;
}

// Files move into memory and back out in chunks; the saved file equals the loaded one.
TEST(BinaryMemoryTransfer, RoundTripsThroughMemoryInChunks) {
    struct Case {
        std::uint64_t length;
        std::uint64_t offset;
        std::vector<std::uint64_t> chunks;
    };
    // The cases cover no data, a single byte, exactly one chunk and lengths just over a boundary.
    // A length of two chunks and one byte must give three requests, the last for 1 byte, and a
    // length of 0 must give none.
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {1}},
        {chunk, 3, {chunk}},
        {chunk * 2 + 1, 0, {chunk, chunk, 1}},
        {chunk + 100, 17, {chunk, 100}},
    };
    test_support::scratch_directory scratch;
    // 64 bytes more than two chunks, so the longest case and those with an offset stay inside the
    // file.
    const std::string data = random_bytes(chunk * 2 + 64, 1);
    const std::string source = scratch.path() + "source.bin";
    write_file(source, data);
    for (const Case& c : cases) {
        model_thread thread;
        // Four chunks are mapped, more than the longest case fills, so the byte just after the
        // range can be read and checked in each case.
        thread.map(0x80000000, 0x80000000 + 4 * chunk);
        recording_progress progress;
        LoadBinaryFileToMemory(thread, descriptor, TargetAddress(0x80000000, 1), c.offset, c.length,
                               source, progress);
        EXPECT_EQ(lengths_of(thread), c.chunks) << c.length;
        EXPECT_EQ(thread.bytes(0x80000000, c.length), data.substr(c.offset, c.length));
        // What lies after the range is untouched.
        EXPECT_EQ(thread.byte_at(0x80000000 + c.length), model_thread::unwritten);
        EXPECT_EQ(progress.percent, 100.0);
        // The two lines are the rate and the completion text. They are expected for the empty
        // transfer too, which runs no chunk but still reports.
        ASSERT_EQ(lines_at(progress, zel::log_level::info).size(), 2u);
        EXPECT_EQ(lines_at(progress, zel::log_level::info)[1], "Transfer complete");

        // The requests of the load are dropped, so the next comparison sees only those of the
        // save.
        thread.requests.clear();
        const std::string saved = scratch.path() + "saved.bin";
        const std::string expected = scratch.path() + "expected.bin";
        // The old contents are longer than the results of the first two cases, so a save that did
        // not truncate the file would leave a tail and fail the comparison.
        write_file(saved, "old contents that must go");
        write_file(expected, data.substr(c.offset, c.length));
        SaveMemoryToBinaryFile(thread, descriptor, TargetAddress(0x80000000, 1), c.length, saved,
                               progress);
        EXPECT_EQ(lengths_of(thread), c.chunks) << c.length;
        EXPECT_TRUE(same_files(saved, expected)) << c.length;
    }
}

// The address moves on by each chunk, modulo 2^32 for 32-bit addresses.
TEST(BinaryMemoryTransfer, ThirtyTwoBitAddressesWrapAfterTheTop) {
    test_support::scratch_directory scratch;
    const std::string data = random_bytes(chunk + 16, 2);
    write_file(scratch.path() + "d.bin", data);
    model_thread thread;
    // The first range is the last chunk below 4 GiB, from 0xFFF80000 up, and the second starts at
    // address 0. The transfer fills the first exactly and must carry its last 16 bytes on to the
    // second.
    thread.map(0x100000000ull - chunk, 0x100000000ull);
    thread.map(0, 0x1000);
    recording_progress progress;
    LoadBinaryFileToMemory(thread, descriptor, TargetAddress(0x100000000ull - chunk, 1), 0,
                           data.size(), scratch.path() + "d.bin", progress);
    ASSERT_EQ(thread.requests.size(), 2u);
    // 0xFFF80000 plus 0x80000 is 0x100000000, which as a 32-bit address is 0.
    EXPECT_EQ(thread.requests[1].address.value, 0u);
    EXPECT_EQ(thread.bytes(0, 16), data.substr(chunk));
}

// Chunks that fail in part are logged and the transfer goes on; the end reports the failure.
// Bytes that could not be read are saved as zeros, never as the previous chunk's bytes.
// The failed stretch as the results print it: range, code text and the thread's own text.
constexpr char kRefusedGap[] =
    "[0x80081000,0x80082000) Failed - access denied due to ZIZ : no memory at 0x80081000";

// The save and then the load run over the same hole, and both must carry on past it and fail only
// at the end. The hole lies inside the second chunk, so that chunk succeeds in part; a chunk in
// which nothing moved would end the transfer at once.
TEST(BinaryMemoryTransfer, PartialFailuresAreLoggedAndReportedAtTheEnd) {
    test_support::scratch_directory scratch;
    const std::uint64_t base = 0x80000000;
    const std::uint64_t gap = 0x1000;
    model_thread thread;
    // Memory stops 0x1000 bytes into the second chunk and starts again 0x1000 bytes later.
    thread.map(base, base + chunk + gap);
    // With a chunk of 0x80000 the hole runs from 0x80081000 up to, but not including, 0x80082000,
    // which is the range in kRefusedGap.
    thread.map(base + chunk + 2 * gap, base + 3 * chunk);
    const std::string data = random_bytes(2 * chunk, 3);
    thread.place(base, data);

    recording_progress progress;
    const std::string saved = scratch.path() + "saved.bin";
    EXPECT_EQ(test_support::message_of<Scripting::Error>([&] {
                  SaveMemoryToBinaryFile(thread, descriptor, TargetAddress(base, 1), 2 * chunk,
                                         saved, progress);
              }),
              "Not all data was read successfully");
    const std::string file = test_support::file_contents(saved);
    // The file has its full length in spite of the failure, so offsets in the file still
    // correspond to offsets in memory.
    ASSERT_EQ(file.size(), 2 * chunk);
    EXPECT_EQ(file.substr(0, chunk + gap), data.substr(0, chunk + gap));
    // The buffer held the first chunk's random bytes at this place, so zeros here show that it was
    // cleared before the second read.
    EXPECT_EQ(file.substr(chunk + gap, gap), std::string(gap, '\0'));
    EXPECT_EQ(file.substr(chunk + 2 * gap), data.substr(chunk + 2 * gap));
    EXPECT_EQ(lines_at(progress, zel::log_level::error), std::vector<std::string>{kRefusedGap});
    // No closing report after a failure.
    EXPECT_TRUE(lines_at(progress, zel::log_level::info).empty());

    recording_progress load_progress;
    write_file(scratch.path() + "in.bin", std::string(2 * chunk, 'x'));
    EXPECT_EQ(test_support::message_of<Scripting::Error>([&] {
                  LoadBinaryFileToMemory(thread, descriptor, TargetAddress(base, 1), 0, 2 * chunk,
                                         scratch.path() + "in.bin", load_progress);
              }),
              "Not all data was written successfully");
    EXPECT_EQ(lines_at(load_progress, zel::log_level::error),
              std::vector<std::string>{kRefusedGap});
    // These bytes lie just beyond the hole, so they show that the rest of the partly failed chunk
    // was written.
    EXPECT_EQ(thread.bytes(base + chunk + 2 * gap, 4), "xxxx");
}

// Failures that end a transfer at once, with their texts.
TEST(BinaryMemoryTransfer, FailuresEndTheTransferWithTheirTexts) {
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "ten.bin";
    write_file(file, std::string(10, 'a'));
    // Each case runs one transfer that must throw, and the whole message is compared. The name
    // only labels a failed expectation.
    struct Case {
        const char* name;
        std::function<void(model_thread&, zel::progress&)> action;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing file",
         [&](model_thread& t, zel::progress& p) {
             LoadBinaryFileToMemory(t, descriptor, TargetAddress(0x1000, 1), 0, 1,
                                    scratch.path() + "none.bin", p);
         },
         "Failed to open binary file '" + scratch.path() + "none.bin'."},
        {"unwritable file",
         [&](model_thread& t, zel::progress& p) {
             SaveMemoryToBinaryFile(t, descriptor, TargetAddress(0x1000, 1), 1,
                                    scratch.path() + "no/such/dir.bin", p);
         },
         "Failed to open binary file '" + scratch.path() + "no/such/dir.bin'."},
        {"offset past the end",
         [&](model_thread& t, zel::progress& p) {
             // The offset is checked when the file is opened, so 11 in a file of 10 bytes fails
             // even though no data is wanted.
             LoadBinaryFileToMemory(t, descriptor, TargetAddress(0x1000, 1), 11, 0, file, p);
         },
         "Error failed to move to requested start offset in data file"},
        {"offset at the end, one byte wanted",
         [&](model_thread& t, zel::progress& p) {
             // An offset equal to the size passes that check; the failure comes from reading the
             // first chunk, which finds no byte left.
             LoadBinaryFileToMemory(t, descriptor, TargetAddress(0x1000, 1), 10, 1, file, p);
         },
         "Error reading data from file"},
        {"file shorter than the length",
         [&](model_thread& t, zel::progress& p) {
             LoadBinaryFileToMemory(t, descriptor, TargetAddress(0x1000, 1), 0, 11, file, p);
         },
         "Error reading data from file"},
        {"no memory to write",
         [&](model_thread& t, zel::progress& p) {
             // Offset 2 and length 8 end exactly at the end of the file. The read therefore
             // succeeds and the error can only come from the write, for which nothing is mapped at
             // this address.
             LoadBinaryFileToMemory(t, descriptor, TargetAddress(0x90000000, 1), 2, 8, file, p);
         },
         "Error writing 8 bytes memory at 0x90000000"},
        {"no memory to read",
         [&](model_thread& t, zel::progress& p) {
             // The address has all 64 bits in use, so the text also shows that its upper half is
             // neither cut off nor lost in the formatting.
             SaveMemoryToBinaryFile(t, descriptor, TargetAddress(0xFFFFFFFFABCD0000ull, 2), 16,
                                    scratch.path() + "out.bin", p);
         },
         "Error reading 16 bytes from memory at 0xFFFFFFFFABCD0000"},
    };
    for (const Case& c : cases) {
        // A new thread for each case keeps the connection counts apart.
        model_thread thread;
        thread.map(0x1000, 0x2000);
        recording_progress progress;
        EXPECT_EQ(test_support::message_of<Scripting::Error>([&] { c.action(thread, progress); }),
                  c.message)
            << c.name;
        // A connection made for the transfer is always given up again.
        EXPECT_EQ(thread.connects, thread.disconnects) << c.name;
    }

    // An offset equal to the size with nothing to move is accepted.
    model_thread thread;
    // Here the offset check passes and the loop has nothing to do, so the file is never read and
    // the closing report still appears.
    recording_progress progress;
    LoadBinaryFileToMemory(thread, descriptor, TargetAddress(0x1000, 1), 10, 0, file, progress);
    EXPECT_TRUE(thread.requests.empty());
    EXPECT_EQ(lines_at(progress, zel::log_level::info).size(), 2u);
}

// The target is connected for the transfer when it was not, and left as it was found.
TEST(BinaryMemoryTransfer, ConnectsTheTargetOnlyWhenNeeded) {
    test_support::scratch_directory scratch;
    write_file(scratch.path() + "f.bin", "abcd");
    // A thread that starts disconnected must be connected once and released afterwards. One that
    // is already connected must see no further connect and must still be connected at the end.
    for (bool already : {false, true}) {
        model_thread thread;
        thread.map(0, 0x100);
        thread.connected = already;
        recording_progress progress;
        LoadBinaryFileToMemory(thread, descriptor, TargetAddress(0, 1), 0, 4,
                               scratch.path() + "f.bin", progress);
        EXPECT_EQ(thread.connects, already ? 0 : 1);
        EXPECT_EQ(thread.connected, already);
    }
    model_thread refusing;
    refusing.connectable = false;
    recording_progress progress;
    // The connection is required before the first chunk, so no memory request is made. Its error
    // is caught here as a std::runtime_error, and its text reaches the caller unchanged.
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] {
                  SaveMemoryToBinaryFile(refusing, descriptor, TargetAddress(0, 1), 4,
                                         scratch.path() + "g.bin", progress);
              }),
              "Failed to connect to target");
    EXPECT_TRUE(refusing.requests.empty());
}

// The closing report's time and rate; a transfer under a millisecond still has a rate.
TEST(BinaryMemoryTransfer, ReportsTimeAndRate) {
    struct Case {
        std::uint64_t elapsed_us;
        std::uint64_t bytes;
        const char* line;
    };
    // 1500000 us is 1.5 s, and 3072 Kb over that gives 2048. 2500 us is cut to 2 ms, so 2 Kb gives
    // 1000, although the time prints as 0.00. 500 us is no whole millisecond, so the rate comes
    // from the microseconds: 1 Kb in 0.0005 s is 2000. With 0 us one microsecond is assumed, which
    // gives 1000000.
    const Case cases[] = {
        {1500000, 3 * 1024 * 1024, "Transferred in 1.50 seconds at 2048Kb/sec"},
        {2500, 2048, "Transferred in 0.00 seconds at 1000Kb/sec"},
        {500, 1024, "Transferred in 0.00 seconds at 2000Kb/sec"},
        {0, 1024, "Transferred in 0.00 seconds at 1000000Kb/sec"},
        {0, 0, "Transferred in 0.00 seconds at 0Kb/sec"},
    };
    for (const Case& c : cases) {
        elapsed_timer stopwatch;
        // Start and end are given as fixed clock readings, so the elapsed time is exact and the
        // test does not depend on the speed of the machine.
        stopwatch.reset(elapsed_timer::running, 1000);
        recording_progress progress;
        ReportTransfer(progress, stopwatch, c.bytes, 1000 + c.elapsed_us);
        EXPECT_EQ(progress.percentages, std::vector<double>{100.0});
        EXPECT_EQ(lines_at(progress, zel::log_level::info),
                  (std::vector<std::string>{c.line, "Transfer complete"}));
    }
}

// A thread of the simulated board reached through XQ-sim and the probe protocol client. Like a
// thread's memory map, it cuts each access at the end of the board's RAM and sends the pieces
// one by one; XQ-sim decides what each piece gives. Words move in the board's (little-endian)
// order, so the buffer holds memory's bytes.
class board_thread : public MemoryThread {
public:
    explicit board_thread(xq_sim_board::session& session) : session_(session) {}

    // The descriptor is left unnamed and unused. Words of 4 bytes are moved: count is a number of
    // words, while offset is a position in bytes.
    MemoryAccessResults WriteMemoryChecked(const TargetAddress& address, std::uint64_t length,
                                           const std::uint8_t* data, const MemoryAccessDescriptor&,
                                           MemNotify* notifier) override {
        return access(address, length, notifier,
                      [&](const TargetAddress& at, std::uint64_t offset, std::uint32_t count,
                          std::uint32_t& done) {
                          session_.device().WriteMemory(
                              session_.core, 0, at, 4, count, data + offset, done,
                              xq_sim_board::host_order, nullptr, std::nullopt);
                      });
    }
    MemoryAccessResults ReadMemoryChecked(const TargetAddress& address, std::uint64_t length,
                                          std::uint8_t* buffer, const MemoryAccessDescriptor&,
                                          MemNotify* notifier) override {
        return access(address, length, notifier,
                      [&](const TargetAddress& at, std::uint64_t offset, std::uint32_t count,
                          std::uint32_t& done) {
                          session_.device().ReadMemory(
                              session_.core, 0, at, 4, count, buffer + offset, done,
                              xq_sim_board::host_order, nullptr, std::nullopt);
                      });
    }
    bool IsConnected() const override { return connected_; }
    // The flag is all that connecting means here, since the session is already open; it lets a
    // test see whether the transfer gave its connection up.
    bool Connect() override { return connected_ = true; }
    void Disconnect() override { connected_ = false; }

private:
    // Shared by reading and writing: move does one piece and sets done to the words it
    // transferred. Each piece gives a success result, a failure result or both, in address order.
    template <typename Move>
    MemoryAccessResults access(const TargetAddress& address, std::uint64_t length,
                               MemNotify* notifier, Move move) {
        MemoryAccessResults results;
        std::uint64_t offset = 0;
        while (offset < length) {
            TargetAddress at = address;
            at += offset;
            std::uint64_t piece = length - offset;
            // Only a piece that starts below the end of the RAM and crosses it is cut. With 0x200
            // bytes starting 0x100 below the end, the first piece is 0x100 bytes and the second,
            // starting at the end, takes the remaining 0x100 uncut.
            if (at.value < xq_sim_board::ram_end && at.value + piece > xq_sim_board::ram_end) {
                piece = xq_sim_board::ram_end - at.value;
            }
            const std::uint32_t count = static_cast<std::uint32_t>(piece / 4);
            std::uint32_t done = 0;
            std::string failure;
            // An exception is turned into the text of a failed result, so the loop goes on with
            // the next piece and the caller sees a partial failure instead of a throw.
            try {
                move(at, offset, count, done);
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
            // done may lie between zero and count. If 0x10 of 0x40 words were moved, the first
            // 0x40 bytes are added as successful and the 0xC0 bytes after them as denied.
            if (done > 0) {
                results.AddResult(at, std::uint64_t{done} * 4, Successful);
            }
            if (done < count) {
                TargetAddress rest = at;
                rest += std::uint64_t{done} * 4;
                // A piece can stop short without an exception; it then gets a text of its own that
                // names the first address not transferred.
                results.AddResult(rest, std::uint64_t{count - done} * 4, DeniedByZiz,
                                  failure.empty() ? "short transfer at " + rest.ToString()
                                                  : failure);
            }
            offset += piece;
        }
        // The notifier hears once per access, of the full length, including bytes that failed.
        NotifyBytes(notifier, length);
        return results;
    }

    xq_sim_board::session& session_;
    bool connected_ = false;
};

#ifdef XQ_MIPS_OBJCOPY_LE
const char* const objcopy_le = XQ_MIPS_OBJCOPY_LE;
#else
const char* const objcopy_le = nullptr;
#endif

// Gives each test a board session of its own with the demo program loaded, and a scratch directory
// for its files.
class BinaryMemoryTransferOnBoard : public testing::Test {
protected:
    void SetUp() override {
        if (!xq_sim_board::available() || objcopy_le == nullptr) {
            // A missing tool fails the test instead of skipping it. The fatal failure also leaves
            // SetUp here, before a session is started, and keeps the test body from running.
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or objcopy are not built here";
        }
        elf_ = xq_sim_board::program("demo", false);
        session_ = std::make_unique<xq_sim_board::session>(
            std::vector<std::string>{"--tap", "mips32,endian=little", "--elf", elf_},
            "binary transfer");
        // The processor is stopped before a test body runs, so the program does not change memory
        // while it is being compared.
        session_->halt();
        session_->wait_stopped();
    }

    std::string elf_;
    std::unique_ptr<xq_sim_board::session> session_;
    test_support::scratch_directory scratch_;
};

// A file crossing the chunk size goes into the board's RAM and back out unchanged (cmp).
TEST_F(BinaryMemoryTransferOnBoard, FileRoundTripsThroughTheBoardsRam) {
    const std::string source = scratch_.path() + "source.bin";
    const std::string saved = scratch_.path() + "saved.bin";
    // The extra 0x2000 bytes force a second, shorter chunk in both directions.
    write_file(source, random_bytes(chunk + 0x2000, 4));
    board_thread thread(*session_);
    recording_progress progress;
    LoadBinaryFileToMemory(thread, descriptor, TargetAddress(xq_sim_board::scratch_area, 1), 0,
                           chunk + 0x2000, source, progress);
    SaveMemoryToBinaryFile(thread, descriptor, TargetAddress(xq_sim_board::scratch_area, 1),
                           chunk + 0x2000, saved, progress);
    EXPECT_TRUE(same_files(source, saved));
    // The thread starts out disconnected, so each transfer makes a connection of its own and must
    // have given it up by now.
    EXPECT_FALSE(thread.IsConnected());
}

// The program's text as the board holds it equals the section as objcopy writes it.
TEST_F(BinaryMemoryTransferOnBoard, SavedMemoryEqualsTheProgramsSection) {
    const std::string section = scratch_.path() + "text.bin";
    ASSERT_TRUE(test_support::run_program(
                    {objcopy_le, "-O", "binary", "--only-section=.text", elf_, section})
                    .succeeded());
    const std::string expected = test_support::file_contents(section);
    // An empty section would make the comparison succeed without reading anything from the board.
    ASSERT_FALSE(expected.empty());
    // The comparison relies on _start being the first address of the .text section, because the
    // extracted file begins with that section's first byte.
    const std::uint32_t text_start = xq_sim_board::symbols_of(elf_).at("_start").address;
    board_thread thread(*session_);
    recording_progress progress;
    const std::string saved = scratch_.path() + "saved.bin";
    SaveMemoryToBinaryFile(thread, descriptor, TargetAddress(text_start, 1), expected.size(), saved,
                           progress);
    EXPECT_TRUE(same_files(section, saved));
}

// A range running off the end of the RAM: the part inside is saved, the rest is logged and
// the transfer ends with its error.
TEST_F(BinaryMemoryTransferOnBoard, RangeReachingUnmappedMemoryFailsInPart) {
    board_thread thread(*session_);
    recording_progress progress;
    const std::uint32_t start = xq_sim_board::ram_end - 0x100;
    // 0x40 words of 4 bytes fill exactly the 0x100 bytes that remain up to the end of the RAM.
    session_->write_words(start, std::vector<std::uint32_t>(0x40, 0x11223344));
    const std::string saved = scratch_.path() + "saved.bin";
    EXPECT_EQ(test_support::message_of<Scripting::Error>([&] {
                  SaveMemoryToBinaryFile(thread, descriptor, TargetAddress(start, 1), 0x200, saved,
                                         progress);
              }),
              "Not all data was read successfully");
    // The part beyond the RAM is one piece and so gives one failed stretch, logged as one line.
    EXPECT_EQ(lines_at(progress, zel::log_level::error).size(), 1u);
    const std::string file = test_support::file_contents(saved);
    ASSERT_EQ(file.size(), 0x200u);
    std::string inside;
    for (int i = 0; i < 0x40; ++i) {
        // The board is little-endian, so the word 0x11223344 lies in memory, and therefore in the
        // file, with its lowest byte 0x44 first.
        inside += "\x44\x33\x22\x11";
    }
    EXPECT_EQ(file.substr(0, 0x100), inside);
}

} // namespace
