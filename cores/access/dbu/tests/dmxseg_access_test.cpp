/*
 * Checks how DMXSEG reads and writes become register exchanges or transfer-engine calls, using a
 * fake register set that records its calls as text and keeps the words written. A test acts
 * through dmxseg_access, then filters the recorded calls by prefix or counts them by suffix, and
 * compares memory words, failure texts and log lines. An exchange is an optional address write, a
 * data scan marked start and polls until done; the expected position carried between exchanges is
 * the state most cases turn on. Block and non-blocking requests build on the same paths, and
 * range_pieces supplies the splitting.
 */
#include "cores/access/dbu/dmxseg_access.h"

#include "cores/access/tests/support/fake_dbu_regs.h"
#include "cores/access/tests/support/logged_test.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/base/exceptions.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using access_test::logged;
using access_testing::fake_dbu_regs;
using session_test::failure_of;

// Base of the segment; the tests add offsets to it. Recorded exchange addresses keep the low 24
// bits plus 0x100000 for a write and 0x800000 for a wide exchange, so offset 0xFC0 shows as
// 0x200fc0, 0x300fc0, 0xa00fc0 or 0xb00fc0.
constexpr std::uint64_t dmxseg = 0xFFFFFFFFFF200000ull;

using lines = std::vector<std::string>;

