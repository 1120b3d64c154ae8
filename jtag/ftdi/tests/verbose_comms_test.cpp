/*
 * Checks that the wrapper made by make_verbose prints writes and non-empty reads in its exact text
 * format, and hands calls, arguments and bytes through unchanged. The test drives one wrapper with
 * standard output captured, then compares the printed text, the returned bytes and the call log of
 * the fake underneath.
 */
#include "jtag/ftdi/verbose_comms.h"

#include "jtag/tests/support/recording_comms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Remembers the calls it gets and answers reads with the bytes it was given.
class recording_comms : public jtag_test::recording_comms {
public:
    ftdi::byte_vector written;
    ftdi::byte_vector answer;

    void write(const ftdi::byte_vector& bytes) override {
        calls.push_back("write");
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    ftdi::byte_vector read(std::size_t count) override {
        calls.push_back("read " + std::to_string(count));
        // Takes no more than is left and removes it from the front, so successive reads continue
        // where the last one stopped. With fa aa 0b queued, read(2) gives fa aa, read(0) nothing
        // and read(4) just 0b.
        ftdi::byte_vector bytes(answer.begin(),
                                answer.begin() + static_cast<long>(std::min(count, answer.size())));
        answer.erase(answer.begin(), answer.begin() + static_cast<long>(bytes.size()));
        return bytes;
    }
};

TEST(verbose_comms, prints_writes_and_reads_and_passes_everything_on) {
    auto inner = std::make_shared<recording_comms>();
    inner->answer = {0xfa, 0xaa, 0x0b};
    const auto verbose = ftdi::make_verbose(inner);

    testing::internal::CaptureStdout();
    verbose->reset_device();
    verbose->purge();
    verbose->set_usb_parameters(65536, 4096);
    verbose->set_chars(1, 2, 3, 4);
    verbose->set_timeouts(0, 5000);
    verbose->set_latency_timer(2);
    verbose->set_bit_mode(0xff, 2);
    verbose->write({0x86, 0x01, 0x00});
    verbose->write({});
    const ftdi::byte_vector first = verbose->read(2);
    const ftdi::byte_vector none = verbose->read(0);
    // A comms that hands back fewer bytes than asked for is shown as such.
    const ftdi::byte_vector short_read = verbose->read(4);
    // Pushes buffered printf text out to the captured stream before that stream is read back.
    std::fflush(stdout);
    const std::string output = testing::internal::GetCapturedStdout();

    // Only writes and reads of at least one byte leave a line: the seven control calls and read(0)
    // print nothing. The double space after "write 3" is the prefix's own trailing space plus the
    // one in front of the first byte.
    EXPECT_EQ("write 3  86 01 00\n"
              "write 0 \n"
              "read(2 bytes) got 2 fa aa\n"
              "read(4 bytes) got 1 0b\n",
              output);
    EXPECT_EQ((ftdi::byte_vector{0xfa, 0xaa}), first);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ((ftdi::byte_vector{0x0b}), short_read);
    EXPECT_EQ((ftdi::byte_vector{0x86, 0x01, 0x00}), inner->written);
    // The empty write and the zero-byte read must still reach the inner comms, although read(0) is
    // not printed. Numbers are logged in decimal, so the mask 0xff shows up as 255.
    const std::vector<std::string> expected_calls = {"reset_device",
                                                     "purge",
                                                     "set_usb_parameters 65536 4096",
                                                     "set_chars 1 2 3 4",
                                                     "set_timeouts 0 5000",
                                                     "set_latency_timer 2",
                                                     "set_bit_mode 255 2",
                                                     "write",
                                                     "write",
                                                     "read 2",
                                                     "read 0",
                                                     "read 4"};
    EXPECT_EQ(expected_calls, inner->calls);
}

} // namespace
