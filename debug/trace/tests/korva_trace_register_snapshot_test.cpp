/*
 * Exercises the sixteen-word register snapshot as text, as a header file beside a trace, and
 * through its per-thread accessors. Most tests start from a snapshot filled with nonzero words, so
 * a word that reads as 0 afterwards was cleared by the read and not merely left unset. The text
 * form is checked against a literal, against the bytes the trace encoder writes and against a
 * Python parser, which ties the three to one format. Damaged input is expected to give fewer
 * words, while a header that cannot be read at all leaves the snapshot as it was.
 */
#include "debug/trace/korva_trace_register_snapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/korva_trace/korva_trace_encoder.h"

namespace {

using Snapshot = KorvaTraceRegisterSnapshot;
using korva_trace_stand_in::Encoder;

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each word its own nonzero value that also tells its index: word i repeats the byte i + 1,
// so word 1 is 0x02020202 and word 15 is 0x10101010. A mixed-up index or a leftover word therefore
// shows at once.
Snapshot Counting() {
    Snapshot snapshot;
    for (unsigned i = 0; i < Snapshot::kWords; ++i) {
        snapshot.words[i] = 0x01010101u * (i + 1);
    }
    return snapshot;
}

// Value texts and the number each reads as, on the GTEXEC line.
TEST(KorvaTraceRegisterSnapshot, ValueTextsReadByTheirCPrefix) {
    // A leading 0x means hexadecimal and a leading 0 octal, so 012 reads as 10 and 08 has no valid
    // reading. A text with anything left over after the number gives 0, not the part that parsed.
    // 040000000001 is 2^32 + 1 in octal, which would read as 1 if it were cut to 32 bits.
    struct Case {
        const char* line;
        std::uint32_t value;
    } cases[] = {
        {"GTEXEC = 12", 12},
        {"GTEXEC = 012", 10},
        {"GTEXEC = 0x12", 18},
        {"GTEXEC = 0X1f", 31},
        {"GTEXEC     = 0x0000abcd", 0xABCD},
        {"  GTEXEC\t=\t0xffffffff  \r", 0xFFFFFFFF},
        {"GTEXEC = 0", 0},
        {"GTEXEC = 4294967295", 0xFFFFFFFF},
        // Two "=" make no line, even one that starts with a register name.
        {"GTEXEC = 0x12 = 3", 0},
        {"GTEXEC", 0},
        {"GTEXEC = ", 0},
        {"GTEXEC = 0x", 0},
        {"GTEXEC = 08", 0},
        {"GTEXEC = 12abc", 0},
        {"GTEXEC = 1 2", 0},
        // Numbers that do not fit 32 bits and signed texts are no values.
        {"GTEXEC = 0x100000001", 0},
        {"GTEXEC = 4294967296", 0},
        {"GTEXEC = 040000000001", 0},
        {"GTEXEC = -1", 0},
        {"GTEXEC = +5", 0},
        {"# GTEXEC     = 0x00000012", 0},
        {"gtexec = 5", 0},
    };
    for (const Case& c : cases) {
        Snapshot snapshot = Counting();
        // The second line must still be read after a bad first one, so one unreadable line does
        // not end the reading.
        std::istringstream in(std::string(c.line) + "\nTTEXEC_T3 = 7\n");
        ASSERT_TRUE(snapshot.Read(in)) << c.line;
        EXPECT_EQ(snapshot.words[Snapshot::GTEXEC], c.value) << c.line;
        EXPECT_EQ(snapshot.words[Snapshot::TTEXEC_T3], 7u) << c.line;
        // Every word without a line reads as 0.
        EXPECT_EQ(snapshot.words[Snapshot::PERF_CNT_0], 0u) << c.line;
    }
}

TEST(KorvaTraceRegisterSnapshot, WritesTheHeaderLinesInTheirOrder) {
    Snapshot snapshot = Counting();
    // The text is expected to carry 0x00010000 even though the word holds kNoVersion, so the
    // version line does not simply print the word.
    snapshot.words[Snapshot::VERSION_NO] = Snapshot::kNoVersion;
    snapshot.words[Snapshot::GTEXEC] = 0x1F;
    // The order of the lines is not the order of the words: PERF_ICORE_0, word 6, comes before
    // PERF_CHANNEL_0, word 4. The padding differs as well, with spaces before the "=" up to
    // TTEXEC_T0 and a tab from TTCTRL_T1 on.
    const std::string expected = "VERSION_NO = 0x00010000\n"
                                 "GTEXEC     = 0x0000001f\n"
                                 "PERF_CNT_0 = 0x03030303\n"
                                 "PERF_ICORE_0 = 0x07070707\n"
                                 "PERF_CHANNEL_0 = 0x05050505\n"
                                 "PERF_CNT_1 = 0x04040404\n"
                                 "PERF_ICORE_1 = 0x08080808\n"
                                 "PERF_CHANNEL_1 = 0x06060606\n"
                                 "TTCTRL_T0  = 0x09090909\n"
                                 "TTEXEC_T0  = 0x0a0a0a0a\n"
                                 "TTCTRL_T1\t= 0x0b0b0b0b\n"
                                 "TTEXEC_T1\t= 0x0c0c0c0c\n"
                                 "TTCTRL_T2\t= 0x0d0d0d0d\n"
                                 "TTEXEC_T2\t= 0x0e0e0e0e\n"
                                 "TTCTRL_T3\t= 0x0f0f0f0f\n"
                                 "TTEXEC_T3\t= 0x10101010\n";
    EXPECT_EQ(snapshot.ToText(""), expected);
    std::ostringstream prefixed;
    snapshot.Write(prefixed, "# ");
    std::string withPrefix;
    std::istringstream lines(expected);
    // getline drops the newline, so it is put back along with the prefix.
    for (std::string line; std::getline(lines, line);) {
        withPrefix += "# " + line + "\n";
    }
    EXPECT_EQ(prefixed.str(), withPrefix);

    // Read back, the version is the one written; dump lines name no register.
    Snapshot back;
    std::istringstream in(expected);
    ASSERT_TRUE(back.Read(in));
    Snapshot want = snapshot;
    want.words[Snapshot::VERSION_NO] = Snapshot::kVersion;
    EXPECT_EQ(back.words, want.words);
    // The snapshot still holds the values of the previous read, so this also shows that a read
    // starts over instead of merging into what is there.
    std::istringstream dump(withPrefix);
    ASSERT_TRUE(back.Read(dump));
    EXPECT_EQ(back.words, Snapshot().words);
}

// The encoder's header file and the snapshot's are one format: the same bytes both ways, and
// what Python reads from the snapshot's file.
TEST(KorvaTraceRegisterSnapshot, HeaderFileAgreesWithTheEncoderAndPython) {
    test_support::scratch_directory scratch;
    Encoder encoder;
    // Word 0 is the version and is left to the encoder. The product wraps at 32 bits, so i = 2
    // gives 0x3C6EF372, and because the multiplier is odd the fifteen values all differ.
    for (unsigned i = 1; i < 16; ++i) {
        encoder.registers[i] = 0x9E3779B9u * i;
    }
    encoder.Counters({1, 2, 3, 4, 5, 6, 7, 8});
    const std::string encoded = scratch.path() + "encoded.raw";
    ASSERT_TRUE(encoder.Write(encoded));
    EXPECT_EQ(HeaderFileName(encoded), encoded + ".hdr");

    Snapshot read;
    // Starting from kNoVersion makes sure that the version checked below came from the file.
    read.words[Snapshot::VERSION_NO] = Snapshot::kNoVersion;
    ASSERT_TRUE(ReadHeaderFile(encoded, read));
    EXPECT_EQ(read.words[Snapshot::VERSION_NO], Snapshot::kVersion);
    for (unsigned i = 1; i < 16; ++i) {
        EXPECT_EQ(read.words[i], encoder.registers[i]) << i;
    }

    const std::string written = scratch.path() + "written.raw";
    ASSERT_TRUE(WriteHeaderFile(written, read.ToText("")));
    EXPECT_EQ(FileBytes(written + ".hdr"), FileBytes(encoded + ".hdr"));

    // The names are listed in word order, so the output can be compared with the snapshot's words
    // by index. The pattern accepts spaces, or spaces and one tab, before the "=" and exactly
    // eight lower-case digits; a line that does not match ends the script with an error. The last
    // piece of the split is dropped because the text ends in a newline, and without that newline
    // the last register would be missing from the output.
    xq_test::python_peer peer(R"py(
import re, sys
names = ["VERSION_NO", "GTEXEC", "PERF_CNT_0", "PERF_CNT_1", "PERF_CHANNEL_0",
         "PERF_CHANNEL_1", "PERF_ICORE_0", "PERF_ICORE_1"]
for t in range(4):
    names += ["TTCTRL_T%d" % t, "TTEXEC_T%d" % t]
seen = {}
for line in open(sys.argv[1], "rb").read().decode("ascii").split("\n")[:-1]:
    m = re.fullmatch(r"([A-Z_0-9]+)( *| *\t)= 0x([0-9a-f]{8})", line)
    seen[m.group(1)] = int(m.group(3), 16)
print(" ".join("%08x" % seen[n] for n in names))
)py",
                              {written + ".hdr"});
    std::string expected;
    for (unsigned i = 0; i < 16; ++i) {
        char word[16];
        // Builds the same line that Python prints: sixteen words of eight digits with a single
        // space between them.
        std::snprintf(word, sizeof word, i == 0 ? "%08x" : " %08x",
                      static_cast<unsigned>(read.words[i]));
        expected += word;
    }
    EXPECT_EQ(peer.finish(), expected + "\n");
    EXPECT_EQ(peer.status(), 0);
}