// The recorded calls that start with the prefix.
lines calls_starting(const fake_dbu_regs& regs, const std::string& prefix) {
    lines found;
    // copy_if keeps the order of the calls, so comparing the result with a list checks their
    // sequence as well as their number.
    std::copy_if(regs.calls.begin(), regs.calls.end(), std::back_inserter(found),
                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    return found;
}

// Counts calls by how they end. Data scans end in "start" or "poll", so counting "start" gives the
// number of exchanges, whatever their data.
std::size_t count_of(const fake_dbu_regs& regs, const std::string& suffix) {
    return static_cast<std::size_t>(
        std::count_if(regs.calls.begin(), regs.calls.end(), [&](const std::string& call) {
            // The length test has to come first: for a call shorter than the suffix the
            // subtraction would wrap around and compare would throw.
            return call.size() >= suffix.size() &&
                   call.compare(call.size() - suffix.size(), suffix.size(), suffix) == 0;
        }));
}

// The exchange paths: no transfer engine.
class DmxsegAccessTest : public access_test::logged_test {
protected:
    // Starts from the built-in defaults and changes the two engine switches alone, so other
    // settings behave as they would without a record.
    static core_part settings_with(bool fast_read, bool fast_write) {
        core_part settings = default_settings().core;
        settings.ejtag.fpga_fast_read = fast_read;
        settings.ejtag.fpga_fast_write = fast_write;
        return settings;
    }

    // The request works directly on the caller's vector, which must outlive it and must not be
    // resized meanwhile; block reads put their results there. The end of the range is exclusive,
    // so length 12 covers three words.
    static memory::request request_over(std::uint64_t start, std::uint64_t length,
                                        std::uint32_t width, std::vector<std::uint32_t>& words) {
        memory::request r(0, zel::make_range(start, start + length, TargetAddress::kind_64),
                          reinterpret_cast<std::uint8_t*>(words.data()), std::uint8_t{0});
        // Element size in bytes, which decides how a block is cut into accesses; it is separate
        // from the length of the range.
        r.width = width;
        return r;
    }

    fake_dbu_regs regs;
    core_part settings = settings_with(true, true);
    // Declared last because it is built from regs and settings. It works on the same regs object,
    // so a test can change the fake's flags between accesses.
    dmxseg_access access{regs, &settings};
};

// Consecutive exchanges skip the address write where the DBU is expected to be already: 8 bytes
// on after a write, narrow or wide, or a wide read; 4 after a narrow read.
TEST_F(DmxsegAccessTest, PositionCacheSkipsRedundantAddressWrites) {
    // The addresses column lists the address writes expected for the whole action; an exchange
    // that relies on the position leaves no entry.
    struct row {
        const char* name;
        std::function<void(dmxseg_access&, fake_dbu_regs&)> action;
        lines addresses;
    };
    const std::vector<row> rows = {
        {"narrow writes 8 apart",
         [](dmxseg_access& a, fake_dbu_regs& r) {
             a.write32(dmxseg + 0xFC0, 1);
             // The write at 0xFC0 leaves the DBU at 0xFC8, exactly where this one goes, so no
             // second address is written.
             a.write32(dmxseg + 0xFC8, 2);
             EXPECT_EQ(r.word(0xFC0), 1u);
             EXPECT_EQ(r.word(0xFC8), 2u);
         },
         {"address 0x300fc0"}},
        {"narrow writes 4 apart",
         [](dmxseg_access& a, fake_dbu_regs& r) {
             a.write32(dmxseg + 0xFC0, 1);
             // 4 on is not where a narrow write leaves the DBU (0xFC8), so skipping the address
             // here would put the word in the wrong place.
             a.write32(dmxseg + 0xFC4, 2);
             EXPECT_EQ(r.word(0xFC0), 1u);
             EXPECT_EQ(r.word(0xFC4), 2u);
         },
         {"address 0x300fc0", "address 0x300fc4"}},
        {"wide writes in a row",
         [](dmxseg_access& a, fake_dbu_regs& r) {
             a.write64(dmxseg + 0xFC0, 0x2222222211111111ull);
             a.write64(dmxseg + 0xFC8, 0x4444444433333333ull);
             EXPECT_EQ(r.word(0xFC4), 0x22222222u);
             EXPECT_EQ(r.word(0xFC8), 0x33333333u);
         },
         {"address 0xb00fc0"}},
        {"a wide write where a narrow one left off",
         [](dmxseg_access& a, fake_dbu_regs&) {
             a.write32(dmxseg + 0xFC0, 1);
             // The position 0xFC8 matches but the width does not. The address write also carries
             // the wide flag, so it cannot be skipped.
             a.write64(dmxseg + 0xFC8, 2);
         },
         {"address 0x300fc0", "address 0xb00fc8"}},
        {"narrow reads 4 apart",
         [](dmxseg_access& a, fake_dbu_regs& r) {
             r.set_word(0xFC0, 0xA);
             r.set_word(0xFC4, 0xB);
             EXPECT_EQ(a.read32(dmxseg + 0xFC0), 0xAu);
             // A narrow read moves on by 4, so the next word needs no address, unlike the narrow
             // writes above.
             EXPECT_EQ(a.read32(dmxseg + 0xFC4), 0xBu);
         },
         {"address 0x200fc0"}},
        {"wide reads in a row",
         [](dmxseg_access& a, fake_dbu_regs& r) {
             r.set_word(0xFC8, 0xC);
             r.set_word(0xFCC, 0xD);
             a.read64(dmxseg + 0xFC0);
             EXPECT_EQ(a.read64(dmxseg + 0xFC8), 0x0000000D0000000Cull);
         },
         {"address 0xa00fc0"}},
        {"a read where a write left off",
         [](dmxseg_access& a, fake_dbu_regs&) {
             a.write32(dmxseg + 0xFC0, 1);
             // Again the right position with the wrong kind: the write flag has to be taken back
             // before a read.
             a.read32(dmxseg + 0xFC8);
         },
         {"address 0x300fc0", "address 0x200fc8"}},
        {"a 64-bit write at an upper half is two narrow writes",
         [](dmxseg_access& a, fake_dbu_regs& r) {
             // 0xFC4 is not 8-byte aligned, so the low half goes to 0xFC4 and the high half to
             // 0xFC8. The first narrow write moves the DBU on to 0xFCC, hence the second address.
             // The zero checks show that the neighbouring words stay untouched.
             a.write64(dmxseg + 0xFC4, 0x2222222211111111ull);
             EXPECT_EQ(r.word(0xFC4), 0x11111111u);
             EXPECT_EQ(r.word(0xFC8), 0x22222222u);
             EXPECT_EQ(r.word(0xFC0), 0u);
             EXPECT_EQ(r.word(0xFCC), 0u);
         },
         {"address 0x300fc4", "address 0x300fc8"}},
        {"a 64-bit read at an upper half is two narrow reads",
         [](dmxseg_access& a, fake_dbu_regs& r) {
             // The 0x1 and 0x2 around the two wanted words would show up in the result if an
             // aligned 64-bit read were used instead. The halves are 4 apart, so one address write
             // serves both narrow reads.
             r.set_word(0xFC0, 0x1);
             r.set_word(0xFC4, 0xA);
             r.set_word(0xFC8, 0xB);
             r.set_word(0xFCC, 0x2);
             EXPECT_EQ(a.read64(dmxseg + 0xFC4), 0x0000000B0000000Aull);
             EXPECT_EQ(count_of(r, "start"), 2u);
         },
         {"address 0x200fc4"}},
    };
    for (const row& r : rows) {
        // A new access object has no known position, so the first exchange of a row has to write
        // its address.
        fake_dbu_regs fresh;
        dmxseg_access a(fresh, &settings);
        r.action(a, fresh);
        EXPECT_EQ(calls_starting(fresh, "address"), r.addresses) << r.name;
    }
}

// A narrow exchange carries the word in the half of the 64-bit data that its address selects;
// the polls repeat the data.
TEST_F(DmxsegAccessTest, NarrowWritesPutTheWordInItsHalf) {
    // Address bit 2 picks the half: 0xFC4 has it set and puts the word in bits 32-63, 0xFD0 has it
    // clear and uses bits 0-31. The other half is sent as zero.
    access.write32(dmxseg + 0xFC4, 0x12345678);
    access.write32(dmxseg + 0xFD0, 0x9ABCDEF0);
    EXPECT_EQ(calls_starting(regs, "data"),
              (lines{"data 0x1234567800000000 start", "data 0x1234567800000000 poll",
                     "data 0x000000009abcdef0 start", "data 0x000000009abcdef0 poll"}));
}

// The done bit is looked at before each of at most 50 polling exchanges; the status of the
// last is not looked at.
TEST_F(DmxsegAccessTest, ExchangesGiveUpAfterFiftyPolls) {
    struct row {
        unsigned polls_before_done;
        bool never;
        std::size_t polls;
        bool completes;
    };
    // With 48 the 49th poll brings the done bit, which is seen before a 50th would start. With 49
    // it comes with the 50th poll, whose status goes unread, so the access times out although the
    // DBU has finished.
    const row rows[] = {
        {0, false, 1, true},
        {48, false, 49, true},
        {49, false, 50, false},
        {0, true, 50, false},
    };
    for (const row& r : rows) {
        for (bool writing : {true, false}) {
            // Empties the log for each run, so the timeout line found below belongs to this access
            // and not to an earlier one.
            server_log_detail::reset_for_tests();
            set_log_level(server_log_level::debug);
            fake_dbu_regs fresh;
            fresh.polls_before_done = r.polls_before_done;
            fresh.never_done = r.never;
            // Puts a known word in place, so a read that completes can be told from one that
            // returns nothing useful.
            fresh.set_word(0xFC0, 0x55);
            dmxseg_access a(fresh, &settings);
            const session_test::failure f = failure_of([&] {
                if (writing) {
                    a.write32(dmxseg + 0xFC0, 0xCAFEF00D);
                } else {
                    EXPECT_EQ(a.read32(dmxseg + 0xFC0), 0x55u);
                }
            });
            EXPECT_EQ(count_of(fresh, "poll"), r.polls) << r.polls_before_done;
            // The write's text quotes the value, with eight digits for a narrow access; a read has
            // no value to quote.
            const std::string timeout =
                writing ? "DMXSEG write to address 0xffffffffff200fc0 of value 0xcafef00d timed "
                          "out waiting for completion."
                        : "DMXSEG read of address 0xffffffffff200fc0 timed out waiting for "
                          "completion.";
            EXPECT_EQ(f.text, r.completes ? "no error" : timeout) << r.polls_before_done;
            if (!r.completes) {
                EXPECT_EQ(f.category, 2);
                EXPECT_EQ(f.code, 1);
                // 255 stands in the position field of these log lines, and the logged text is the
                // exception's text plus a newline.
                EXPECT_TRUE(logged(255, 1, "log_and_raise", timeout + "\n"));
            }
        }
    }
}

TEST_F(DmxsegAccessTest, ErrorsNameTheDbusErrorCode) {
    struct row {
        std::uint32_t control;
        const char* reason;
    };
    // The code is bits 4-5 of the control value: 0x12 gives 1 and 0x3020 gives 2. The other bits
    // set in the rows check that they are masked off.
    const row rows[] = {
        {0x0000000F, "0 - No error."},
        {0x00000012, "1 - DMX access outside of memory range."},
        {0x00003020,
         "2 - Reset occurred in one or more cores. Query CPC to determine which one(s)."},
        {0xFFFFFFFF, "3 - Both reset and DMX access range errors occurred."},
    };
    for (const row& r : rows) {
        regs.report_error = true;
        regs.control = r.control;
        const dmxseg_error_state state = access.dmxseg_error();
        EXPECT_EQ(std::to_string(state.code) + " - " + state.text, r.reason);
        const std::string reason = std::string("(") + r.reason + ")";
        // The failure names the address and the full 16-digit value, and appends the reason that
        // dmxseg_error gives for the same control value.
        EXPECT_EQ(failure_of([&] { access.write64(dmxseg + 0x10, 0x1122334455667788ull); }).text,
                  "DMXSEG write to address 0xffffffffff200010 of value 0x1122334455667788 "
                  "completed with an error. " +
                      reason);
        EXPECT_EQ(failure_of([&] { access.read64(dmxseg + 0x18); }).text,
                  "DMXSEG read of address 0xffffffffff200018 completed with an error. " + reason);
    }
    // Nothing is retried, and the position is unknown after a failure: the next access writes
    // its address again.
    regs.calls.clear();
    regs.report_error = false;
    // 0x20 is 8 on from the failed wide read at 0x18, just where a successful read would have left
    // the DBU. The address written here shows that the failure discarded the position.
    access.read64(dmxseg + 0x20);
    EXPECT_EQ(calls_starting(regs, "address"), (lines{"address 0xa00020"}));
}

TEST_F(DmxsegAccessTest, TransferEngineServesTheAccessesTheSettingsAllow) {
    struct row {
        const char* name;
        bool engine, fast_read, fast_write;
        bool engine_reads, engine_writes;
    };
    // The engine is used if it is present and the setting for that direction allows it; reads and
    // writes are decided separately.
    const row rows[] = {
        {"no engine", false, true, true, false, false},
        {"engine", true, true, true, true, true},
        {"engine, fast writes off", true, true, false, true, false},
        {"engine, fast reads off", true, false, true, false, true},
    };
    for (const row& r : rows) {
        fake_dbu_regs fresh;
        fresh.engine = r.engine;
        fresh.set_word(0xFC0, 0x11);
        fresh.set_word(0xFC4, 0x22);
        core_part s = settings_with(r.fast_read, r.fast_write);
        dmxseg_access a(fresh, &s);
        // The results have to be the same on both paths, so these value checks do not depend on
        // the row.
        EXPECT_EQ(a.read32(dmxseg + 0xFC4), 0x22u) << r.name;
        EXPECT_EQ(a.read64(dmxseg + 0xFC0), 0x0000002200000011ull) << r.name;
        a.write32(dmxseg + 0xFD0, 0x33);
        a.write64(dmxseg + 0xFD8, 0x0000005500000044ull);
        EXPECT_EQ(fresh.word(0xFD0), 0x33u) << r.name;
        EXPECT_EQ(fresh.word(0xFDC), 0x55u) << r.name;
        // Engine calls carry the offset within the segment, without the flags of an exchange
        // address, and a count of 32-bit words: 1 for read32, 2 for read64.
        const lines engine_reads = {"engine read 0x000fc4 1", "engine read 0x000fc0 2"};
        const lines engine_writes = {"engine write 0x000fd0 1", "engine write 0x000fd8 2"};
        EXPECT_EQ(calls_starting(fresh, "engine read"), r.engine_reads ? engine_reads : lines{})
            << r.name;
        EXPECT_EQ(calls_starting(fresh, "engine write"), r.engine_writes ? engine_writes : lines{})
            << r.name;
        // Each access the engine does not take starts one exchange. With fast writes off, the two
        // reads add none and the two writes add 2.
        EXPECT_EQ(count_of(fresh, "start"),
                  (r.engine_reads ? 0u : 2u) + (r.engine_writes ? 0u : 2u))
            << r.name;
    }
    // Without a settings record the built-in defaults allow both.
    fake_dbu_regs fresh;
    fresh.engine = true;
    // The settings pointer may be null.
    dmxseg_access defaults(fresh, nullptr);
    defaults.read32(dmxseg);
    defaults.write32(dmxseg, 1);
    EXPECT_EQ(count_of(fresh, "start"), 0u);
}

TEST_F(DmxsegAccessTest, EnginePathsCheckValidAndReportFailures) {
    regs.engine = true;
    // The value the fake returns for the exchange address. Bit 0 is the valid flag and is clear
    // here, so both transfers below warn and still go ahead.
    regs.dx_address_read = 0x000FC0;
    const std::uint32_t words[2] = {1, 2};
    access.fpga_write(dmxseg + 0xFC0, words, 2);
    // A missing valid flag is only logged.
    EXPECT_EQ(regs.calls, (lines{"read address", "engine write 0x000fc0 2"}));
    EXPECT_TRUE(logged(255, 2, "fpga_write", "VALID NOT SET BEFORE FPGA TRANSACTION 0x00000fc0"));
    std::uint32_t back[2] = {};
    access.fpga_read(dmxseg + 0xFC0, back, 2);
    // The read returns the second word that the write above stored, so the warning did not stop
    // either transfer.
    EXPECT_EQ(back[1], 2u);
    EXPECT_TRUE(logged(255, 2, "fpga_read", "VALID NOT SET BEFORE FPGA TRANSACTION 0x00000fc0"));

    // Bit 0 set: the valid check passes, and what fails from here on is the engine's own result.
    regs.dx_address_read = 1;
    regs.engine_result = false;
    regs.control = 0x10;
    // A false result from the engine becomes an exception with the reason taken from control: 0x10
    // is code 1. The text says "write of address" and quotes no value, unlike that of an exchange.
    EXPECT_EQ(failure_of([&] { access.fpga_write(dmxseg + 0x100, words, 2); }).text,
              "DMXSEG write of address 0xffffffffff200100 completed with an error. (1 - DMX "
              "access outside of memory range.)");
    // read64 reaches the same failure because the fixture's settings let the engine serve reads.
    const session_test::failure read = failure_of([&] { access.read64(dmxseg + 0x108); });
    EXPECT_EQ(read.category, 2);
    EXPECT_EQ(read.code, 1);
    EXPECT_EQ(read.text, "DMXSEG read of address 0xffffffffff200108 completed with an error. (1 - "
                         "DMX access outside of memory range.)");
}

// The engine moves the exchange address itself, so an exchange after it writes the address
// again even where the last exchange left the DBU.
TEST_F(DmxsegAccessTest, EngineAccessesForgetThePosition) {
    // The three entry points that use the engine directly, whatever the settings say.
    const std::function<void(dmxseg_access&)> engine_accesses[] = {
        [](dmxseg_access& a) {
            const std::uint32_t word = 1;
            a.fpga_write(dmxseg + 0x400, &word, 1);
        },
        [](dmxseg_access& a) {
            std::uint32_t word = 0;
            a.fpga_read(dmxseg + 0x400, &word, 1);
        },
        [](dmxseg_access& a) {
            std::vector<std::uint32_t> words = {1};
            a.write_non_blocking(request_over(dmxseg + 0x400, 4, 4, words));
        },
    };
    for (const auto& engine_access : engine_accesses) {
        fake_dbu_regs fresh;
        fresh.engine = true;
        // Both switches are off so that write32 stays an exchange although the fake has an engine;
        // otherwise no address writes would be recorded.
        core_part exchanges_only = settings_with(false, false);
        dmxseg_access a(fresh, &exchanges_only);
        a.write32(dmxseg + 0xFC0, 1);
        engine_access(a);
        // 0xFC8 is where the first narrow write left the DBU, so a position kept across the engine
        // access would skip this address and the second entry would be missing.
        a.write32(dmxseg + 0xFC8, 2);
        EXPECT_EQ(calls_starting(fresh, "address"),
                  (lines{"address 0x300fc0", "address 0x300fc8"}));
    }
}

TEST_F(DmxsegAccessTest, BlocksMoveByElementSize) {
    struct row {
        const char* name;
        std::uint32_t width;
        std::uint64_t length;
        bool engine;
        lines engine_calls; // for the write; the read makes the same as reads
        std::size_t exchanges;
        std::size_t words_moved;
    };
    // Widths 8 and 16 both move 64-bit words, so 12 bytes at width 8 are one exchange of two words
    // and the last word is left alone. For the engine 0x4008 bytes split into 0x4000 (4096 words
    // at 0x2d00) and 8 (2 words at 0x6d00).
    const row rows[] = {
        {"words by exchange", 4, 12, false, {}, 3, 3},
        {"64-bit words by exchange", 8, 16, false, {}, 2, 4},
        {"128-bit elements as 64-bit words", 16, 32, false, {}, 4, 8},
        {"64-bit words drop a trailing word", 8, 12, false, {}, 1, 2},
        {"words by the engine, in pieces",
         4,
         0x4008,
         true,
         {"engine write 0x002d00 4096", "engine write 0x006d00 2"},
         0,
         0x4008 / 4},
        {"64-bit words by the engine", 8, 24, true, {"engine write 0x002d00 6"}, 0, 6},
        {"a trailing word stays behind on the engine too",
         16,
         20,
         true,
         {"engine write 0x002d00 4"},
         0,
         4},
    };
    const std::uint64_t start = dmxseg + 0x2D00;
    for (const row& r : rows) {
        // One word more than the range, as a guard: it must not be written to the segment, nor
        // filled by the read.
        const std::size_t buffer_words = static_cast<std::size_t>(r.length / 4 + 1);
        std::vector<std::uint32_t> out(buffer_words);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Non-zero and different for each word, so a word left out, shifted or swapped cannot
            // pass for the right one or for untouched memory.
            out[i] = 0x1000 + static_cast<std::uint32_t>(i);
        }
        fake_dbu_regs fresh;
        fresh.engine = r.engine;
        dmxseg_access a(fresh, &settings);
        a.block_write(request_over(start, r.length, r.width, out));
        EXPECT_EQ(calls_starting(fresh, "engine"), r.engine_calls) << r.name;
        EXPECT_EQ(count_of(fresh, "start"), r.exchanges) << r.name;
        for (std::size_t i = 0; i < buffer_words; ++i) {
            // Words past words_moved have to be 0 still; this covers both the guard and a dropped
            // trailing word.
            EXPECT_EQ(fresh.word(start + 4 * i), i < r.words_moved ? out[i] : 0u)
                << r.name << " word " << i;
        }

        // Forgets the write's calls, so the counts below are those of the read.
        fresh.calls.clear();
        // The filler shows which buffer words the read left untouched.
        std::vector<std::uint32_t> in(buffer_words, 0xEEEEEEEE);
        a.block_read(request_over(start, r.length, r.width, in));
        lines reads = r.engine_calls;
        for (std::string& call : reads) {
            // Turns "engine write 0x002d00 6" into "engine read 0x002d00 6": the five letters from
            // index 7 are the direction. Reads must split in the same places as writes.
            call.replace(7, 5, "read");
        }
        EXPECT_EQ(calls_starting(fresh, "engine"), reads) << r.name;
        EXPECT_EQ(count_of(fresh, "start"), r.exchanges) << r.name;
        for (std::size_t i = 0; i < buffer_words; ++i) {
            EXPECT_EQ(in[i], i < r.words_moved ? out[i] : 0xEEEEEEEEu) << r.name << " word " << i;
        }
    }
}

