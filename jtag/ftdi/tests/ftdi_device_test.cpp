// The FTDI JTAG device, first over a small stand-in channel inside the test (exact bytes, side-
// band shadows, synchronisation, failures), then end to end over the stand-in libusb of
// testing/fake_libusb, whose emulated FT2232H clocks a three-TAP chain model: IR
// "5:0x1234567f,4:none,7:0x0bad1001", position 0 nearest TDO. That library is loaded by its path
// first, so the code under test finds it as "libusb-1.0.so.0".

#include "jtag/ftdi/ftdi_device.h"

#include "jtag/ftdi/deadline.h"
#include "jtag/ftdi/device_list.h"

#include "foundation/tests/support/scoped_environment.h"
#include "jtag/tests/support/recording_comms.h"
#include "jtag/tests/support/stand_in.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using boost::logic::indeterminate;
using boost::logic::tribool;
using ftdi::byte_vector;
using jtag_test::bytes_of;
using jtag_test::hex_of;
using test_support::scoped_environment;

// Checks the FTDI device from two sides. The first tests build it over an in-memory channel that
// logs its traffic, so command bytes, GPIO shadows and TAP state can be compared exactly; the
// later ones open it through list_devices and open_device and scan an emulated chain. Both follow
// the same path: set_signal changes the shadows and write_gpio sends them, while scans are
// appended to a command_batch, sent by execute and read from the batch's results. The three
// numbers here are the signal indices that set_signal and signal take.
constexpr int ntrst = 0;
constexpr int nsrst = 1;
constexpr int dint = 2;

// A channel that keeps what is written and answers what a chip answers to the synchronisation
// and GPIO reads; anything else it sends must be queued by the test. A read of more bytes than
// are queued times out.
class stand_in_channel : public jtag_test::recording_comms {
public:
    std::vector<byte_vector> writes;
    std::deque<std::uint8_t> queued;
    std::uint16_t pins = 0;
    bool answers_bad_commands = true;

    void queue(const byte_vector& bytes) {
        queued.insert(queued.end(), bytes.begin(), bytes.end());
    }

    // Answers are queued while the write is handled, so they stand behind any bytes a test queued
    // earlier. That order is what makes such earlier bytes stale for the synchronisation.
    void write(const byte_vector& bytes) override {
        writes.push_back(bytes);
        if (bytes.size() == 1 && (bytes[0] == 0xAA || bytes[0] == 0xAB) && answers_bad_commands) {
            queue({0xFA, bytes[0]});
        } else if (bytes == bytes_of("81 83 87")) {
            queue({static_cast<std::uint8_t>(pins & 0xFF), static_cast<std::uint8_t>(pins >> 8)});
        }
    }
    // The call is logged before the length check, so a failing read shows in calls too. A short
    // queue throws without losing a byte, and a count of 0 returns an empty vector.
    byte_vector read(std::size_t count) override {
        calls.push_back("read " + std::to_string(count));
        if (queued.size() < count) {
            throw ftdi::error("Timed out reading " + std::to_string(count) + " bytes");
        }
        byte_vector bytes(queued.begin(), queued.begin() + static_cast<long>(count));
        queued.erase(queued.begin(), queued.begin() + static_cast<long>(count));
        return bytes;
    }
};

// Building the device already sends synchronisation, clock, GPIO and TAP reset commands. The logs
// are cleared after that, so a test sees just the traffic it causes itself.
struct device_under_test {
    std::shared_ptr<stand_in_channel> channel = std::make_shared<stand_in_channel>();
    std::unique_ptr<ftdi::ftdi_device> device;

    explicit device_under_test(const std::string& layout = "",
                               ftdi::device_type type = ftdi::device_type::ft2232h,
                               const std::string& name = "Dual RS232-HS",
                               std::uint32_t hz = 15000000) {
        device = std::make_unique<ftdi::ftdi_device>(channel, type, hz, name, layout);
        channel->writes.clear();
        channel->calls.clear();
    }
};

std::vector<std::string> hex_writes(const std::vector<byte_vector>& writes) {
    std::vector<std::string> texts;
    for (const auto& w : writes) {
        texts.push_back(hex_of(w));
    }
    return texts;
}