// A header file that is missing, cut short or no header at all.
TEST(KorvaTraceRegisterSnapshot, ReadsWhatAHostileHeaderFileHolds) {
    test_support::scratch_directory scratch;
    const std::string trace = scratch.path() + "trace.raw";
    Snapshot kept = Counting();
    EXPECT_FALSE(ReadHeaderFile(trace, kept));
    EXPECT_EQ(kept.words, Counting().words);
    // A header name that is a directory opens but reads nothing: no header either.
    ASSERT_EQ(::mkdir((trace + ".hdr").c_str(), 0700), 0);
    EXPECT_FALSE(ReadHeaderFile(trace, kept));
    EXPECT_EQ(kept.words, Counting().words);
    // The directory has to go, because the cases below create a regular file under the same name.
    ASSERT_EQ(::rmdir((trace + ".hdr").c_str()), 0);
    // A stream that is not good at the start reads nothing.
    Snapshot none;
    std::istringstream bad("GTEXEC = 1\n");
    bad.setstate(std::ios::failbit);
    EXPECT_FALSE(none.Read(bad));

    const std::string full = Counting().ToText("");
    struct Case {
        std::string text;
        unsigned words;
    } cases[] = {
        // Cut inside the GTEXEC value: the digits before the cut still read.
        {full.substr(0, full.find("GTEXEC") + 19), 2},
        {full.substr(0, full.find("PERF_CNT_0")), 2},
        {full.substr(0, full.size() - 1), 16},
        {std::string("\0\0=\0\n=\n==\n\xff\xfe", 12), 0},
        {std::string(5000, '='), 0},
        {std::string(100000, 'x'), 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        {
            // The inner block closes the stream, which puts the text on disk before the file is
            // read.
            std::ofstream out(trace + ".hdr", std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        Snapshot snapshot = Counting();
        // A file that can be read counts as a header even when it is empty or holds no register
        // line; its words are then simply 0.
        ASSERT_TRUE(ReadHeaderFile(trace, snapshot));
        unsigned found = 0;
        for (unsigned i = 0; i < Snapshot::kWords; ++i) {
            found += snapshot.words[i] != 0;
        }
        EXPECT_EQ(found, c.words) << c.text.size();
    }
    // The cut GTEXEC value kept its first two digits.
    {
        std::ofstream out(trace + ".hdr", std::ios::trunc);
        out << "GTEXEC     = 0x02";
    }
    Snapshot cut;
    ASSERT_TRUE(ReadHeaderFile(trace, cut));
    // The digits are read as a shorter number, not as the top of a full word: 0x02 gives 2 and not
    // 0x02000000.
    EXPECT_EQ(cut.words[Snapshot::GTEXEC], 2u);
}

TEST(KorvaTraceRegisterSnapshot, ThreadControlAccessors) {
    // The expected values pin down the bits: either of 0x200 and 0x400 selects the thread, and
    // 0x002 is bit 1. 0xFFFFF9FD has every bit set except those three, so no other bit may count.
    struct Case {
        unsigned thread;
        std::uint32_t control;
        bool selected;
        bool bit1;
    } cases[] = {
        {0, 0x100, false, false}, {1, 0x200, true, false}, {2, 0x400, true, false},
        {3, 0x602, true, true},   {3, 0x002, false, true}, {0, 0xFFFFF9FD, false, false},
    };
    for (const Case& c : cases) {
        Snapshot snapshot;
        // Control and execution words alternate by thread, hence the step of 2. The execution word
        // is filled with ones so that an accessor reading the wrong word of the pair gives a wrong
        // answer.
        snapshot.words[Snapshot::TTCTRL_T0 + 2 * c.thread] = c.control;
        snapshot.words[Snapshot::TTEXEC_T0 + 2 * c.thread] = 0xFFFFFFFF;
        EXPECT_EQ(snapshot.ThreadControl(c.thread), c.control);
        EXPECT_EQ(snapshot.IsThreadTraceSelected(c.thread), c.selected) << c.control;
        EXPECT_EQ(snapshot.ThreadControlBit1(c.thread), c.bit1) << c.control;
        for (unsigned other = 0; other < 4; ++other) {
            if (other != c.thread) {
                EXPECT_EQ(snapshot.ThreadControl(other), 0u);
            }
        }
    }
    Snapshot all = Counting();
    // Thread numbers from 4 up must give 0 and false. Without a range check thread 4 would index
    // word 16, one past the end, and 0xFFFFFFFF would wrap round to word 6, which is nonzero here.
    for (unsigned thread : {4u, 5u, 0xFFFFFFFFu}) {
        EXPECT_EQ(all.ThreadControl(thread), 0u);
        EXPECT_FALSE(all.IsThreadTraceSelected(thread));
        EXPECT_FALSE(all.ThreadControlBit1(thread));
    }
}

} // namespace