TEST_F(DmxsegAccessTest, UnknownElementSizesAreRefusedWithoutALogLine) {
    std::vector<std::uint32_t> words(4);
    // 0 and 3 are no usable sizes, 2 is below a word and 32 is above the largest element; 4, 8 and
    // 16 are the sizes the block test covers.
    for (std::uint32_t width : {0u, 2u, 3u, 32u}) {
        const std::string size = std::to_string(width);
        const session_test::failure write =
            failure_of([&] { access.block_write(request_over(dmxseg, 16, width, words)); });
        EXPECT_EQ(write.category, 2);
        EXPECT_EQ(write.code, 1);
        EXPECT_EQ(write.text, "Unknown DMXSEG block write size " + size + ".");
        EXPECT_EQ(
            failure_of([&] { access.block_read(request_over(dmxseg, 16, width, words)); }).text,
            "Unknown DMXSEG block read size " + size + ".");
        EXPECT_EQ(failure_of([&] {
                      // The non-blocking form refuses with the text of the block write, and does
                      // so although this fake has no engine turned on.
                      access.write_non_blocking(request_over(dmxseg, 16, width, words));
                  }).text,
                  "Unknown DMXSEG block write size " + size + ".");
    }
    // The size is checked before any register is touched, so a refused request leaves the DBU as
    // it was.
    EXPECT_TRUE(regs.calls.empty());
    // These failures have the category and code of log_and_raise, but must not leave its line in
    // the log.
    EXPECT_EQ(access_test::logged_text().find("log_and_raise"), std::string::npos);
}