TEST(ftdi_device, construction_of_an_h_chip) {
    auto channel = std::make_shared<stand_in_channel>();
    ftdi::ftdi_device device(channel, ftdi::device_type::ft2232h, 15000000, "Dual RS232-HS", "");
    // Divisor 1 gives 60 MHz / (2 * (1 + 1)) = 15 MHz. Command 80 carries the low bytes of value
    // and direction and 82 the high ones, together the 0x0f08 and 0x0ffb checked below. The last
    // write clocks TMS high seven times and low once, which leads from any state through
    // Test-Logic-Reset into Run-Test/Idle.
    EXPECT_EQ((std::vector<std::string>{"aa", "ab", "86 01 00", "85 8a 8d 97", "80 08 fb 82 0f 0f",
                                        "4b 06 7f 4b 00 00"}),
              hex_writes(channel->writes));
    EXPECT_EQ((std::vector<std::string>{"read 2", "read 2"}), channel->calls);
    EXPECT_EQ(15000000u, device.frequency());
    EXPECT_EQ(ftdi::jtag_state::run_test_idle, device.state());
    EXPECT_EQ(0x0f08, device.gpio_value());
    EXPECT_EQ(0x0ffb, device.gpio_direction());
    EXPECT_TRUE(channel->queued.empty());
}

TEST(ftdi_device, construction_of_an_ft2232c_and_of_a_wifire_board) {
    auto channel = std::make_shared<stand_in_channel>();
    ftdi::ftdi_device c_chip(channel, ftdi::device_type::ft2232c, 15000000, "Dual RS232", "auto");
    // The asked 15 MHz is more than this chip type can do, so it runs at 12 MHz / (2 * (0 + 1)) =
    // 6 MHz. The command bytes 8a, 8d and 97 of the H chip are not sent here.
    EXPECT_EQ(6000000u, c_chip.frequency());
    EXPECT_EQ((std::vector<std::string>{"aa", "ab", "86 00 00", "85", "80 08 fb 82 0f 0f",
                                        "4b 06 7f 4b 00 00"}),
              hex_writes(channel->writes));

    channel = std::make_shared<stand_in_channel>();
    ftdi::ftdi_device wifire(channel, ftdi::device_type::ft2232h, 1000000, "Digilent WiFIRE rev C",
                             "auto");
    // 0x1d is 29, and 60 MHz / (2 * (29 + 1)) = 1 MHz. With "auto" the device name picks the
    // layout, so the GPIO write at index 4 carries value 0x0108 and direction 0x018b.
    EXPECT_EQ("86 1d 00", hex_of(channel->writes[2]));
    EXPECT_EQ("80 08 8b 82 01 01", hex_of(channel->writes[4]));
    EXPECT_EQ(1000000u, wifire.frequency());
}

TEST(ftdi_device, stale_bytes_before_the_answer_are_dropped) {
    // Even and odd numbers of stale bytes, one of them a lone 0xFA.
    for (const char* stale : {"", "00", "fa 00", "00 fa 11", "fa aa fa"}) {
        // In "fa aa fa" the first two bytes look like the answer to 0xAA although they were queued
        // before it was sent, and the odd third byte shifts the real answers against reads of two
        // bytes.
        auto channel = std::make_shared<stand_in_channel>();
        channel->queue(bytes_of(stale));
        EXPECT_NO_THROW(ftdi::ftdi_device(channel, ftdi::device_type::ft2232h, 15000000, "x", ""))
            << stale;
        EXPECT_TRUE(channel->queued.empty()) << stale;
    }
}

TEST(ftdi_device, a_chip_that_does_not_answer_fails_to_open) {
    auto channel = std::make_shared<stand_in_channel>();
    channel->answers_bad_commands = false;
    EXPECT_THROW(ftdi::ftdi_device(channel, ftdi::device_type::ft2232h, 15000000, "x", ""),
                 ftdi::error);
    // A bad layout fails the construction as well.
    channel = std::make_shared<stand_in_channel>();
    EXPECT_THROW(ftdi::ftdi_device(channel, ftdi::device_type::ft2232h, 15000000, "x", "Auto"),
                 std::runtime_error);
}

