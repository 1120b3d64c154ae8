// Runs against the stand-in libusb of testing/fake_libusb, which emulates an FT2232H on a bus
// described by FAKE_LIBUSB_* variables. It is loaded by its path before the code under test asks
// for "libusb-1.0.so.0", so that name finds it.

#include "jtag/ftdi/libusb_comms.h"

#include "jtag/ftdi/device_list.h"

#include "foundation/tests/support/scoped_environment.h"
#include "jtag/tests/support/stand_in.h"
#include "testing/fake_libusb/fake_libusb_hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::scoped_environment;

// Drives usb::libusb_comms against the emulated chip and checks it through the emulator's own
// counters, which the fixture fetches with state. A test sets its FAKE_LIBUSB_* variables first,
// then opens channel A, and switches the chip to bit mode 2 before it writes commands that are to
// be answered. Transfer counts are compared as differences from a value taken just before the step
// under test, since opening and set-up may already have moved them. Failures are compared by their
// full message.
class libusb_comms_test : public jtag_test::stand_in_suite<jtag_test::stand_in::libusb> {
protected:
    // Channel A of the first FTDI device, opened and claimed.
    std::shared_ptr<usb::libusb_comms> open_first() {
        zel::null_progress quiet;
        const auto devices = usb::list_ftdi_devices(quiet);
        if (devices.empty()) {
            throw std::runtime_error("the stand-in lists no FTDI device");
        }
        return std::dynamic_pointer_cast<usb::libusb_comms>(devices[0].opener());
    }

    // Starts from zeros, so if the hook fails the test reports that and goes on with an all-zero
    // state.
    static fake_libusb_state state(int device = 0) {
        const auto get_state =
            stand_in_function<int(int, fake_libusb_state*)>("fake_libusb_get_state");
        fake_libusb_state result{};
        EXPECT_EQ(0, get_state(device, &result));
        return result;
    }

    static std::string error_text(int code) {
        const auto text = stand_in_function<const char*(int)>("libusb_strerror");
        return text(code);
    }