TEST_F(DmxsegAccessTest, NonBlockingWritesAreLimitedTo16KiB) {
    regs.engine = true;
    // 4097 words, one more than the limit, so that the same buffer serves the request that is
    // refused below.
    std::vector<std::uint32_t> words(16388 / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint32_t>(i);
    }
    // Exactly at the limit: 16384 bytes go out as one call of 4096 words. A block write splits
    // longer ranges, but this form does not.
    access.write_non_blocking(request_over(dmxseg + 0x2D00, 16384, 4, words));
    EXPECT_EQ(regs.calls, (lines{"non-blocking write 0x002d00 4096"}));
    // The last word, index 4095 at offset 16380, arrived, so nothing is cut off at the limit.
    EXPECT_EQ(regs.word(dmxseg + 0x2D00 + 16380), 4095u);
    EXPECT_TRUE(access.write_status());
    regs.engine_result = false;
    // The outcome of a non-blocking write is asked for afterwards and comes back as a bool, not as
    // an exception.
    EXPECT_FALSE(access.write_status());

    // A plain runtime error, not one of the server's categories.
    regs.calls.clear();
    std::string text;
    try {
        access.write_non_blocking(request_over(dmxseg + 0x2D00, 16388, 4, words));
    } catch (const exceptions::base_exception&) {
        ADD_FAILURE() << "category error";
    } catch (const std::runtime_error& e) {
        text = e.what();
    }
    EXPECT_EQ(text, "Can't DXMSEG write more than 16384 bytes per non blocking call.");
    // Refused as a whole: the first 16384 bytes are not sent either.
    EXPECT_TRUE(regs.calls.empty());

    // 64-bit elements move whole 64-bit words only.
    access.write_non_blocking(request_over(dmxseg + 0x2D00, 12, 8, words));
    // 12 bytes hold one whole 64-bit word, so two 32-bit words are sent and the third is dropped.
    // engine_result is still false, yet the call does not throw.
    EXPECT_EQ(regs.calls, (lines{"non-blocking write 0x002d00 2"}));
}