TEST(ftdi_device, side_band_signals_change_the_shadows_only) {
    // Traced from the BusBlaster value 0x0f08: nSRST false clears data bit 9 and the enable bits
    // 10 and 11, giving 0x0108; true keeps bit 9 and gives 0x0308; indeterminate leaves 10 and 11
    // set, so the buffer is off. Where data and enable masks name the same pins, the direction is
    // the enable: 0x003b drives bits 4 and 5, 0x000b releases them, and an inverted enable swaps
    // the two. In the indeterminate rows the data bits end up set, inverted or not.
    const struct {
        const char* layout;
        int signal;
        tribool value;
        std::uint16_t gpio_value;
        std::uint16_t gpio_direction;
    } cases[] = {
        // BusBlaster: nTRST pin 8, nSRST pin 9, buffers enabled by pins 10 and 11 (active low);
        // DINT pin 6, inverted.
        {"", nsrst, false, 0x0108, 0x0ffb},
        {"", nsrst, true, 0x0308, 0x0ffb},
        {"", nsrst, indeterminate, 0x0f08, 0x0ffb},
        {"", ntrst, false, 0x0208, 0x0ffb},
        {"", dint, true, 0x0f08, 0x0ffb},
        {"", dint, false, 0x0f48, 0x0ffb},
        {"", dint, indeterminate, 0x0f48, 0x0ffb},
        // A signal released by turning its own pins into inputs.
        {"init=0x0008 0x000b, nsrst=0x0030 0x0030", nsrst, true, 0x0038, 0x003b},
        {"init=0x0008 0x000b, nsrst=0x0030 0x0030", nsrst, false, 0x0008, 0x003b},
        {"init=0x0008 0x000b, nsrst=0x0030 0x0030", nsrst, indeterminate, 0x0038, 0x000b},
        {"init=0x0008 0x003b, nsrst=!0x0030 !0x0030", nsrst, true, 0x0008, 0x000b},
        {"init=0x0008 0x000b, nsrst=!0x0030 !0x0030", nsrst, false, 0x0038, 0x000b},
        {"init=0x0008 0x000b, nsrst=!0x0030 !0x0030", nsrst, indeterminate, 0x0038, 0x003b},
        // A separate, active-high enable pin.
        {"init=0x0008 0x00fb, ntrst=0x0010 0x0020", ntrst, true, 0x0038, 0x00fb},
        {"init=0x0008 0x00fb, ntrst=0x0010 0x0020", ntrst, indeterminate, 0x0018, 0x00fb},
        // WiFIRE: DINT is not connected.
        {"name=wifired", dint, true, 0x0108, 0x018b},
        {"name=wifired", nsrst, false, 0x0008, 0x018b},
    };
    for (const auto& c : cases) {
        device_under_test dut(c.layout);
        dut.device->set_signal(c.signal, c.value);
        // set_signal sends nothing; the pins follow when write_gpio is called.
        EXPECT_TRUE(dut.channel->writes.empty());
        EXPECT_EQ(c.gpio_value, dut.device->gpio_value()) << c.layout << " " << c.signal;
        EXPECT_EQ(c.gpio_direction, dut.device->gpio_direction()) << c.layout << " " << c.signal;
    }
}

TEST(ftdi_device, write_gpio_sends_the_shadows_with_the_jtag_pins_forced) {
    device_under_test dut;
    dut.device->set_signal(nsrst, false);
    dut.device->set_signal(dint, true);
    dut.device->write_gpio();
    // nSRST false gives the value 0x0108 and DINT true keeps bit 6 clear. Both changes go out in
    // one write: 80 with 08 and fb, then 82 with 01 and 0f.
    EXPECT_EQ((std::vector<std::string>{"80 08 fb 82 01 0f"}), hex_writes(dut.channel->writes));
}

TEST(ftdi_device, signal_values_are_remembered) {
    device_under_test dut("name=wifired");
    EXPECT_FALSE(dut.device->signal(dint));
    dut.device->set_signal(dint, true);
    EXPECT_TRUE(dut.device->signal(dint));
    dut.device->set_signal(nsrst, indeterminate);
    // An indeterminate tribool converts to false just like a false one, so it has to be asked for
    // by name.
    EXPECT_TRUE(indeterminate(dut.device->signal(nsrst)));
    // These are the nearest indices outside 0 to 2. Both methods reject them, so a bad index does
    // not pass for an unconnected signal.
    for (int bad : {-1, 3}) {
        try {
            dut.device->set_signal(bad, true);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ("Bad signal name " + std::to_string(bad), e.what());
        }
        EXPECT_THROW(dut.device->signal(bad), std::runtime_error);
    }
}