    // The message of the std::runtime_error that action throws.
    template <typename Action>
    static std::string failure(Action action) {
        // An action that throws nothing yields "no error", which then fails the comparison.
        // Exceptions of another kind pass through to googletest.
        try {
            action();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(libusb_comms_test, claim_detaches_the_kernel_driver_and_release_gives_it_back) {
    {
        // The inner scope ends the life of comms, and that is what releases the interface and
        // gives the driver back.
        const auto comms = open_first();
        ASSERT_TRUE(comms);
        EXPECT_TRUE(comms->claimed());
        EXPECT_EQ(512, comms->packet_size());
        fake_libusb_state now = state();
        EXPECT_EQ(1, now.claimed[0]);
        EXPECT_EQ(0, now.kernel_driver[0]);
        EXPECT_EQ(1, now.kernel_driver[1]);
        // A second claim on a claimed channel throws nothing and leaves the interface claimed.
        comms->claim();
        now = state();
        EXPECT_EQ(1, now.claimed[0]);
    }
    const fake_libusb_state after = state();
    EXPECT_EQ(0, after.claimed[0]);
    EXPECT_EQ(1, after.kernel_driver[0]);
}

TEST_F(libusb_comms_test, claim_failure_names_a_failed_detach) {
    // The claim fails with -6 in all three cases. A detach error of -5 is added as a note, while
    // -12 is left out just like the 0 of a detach that worked.
    const struct {
        const char* detach;
        std::string expected;
    } cases[] = {
        {"-5", "claim_interface failed: " + error_text(-6) +
                   "\n, note: detach_kernel_driver previously failed: " + error_text(-5)},
        {"-12", "claim_interface failed: " + error_text(-6)},
        {"0", "claim_interface failed: " + error_text(-6)},
    };
    scoped_environment claim("FAKE_LIBUSB_FAIL_CLAIM", "-6");
    for (const auto& c : cases) {
        scoped_environment detach("FAKE_LIBUSB_FAIL_DETACH", c.detach);
        EXPECT_EQ(c.expected, failure([&] { open_first(); })) << c.detach;
    }
}

TEST_F(libusb_comms_test, vendor_requests_reach_the_chip) {
    const auto comms = open_first();
    const std::uint64_t before = state().control_transfers;
    comms->reset_device();
    comms->purge();
    comms->set_usb_parameters(65536, 65536);
    comms->set_chars(0, 0, 0, 0);
    comms->set_timeouts(0, 5000);
    comms->set_latency_timer(2);
    comms->set_bit_mode(0, 0);
    comms->set_bit_mode(0, 2);
    const fake_libusb_state after = state();
    // reset 1, purge 2, characters 2, latency 1, bit mode 2; the parameters and time-outs
    // cause no request.
    EXPECT_EQ(8u, after.control_transfers - before);
    // The state holds the last values set, so a bit mode of 2 also shows that mode 0 came before
    // it and not after.
    EXPECT_EQ(2, after.latency_timer);
    EXPECT_EQ(2, after.bit_mode);
}

TEST_F(libusb_comms_test, failed_control_request_reports_the_same_words_for_every_request) {
    scoped_environment fail("FAKE_LIBUSB_FAIL_CONTROL", "-9");
    const auto comms = open_first();
    // The four requests share one wording, so the text names reset_device even for a latency or
    // bit mode request.
    const std::string expected = "control_transfer - reset_device failed: " + error_text(-9);
    EXPECT_EQ(expected, failure([&] { comms->reset_device(); }));
    EXPECT_EQ(expected, failure([&] { comms->set_latency_timer(2); }));
    EXPECT_EQ(expected, failure([&] { comms->set_bit_mode(0, 2); }));
    EXPECT_EQ(expected, failure([&] { comms->purge(); }));
}

class mpsse_channel : public libusb_comms_test {
protected:
    void SetUp() override {
        libusb_comms_test::SetUp();
        // A skip or fatal failure in the base SetUp just returns from that function, so it must be
        // asked for here before the channel is opened.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        comms_ = open_first();
        comms_->set_bit_mode(0, 2);
    }
    std::shared_ptr<usb::libusb_comms> comms_;
};

TEST_F(mpsse_channel, surplus_bytes_wait_for_the_next_read) {
    // Each invalid command is answered with 0xFA and the command.
    comms_->write({0xAA, 0xAB});
    // The whole reply is fa aa fa ab. One bulk transfer fetches all four bytes, the first read
    // takes one, and the later reads are served from the bytes kept back.
    const std::uint64_t before = state().bulk_in_transfers;
    EXPECT_EQ((ftdi::byte_vector{0xFA}), comms_->read(1));
    EXPECT_EQ(1u, state().bulk_in_transfers - before);
    EXPECT_EQ((ftdi::byte_vector{0xAA, 0xFA, 0xAB}), comms_->read(3));
    EXPECT_TRUE(comms_->read(0).empty());
    EXPECT_EQ(1u, state().bulk_in_transfers - before);
}

TEST_F(mpsse_channel, zero_byte_write_makes_no_transfer) {
    const std::uint64_t before = state().bulk_out_transfers;
    comms_->write({});
    EXPECT_EQ(before, state().bulk_out_transfers);
}

TEST_F(libusb_comms_test, reads_go_on_through_packets_that_carry_only_status_bytes) {
    scoped_environment idle("FAKE_LIBUSB_IDLE_READS", "3");
    const auto comms = open_first();
    comms->set_bit_mode(0, 2);
    comms->write({0xAA});
    const std::uint64_t before = state().bulk_in_transfers;
    // Three packets with status bytes alone and then the one with data make four transfers; a
    // packet without data is not the end of the reply.
    EXPECT_EQ((ftdi::byte_vector{0xFA, 0xAA}), comms->read(2));
    EXPECT_EQ(4u, state().bulk_in_transfers - before);
}

TEST_F(libusb_comms_test, one_transfer_of_several_packets_loses_no_data_and_keeps_no_status) {
    scoped_environment packet("FAKE_LIBUSB_PACKET_SIZE", "64");
    const auto comms = open_first();
    EXPECT_EQ(64, comms->packet_size());
    comms->set_bit_mode(0, 2);
    // 160 answer bytes: two full packets of 62 and a third of 36.
    comms->write(ftdi::byte_vector(80, 0xAB));
    // The count is rounded up to whole packets, 160 to 192 bytes, so the 166 bytes that arrive
    // (two status bytes in each of three packets) fit in one transfer. The status bytes must be
    // cut out of each packet, not just at the front.
    const std::uint64_t before = state().bulk_in_transfers;
    const ftdi::byte_vector data = comms->read(160);
    EXPECT_EQ(1u, state().bulk_in_transfers - before);
    ftdi::byte_vector expected;
    for (int i = 0; i < 80; ++i) {
        expected.push_back(0xFA);
        expected.push_back(0xAB);
    }
    EXPECT_EQ(expected, data);
}

TEST_F(libusb_comms_test, write_that_times_out_partly_goes_on_with_the_rest) {
    scoped_environment chunk("FAKE_LIBUSB_OUT_CHUNK", "3");
    const auto comms = open_first();
    comms->set_bit_mode(0, 2);
    const std::uint64_t before = state().bulk_out_transfers;
    comms->write({0xAA, 0xAB, 0xAA, 0xAB, 0xAA, 0xAB, 0xAA, 0xAB, 0xAA, 0xAB});
    // Ten bytes in pieces of three go out as 3 + 3 + 3 + 1. The reply checked below has one answer
    // per command, in order, so no byte was lost or sent twice.
    EXPECT_EQ(4u, state().bulk_out_transfers - before);
    ftdi::byte_vector expected;
    for (int i = 0; i < 5; ++i) {
        expected.insert(expected.end(), {0xFA, 0xAA, 0xFA, 0xAB});
    }
    EXPECT_EQ(expected, comms->read(20));
}

TEST_F(libusb_comms_test, failed_transfers_name_the_direction_and_size) {
    {
        scoped_environment fail("FAKE_LIBUSB_FAIL_WRITE", "-1");
        const auto comms = open_first();
        EXPECT_EQ("bulk_transfer(write, 3 bytes) failed: " + error_text(-1), failure([&] {
                      comms->write({0x81, 0x83, 0x87});
                  }));
    }
    {
        // Reads ask for whole packets of 512 bytes: 3 and 512 become 512, and 513 becomes 1024.
        // The write above reports its exact size.
        scoped_environment fail("FAKE_LIBUSB_FAIL_READ", "-4");
        const auto comms = open_first();
        EXPECT_EQ("bulk_transfer(read, 512 bytes) failed: " + error_text(-4),
                  failure([&] { comms->read(3); }));
        EXPECT_EQ("bulk_transfer(read, 512 bytes) failed: " + error_text(-4),
                  failure([&] { comms->read(512); }));
        EXPECT_EQ("bulk_transfer(read, 1024 bytes) failed: " + error_text(-4),
                  failure([&] { comms->read(513); }));
    }
}

} // namespace