TEST_F(DmxsegAccessTest, LogAndRaiseLogsTheTextFirst) {
    const session_test::failure f = failure_of([] { log_and_raise("it broke"); });
    // Code that catches the error sees category 2 and code 1, the same pair the failed accesses
    // above report.
    EXPECT_EQ(f.category, 2);
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "it broke");
    EXPECT_TRUE(logged(255, 1, "log_and_raise", "it broke\n"));
}

TEST(RangePieces, CoverTheRangeInPiecesOfAtMostTheLargest) {
    struct row {
        std::uint64_t start, end, largest;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    };
    // The end is exclusive and the last piece takes the rest: 0x100 to 0x125 is 37 bytes, cut into
    // 16, 16 and 5. An empty or reversed range gives no pieces instead of wrapping around.
    const row rows[] = {
        {0x100, 0x100, 16, {}},
        {0x200, 0x100, 16, {}},
        {0x100, 0x108, 16, {{0x100, 8}}},
        {0x100, 0x120, 16, {{0x100, 16}, {0x110, 16}}},
        {0x100, 0x125, 16, {{0x100, 16}, {0x110, 16}, {0x120, 5}}},
        {dmxseg, dmxseg + 0x4008, 0x4000, {{dmxseg, 0x4000}, {dmxseg + 0x4000, 8}}},
    };
    for (const row& r : rows) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
        for (const range_piece& piece : range_pieces(r.start, r.end, r.largest)) {
            pieces.emplace_back(piece.start, piece.length);
        }
        EXPECT_EQ(pieces, r.pieces) << r.start << " " << r.end;
    }
    std::vector<std::uint64_t> starts;
    // The overload for a range follows the same rule: 0x30 bytes in pieces of 0x20 start at
    // 0xFF200000 and 0xFF200020. The 32-bit addresses come back without sign extension.
    for (const range_piece& piece :
         range_pieces(zel::make_range(0xFF200000, 0xFF200030, TargetAddress::kind_32), 0x20)) {
        starts.push_back(piece.start);
    }
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0xFF200000, 0xFF200020}));
    // Pieces of length 0 could not advance through the range, so this is refused with an
    // exception.
    EXPECT_THROW(range_pieces(0, 16, 0), std::invalid_argument);
}

} // namespace