TEST(ftdi_device, ntrst_makes_the_next_batch_start_with_a_tms_reset) {
    device_under_test dut;
    // Releasing nTRST is enough to make the state unknown; execute then sends seven TMS ones and a
    // zero as a write of its own.
    dut.device->set_signal(ntrst, true);
    EXPECT_EQ(ftdi::jtag_state::unknown, dut.device->state());
    ftdi::command_batch batch;
    ftdi::append_idle_clocks(batch, 2);
    dut.device->execute(batch);
    // 4b 01 00 clocks TMS low twice (the length byte is the count minus one), and 87 asks the chip
    // to send its answer at once. The batch reads nothing, but execute still calls read with 0.
    EXPECT_EQ((std::vector<std::string>{"4b 06 7f 4b 00 00", "4b 01 00 87"}),
              hex_writes(dut.channel->writes));
    EXPECT_EQ(ftdi::jtag_state::run_test_idle, dut.device->state());
    EXPECT_EQ((std::vector<std::string>{"read 0"}), dut.channel->calls);

    // A board without nTRST wiring keeps the TAP state.
    device_under_test wifire("name=wifired");
    wifire.device->set_signal(ntrst, false);
    EXPECT_EQ(ftdi::jtag_state::run_test_idle, wifire.device->state());
}

TEST(ftdi_device, execute_hands_each_read_its_part_of_the_reply) {
    device_under_test dut;
    ftdi::command_batch batch;
    const zel::bitstream ir(std::vector<std::uint32_t>{0x1F}, 5, false);
    const zel::bitstream dr(std::vector<std::uint32_t>{0}, 32, false);
    // A read scan returns its index in batch.reads. The write scan in between takes none, so the
    // second read scan gets 1.
    EXPECT_EQ(0u, ftdi::append_read_scan(batch, ftdi::instruction_register, ir));
    ftdi::append_write_scan(batch, ftdi::data_register, dr);
    EXPECT_EQ(1u, ftdi::append_read_scan(batch, ftdi::data_register, dr));
    const std::size_t command_bytes = batch.commands.size();
    // IR: four bits 0b0001 in the top of a bit-mode byte, the fifth (1) in bit 4 of the TMS
    // byte. DR: 0x87654321, its top bit in bit 5 of the TMS byte.
    dut.channel->queue(bytes_of("10 10 21 43 65 0e 20"));
    // The reply has 2 bytes for the IR scan and 5 for the 32 DR bits, which arrive as three whole
    // bytes, seven bits and one bit: 21 43 65 give 0x654321, 0x0e >> 1 = 7 gives bits 24 to 30,
    // and bit 5 of 0x20 gives bit 31. The write scan adds nothing.
    dut.device->execute(batch);
    ASSERT_EQ(1u, dut.channel->writes.size());
    // The size was taken before execute, so this shows that the batch goes out in one write with
    // just the closing 87 added.
    EXPECT_EQ(command_bytes + 1, dut.channel->writes[0].size());
    EXPECT_EQ(0x87, dut.channel->writes[0].back());
    EXPECT_EQ((std::vector<std::string>{"read 7"}), dut.channel->calls);
    EXPECT_EQ(zel::bitstream(std::vector<std::uint32_t>{0x11}, 5, false), batch.reads[0].result);
    EXPECT_EQ(zel::bitstream(std::vector<std::uint32_t>{0x87654321}, 32, false),
              batch.reads[1].result);
}

TEST(ftdi_device, failed_execute_leaves_results_empty_and_the_state_as_it_was) {
    device_under_test dut;
    // Makes the state unknown first, so that an execute which updated it before the reply was
    // complete would be noticed.
    dut.device->set_signal(ntrst, false);
    ftdi::command_batch batch;
    ftdi::append_read_scan(batch, ftdi::data_register,
                           zel::bitstream(std::vector<std::uint32_t>{0}, 32, false));
    // A 32-bit read scan needs five reply bytes; with three queued the read throws before a result
    // is stored.
    dut.channel->queue(bytes_of("01 02 03"));
    EXPECT_THROW(dut.device->execute(batch), ftdi::error);
    EXPECT_EQ(0u, batch.reads[0].result.length());
    // As the state stays unknown, the next batch starts with a TMS reset again.
    EXPECT_EQ(ftdi::jtag_state::unknown, dut.device->state());
}

TEST(ftdi_device, read_gpio_reads_both_bytes_into_the_value_shadow) {
    device_under_test dut;
    dut.channel->pins = 0xA55A;
    dut.device->read_gpio();
    EXPECT_EQ((std::vector<std::string>{"81 83 87"}), hex_writes(dut.channel->writes));
    EXPECT_EQ(0xA55A, dut.device->gpio_value());
    EXPECT_EQ(0x0ffb, dut.device->gpio_direction());
}

TEST(ftdi_device, set_frequency_writes_the_divisor) {
    device_under_test dut;
    // Divisor 3 would give 60 MHz / (2 * 4) = 7.5 MHz, more than asked, so 4 is taken: 60 MHz / (2
    // * 5) = 6 MHz. The actual clock is returned, not the asked one.
    EXPECT_EQ(6000000u, dut.device->set_frequency(7000000));
    EXPECT_EQ(6000000u, dut.device->frequency());
    EXPECT_EQ((std::vector<std::string>{"86 04 00"}), hex_writes(dut.channel->writes));
}

TEST(open_device, prepares_the_chip_before_the_device_is_built) {
    auto channel = std::make_shared<stand_in_channel>();
    ftdi::device_info info;
    info.name = "Digilent WiFIRE";
    info.type = ftdi::device_type::ft2232h;
    info.opener = [channel] { return channel; };
    const auto device = ftdi::open_device(info, 15000000, false, "");
    EXPECT_EQ(15000000u, device->frequency());
    // The order matters: mode 2, which turns on the chip's command processor, comes after the
    // reset, the purge and mode 0. The two synchronisation reads come last, since the chip answers
    // bad commands in that mode.
    EXPECT_EQ(
        (std::vector<std::string>{"reset_device", "purge", "set_usb_parameters 65536 65536",
                                  "set_chars 0 0 0 0", "set_timeouts 0 5000", "set_latency_timer 2",
                                  "set_bit_mode 0 0", "set_bit_mode 0 2", "read 2", "read 2"}),
        channel->calls);
    EXPECT_EQ("80 08 8b 82 01 01", hex_of(channel->writes[4]));
    info.opener = nullptr;
    EXPECT_THROW(ftdi::open_device(info, 15000000, false, ""), std::runtime_error);
}

// End to end over the stand-in libusb.
class ftdi_probe : public jtag_test::stand_in_suite<jtag_test::stand_in::libusb> {
protected:
    // Lists and opens afresh at each call, so FAKE_LIBUSB_* variables must be set before it. A
    // device count other than one throws.
    static std::shared_ptr<ftdi::device> open(std::uint32_t hz = 15000000, bool verbose = false,
                                              const std::string& layout = "") {
        zel::null_progress quiet;
        const auto devices = ftdi::list_devices(quiet);
        if (devices.size() != 1) {
            throw std::runtime_error("expected one FTDI device");
        }
        return ftdi::open_device(devices[0], hz, verbose, layout);
    }

    static int line(const char* name) {
        const auto get_line = stand_in_function<int(int, const char*)>("fake_libusb_get_line");
        return get_line(0, name);
    }
};

zel::bitstream ones(std::uint32_t n) {
    return zel::bitstream(std::vector<std::uint32_t>((n + 31) / 32, 0xFFFFFFFF), n, false);
}

// Callers keep the 32 bits inside the stream: in a 65-bit scan a start of 33 just fits, as 33 + 32
// = 65.
std::uint32_t word(const zel::bitstream& bits, std::uint32_t start) {
    std::uint32_t words[2] = {0, 0};
    bits.slice(start, 32).copy_words(words);
    return words[0];
}

TEST_F(ftdi_probe, set_up_lines_of_a_verbose_open) {
    // The device version 0x0500 selects the FT2232C behaviour: divisor 0, the single command 85,
    // and 6 MHz although 15 MHz is asked. The description in the third case selects the WiFIRE
    // layout, which shows in the GPIO write alone.
    const struct {
        std::vector<std::pair<const char*, const char*>> settings;
        std::string clock_and_setup;
        std::string first_gpio;
        std::uint32_t frequency;
    } cases[] = {
        {{}, "write 3  86 01 00\nwrite 4  85 8a 8d 97\n", "write 6  80 08 fb 82 0f 0f\n", 15000000},
        {{{"FAKE_LIBUSB_BCD_DEVICE", "0x0500"}},
         "write 3  86 00 00\nwrite 1  85\n",
         "write 6  80 08 fb 82 0f 0f\n",
         6000000},
        {{{"FAKE_LIBUSB_DESCRIPTION", "Digilent WiFIRE rev C"}, {"FAKE_LIBUSB_BOARD", "wifire"}},
         "write 3  86 01 00\nwrite 4  85 8a 8d 97\n",
         "write 6  80 08 8b 82 01 01\n",
         15000000},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<scoped_environment>> set;
        for (const auto& setting : c.settings) {
            set.push_back(std::make_unique<scoped_environment>(setting.first, setting.second));
        }
        testing::internal::CaptureStdout();
        std::shared_ptr<ftdi::device> device;
        try {
            device = open(15000000, true);
        } catch (...) {
            // The capture has to be ended before the exception leaves, as googletest allows one
            // stdout capture at a time and the next one would abort.
            testing::internal::GetCapturedStdout();
            throw;
        }
        std::fflush(stdout);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ("write 1  aa\n"
                  "read(2 bytes) got 2 fa aa\n"
                  "write 1  ab\n"
                  "read(2 bytes) got 2 fa ab\n" +
                      c.clock_and_setup + c.first_gpio + "write 6  4b 06 7f 4b 00 00\n",
                  output);
        EXPECT_EQ(c.frequency, device->frequency());
    }
}

TEST_F(ftdi_probe, reads_the_idcodes_of_the_chain) {
    const auto device = open();
    ftdi::command_batch batch;
    // After the reset the TAPs with an IDCODE select it; the one without selects BYPASS.
    const std::size_t read = ftdi::append_read_scan(batch, ftdi::data_register, ones(65));
    // 65 bits cover the chain: 32 of the IDCODE nearest TDO, 1 bypass bit and 32 of the other
    // IDCODE, which therefore starts at bit 33.
    device->execute(batch);
    const zel::bitstream& out = batch.reads[read].result;
    ASSERT_EQ(65u, out.length());
    EXPECT_EQ(0x1234567fu, word(out, 0));
    EXPECT_EQ(0u, word(out, 32) & 1u);
    EXPECT_EQ(0x0bad1001u, word(out, 33));
}

TEST_F(ftdi_probe, ir_and_dr_scans_of_a_three_tap_chain) {
    const auto device = open();
    ftdi::command_batch batch;
    // Every TAP to BYPASS; the instruction registers capture ...01.
    const std::size_t ir = ftdi::append_read_scan(batch, ftdi::instruction_register, ones(16));
    // Three bypass bits that captured 0, then the first five bits shifted in.
    const std::size_t bypass = ftdi::append_read_scan(batch, ftdi::data_register, ones(8));
    // IDCODE (1) into the TAP farthest from TDO (7 bits, shifted in last), BYPASS elsewhere.
    ftdi::append_write_scan(batch, ftdi::instruction_register,
                            zel::bitstream(std::vector<std::uint32_t>{0x03FF}, 16, false));
    // 0x03FF puts ones into the 5 + 4 bits of the two nearer TAPs and 0x03FF >> 9 = 1 into the
    // farthest. The data path is then 1 + 1 + 32 = 34 bits.
    const std::size_t idcode = ftdi::append_read_scan(batch, ftdi::data_register, ones(34));
    ftdi::append_idle_clocks(batch, 10);
    device->execute(batch);
    // Each register captured 1, at bits 0, 5 and 9: 0x001 + 0x020 + 0x200 = 0x221.
    EXPECT_EQ(zel::bitstream(std::vector<std::uint32_t>{0x0221}, 16, false),
              batch.reads[ir].result);
    EXPECT_EQ(zel::bitstream(std::vector<std::uint32_t>{0xF8}, 8, false),
              batch.reads[bypass].result);
    EXPECT_EQ(0u, word(batch.reads[idcode].result, 0) & 3u);
    EXPECT_EQ(0x0bad1001u, word(batch.reads[idcode].result, 2));
}

TEST_F(ftdi_probe, long_scan_comes_back_delayed_by_the_chain) {
    const auto device = open();
    // The second length is 65545 whole bytes and 5 bits. One MPSSE shift command clocks at most
    // 65536 bytes, so this scan comes close to that limit and passes it, and has to be split.
    for (std::uint32_t n : {4096u, 65536u * 8 + 77}) {
        std::mt19937 random(n);
        std::vector<std::uint32_t> words((n + 31) / 32);
        for (auto& w : words) {
            w = random();
        }
        const zel::bitstream in(words, n, false);
        ftdi::command_batch batch;
        ftdi::append_read_scan(batch, ftdi::data_register, in);
        device->execute(batch);
        const zel::bitstream& out = batch.reads[0].result;
        ASSERT_EQ(n, out.length());
        // A DR scan leaves the instructions alone, so the second round captures the IDCODEs again
        // on the same device.
        EXPECT_EQ(0x1234567fu, word(out, 0)) << n;
        EXPECT_EQ(0x0bad1001u, word(out, 33)) << n;
        // The 65-bit chain delays what goes in by 65 clocks.
        EXPECT_EQ(in.slice(0, n - 65), out.slice(65, n - 65)) << n;
    }
}

TEST_F(ftdi_probe, side_band_lines_follow_the_signals) {
    const auto device = open();
    EXPECT_EQ(1, line("hard_reset"));
    device->set_signal(nsrst, false);
    device->write_gpio();
    EXPECT_EQ(0, line("hard_reset"));
    // Indeterminate switches the buffer off, so the undriven line goes back to 1 and the reset
    // ends.
    device->set_signal(nsrst, indeterminate);
    device->write_gpio();
    EXPECT_EQ(1, line("hard_reset"));
    device->set_signal(dint, true);
    device->write_gpio();
    EXPECT_EQ(1, line("debug_interrupt"));
    device->set_signal(dint, false);
    device->write_gpio();
    EXPECT_EQ(0, line("debug_interrupt"));

    // Select BYPASS everywhere, then pulse nTRST: the IDCODEs are back after the reset.
    ftdi::command_batch to_bypass;
    ftdi::append_write_scan(to_bypass, ftdi::instruction_register, ones(16));
    device->execute(to_bypass);
    device->set_signal(ntrst, false);
    device->write_gpio();
    EXPECT_EQ(0, line("trst"));
    device->set_signal(ntrst, true);
    device->write_gpio();
    EXPECT_EQ(1, line("trst"));
    ftdi::command_batch batch;
    ftdi::append_read_scan(batch, ftdi::data_register, ones(65));
    // Changing nTRST made the state unknown, so this execute sends a TMS reset before the scan.
    device->execute(batch);
    EXPECT_EQ(0x1234567fu, word(batch.reads[0].result, 0));
    EXPECT_EQ(0x0bad1001u, word(batch.reads[0].result, 33));
}

TEST_F(ftdi_probe, read_gpio_sees_the_driven_pins) {
    const auto device = open();
    device->set_signal(nsrst, false);
    device->write_gpio();
    // The read overwrites the value shadow, so the check below sees levels from the emulated chip:
    // in 0x0108 bits 9, 10 and 11 are low for a driven nSRST. The mask also drops the inputs 12 to
    // 15.
    device->read_gpio();
    auto& ftdi_device = dynamic_cast<ftdi::ftdi_device&>(*device);
    // Outputs read back as driven (TDO, pin 2, is an input and not looked at).
    EXPECT_EQ(0x0108, ftdi_device.gpio_value() & 0x0ffb);
    EXPECT_EQ(0x0ffb, ftdi_device.gpio_direction());
}

} // namespace
