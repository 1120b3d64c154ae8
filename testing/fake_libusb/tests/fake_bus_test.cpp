/*
 * Checks three layers of the simulated USB bus without loading the library: the chain description
 * parsers, the reader that turns named variables into a bus configuration, and the FTDI device
 * itself. Parser output feeds the device, since the TAPs parsed from text go into a
 * fake_device_config from which a fake_device is built. Device tests drive it as USB would: a
 * vendor control request first selects MPSSE mode, bulk-out then carries command bytes, and
 * bulk-in returns packets that begin with two status bytes. Faults belong to the configuration, so
 * a test that needs one builds its own device instead of using the fixture's.
 */
#include "testing/fake_libusb/fake_bus.h"

#include "testing/fake_libusb/libusb_api.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using bytes = std::vector<std::uint8_t>;

// Feeds read_bus_config from a map instead of the process environment, so cases cannot disturb
// each other. A name absent from the map counts as unset, while one mapped to "" counts as set but
// empty; the empty serial below depends on that difference.
fake_bus_config bus_from(const std::map<std::string, std::string>& variables) {
    return read_bus_config([&](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    });
}

// Returns the exception's text so that a test can search it. An accepted configuration yields "no
// error", which contains no variable name, so a search for one fails then too.
std::string config_error(const std::map<std::string, std::string>& variables) {
    try {
        bus_from(variables);
    } catch (const bus_config_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(ChainDescription, ParsesIrLengthsAndIdcodesNearestTdoFirst) {
    auto chain = parse_chain_description(" 5:0x1234567f, 4:none ,64:3");
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].ir_length, 5u);
    EXPECT_EQ(chain[0].idcode, 0x1234567fu);
    EXPECT_EQ(chain[1].ir_length, 4u);
    // "none" leaves the optional IDCODE unset, which is different from an IDCODE of zero.
    EXPECT_FALSE(chain[1].idcode);
    EXPECT_EQ(chain[2].ir_length, 64u);
    EXPECT_EQ(chain[2].idcode, 3u);
    EXPECT_TRUE(parse_chain_description("").empty());
}

// IR lengths outside 2 to 64 are refused, hence 1 and 65. An IDCODE must have bit 0 set, as JTAG
// requires, so 0x12 fails, and it must fit 32 bits, so 0x1ffffffff fails. An empty item between
// commas is an error in this form.
TEST(ChainDescription, RejectsMalformedItems) {
    for (const char* text : {"5", "1:none", "65:none", "x:none", "5:0x12", "5:0x1ffffffff",
                             "5:none,,4:none", "5:-1", "5:"}) {
        EXPECT_THROW(parse_chain_description(text), bus_config_error) << text;
    }
}

TEST(ChainDescription, TakesTheChainServersDescriptionsAsItems) {
    // Commas separate short items only: a description alone keeps its commas.
    auto taps = parse_chain_taps("5:0x1234567f, 7:none");
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0].config.ir_length, 5u);
    EXPECT_EQ(taps[0].config.idcode, 0x1234567fu);
    EXPECT_EQ(taps[1].config.ir_length, 7u);
    EXPECT_FALSE(taps[1].config.idcode);
    taps = parse_chain_taps("irlen=7,idcode=none");
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].config.ir_length, 7u);
    EXPECT_FALSE(taps[0].config.idcode);
    // Semicolons: descriptions with commas, empty items skipped.
    taps = parse_chain_taps("irlen=6,idcode=0x00000a01,dr=5:12:0xabc; 4:none;mdh;");
    // The semicolon after "mdh" adds no fourth TAP. In "dr=5:12:0xabc" the second number is the
    // register's length in bits, checked below as 12.
    ASSERT_EQ(taps.size(), 3u);
    EXPECT_EQ(taps[0].config.ir_length, 6u);
    EXPECT_EQ(taps[0].config.idcode, 0xa01u);
    ASSERT_EQ(taps[0].registers.size(), 1u);
    EXPECT_EQ(taps[0].registers[0].length, 12u);
    EXPECT_EQ(taps[1].config.ir_length, 4u);
    EXPECT_TRUE(taps[2].hub.has_value());
    // Each TAP is made when the device is.
    fake_device_config config;
    config.chain = taps;
    fake_device device(config);
    // The hub's IR length is read back from the parsed item, not written as a number, so this line
    // checks only that the device keeps the chain's order and lengths.
    EXPECT_EQ(device.chain().ir_lengths(), (std::vector<unsigned>{6, 4, taps[2].config.ir_length}));
}

TEST(ChainDescription, RefusesBadItemsOfEitherForm) {
    // "mips32" is a kind only where the board's library added it.
    for (const char* text : {"5:0x12", "5:1,,4:none", "irlen=5,bogus=1;", "irlen=5,idcode", "x",
                             "irlen=1;", "5:none,irlen=5", "mips32"}) {
        // The two forms do not mix: "5:none,irlen=5" has no semicolon and is refused. Doubled
        // commas are refused here as well, although empty items between semicolons are skipped.
        EXPECT_THROW(parse_chain_taps(text), bus_config_error) << text;
    }
}

TEST(BusConfig, DefaultsToOneFt2232hWithThreeTaps) {
    auto bus = bus_from({});
    EXPECT_EQ(bus.init_error, 0);
    ASSERT_EQ(bus.devices.size(), 1u);
    const auto& device = bus.devices[0];
    EXPECT_EQ(device.vendor, 0x0403);
    EXPECT_EQ(device.product, 0x6010);
    EXPECT_EQ(device.bcd_device, 0x0700);
    EXPECT_EQ(device.serial, "FT000001");
    EXPECT_EQ(device.address, 5);
    EXPECT_EQ(device.packet_size, 512);
    EXPECT_EQ(device.chain.size(), 3u);
}

TEST(BusConfig, NumberedVariablesDescribeFurtherDevices) {
    // Names without a number describe the first FTDI device and "_2" the second. The foreign
    // device takes index 0, so these two sit at indexes 1 and 2.
    auto bus = bus_from({{"FAKE_LIBUSB_DEVICES", "2"},
                         {"FAKE_LIBUSB_FOREIGN", "1"},
                         {"FAKE_LIBUSB_SERIAL", ""},
                         {"FAKE_LIBUSB_DESCRIPTION_2", "Digilent WiFIRE rev C"},
                         {"FAKE_LIBUSB_BOARD_2", "wifire"},
                         {"FAKE_LIBUSB_CHAIN_2", "5:0x5a5a5a5b"},
                         {"FAKE_LIBUSB_FAIL_OPEN_2", "-3"}});
    ASSERT_EQ(bus.devices.size(), 3u);
    EXPECT_FALSE(bus.devices[0].ftdi);
    EXPECT_FALSE(bus.devices[1].serial);
    // The open fault was set with "_2", so it must not leak to the first FTDI device.
    EXPECT_EQ(bus.devices[1].faults.open, 0);
    EXPECT_EQ(bus.devices[2].serial, "FT000002");
    // Serial and address were not given for this device: the defaults count up from FT000001 and
    // 5.
    EXPECT_EQ(bus.devices[2].address, 6);
    EXPECT_EQ(bus.devices[2].description, "Digilent WiFIRE rev C");
    EXPECT_EQ(bus.devices[2].board, board_wiring::wifire);
    EXPECT_EQ(bus.devices[2].chain.size(), 1u);
    EXPECT_EQ(bus.devices[2].faults.open, LIBUSB_ERROR_ACCESS);
}

TEST(BusConfig, MalformedValuesNameTheVariable) {
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
        {{{"FAKE_LIBUSB_DEVICES", "9"}}, "FAKE_LIBUSB_DEVICES"},
        {{{"FAKE_LIBUSB_DEVICES", "two"}}, "FAKE_LIBUSB_DEVICES"},
        {{{"FAKE_LIBUSB_PRODUCT_ID", "0x10000"}}, "FAKE_LIBUSB_PRODUCT_ID"},
        {{{"FAKE_LIBUSB_BOARD", "jlink"}}, "FAKE_LIBUSB_BOARD"},
        {{{"FAKE_LIBUSB_CHAIN", "5:0x2"}}, "FAKE_LIBUSB_CHAIN"},
        {{{"FAKE_LIBUSB_FAIL_OPEN", "3"}}, "FAKE_LIBUSB_FAIL_OPEN"},
        {{{"FAKE_LIBUSB_DEVICES", "2"}, {"FAKE_LIBUSB_ADDRESS_2", "0"}}, "FAKE_LIBUSB_ADDRESS_2"},
        {{{"FAKE_LIBUSB_PACKET_SIZE", "4"}}, "FAKE_LIBUSB_PACKET_SIZE"},
        {{{"FAKE_LIBUSB_FOREIGN", "yes"}}, "FAKE_LIBUSB_FOREIGN"},
    };
    for (const auto& c : cases) {
        // The "=" after the name makes the match exact: a message about FAKE_LIBUSB_ADDRESS= would
        // not satisfy the FAKE_LIBUSB_ADDRESS_2 case.
        EXPECT_NE(config_error(c.first).find(c.second + "="), std::string::npos)
            << config_error(c.first);
    }
}

// Gives each test a fresh device with a single TAP on its chain. Tests that need a fault start
// from make_config(), change the copy and build a second device, because faults are given at
// construction.
class fake_device_test : public ::testing::Test {
protected:
    explicit fake_device_test() : device(make_config()) {}
    static fake_device_config make_config() {
        fake_device_config config;
        config.chain = parse_chain_taps("5:0x1234567f");
        return config;
    }
    // 0x40 marks a vendor request from host to device. The index counts channels from 1, whereas
    // bulk transfers, engine() and latency_timer() count from 0, so the default index 1 reaches
    // channel 0.
    int vendor(std::uint8_t request, std::uint16_t value, std::uint16_t index = 1) {
        return device.control(0x40, request, value, index, nullptr, 0);
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void write(const bytes& data) {
        int sent = 0;
        ASSERT_EQ(device.bulk_out(0, data.data(), static_cast<int>(data.size()), &sent), 0);
        ASSERT_EQ(sent, static_cast<int>(data.size()));
    }
    // Sizes the result by the count the device reports, so a failing read has to report 0 bytes
    // for the result to come back empty.
    bytes read(int length, int expected_result = 0) {
        bytes buffer(static_cast<std::size_t>(length));
        int got = -1;
        EXPECT_EQ(device.bulk_in(0, buffer.data(), length, &got), expected_result);
        buffer.resize(static_cast<std::size_t>(got));
        return buffer;
    }
    // Enters MPSSE mode and queues `count` answer bytes: bytes of loopback data, TDI values
    // 0, 1, 2 ... so every byte can be traced.
    void queue_answers(std::size_t count) {
        ASSERT_EQ(vendor(11, 0x0200), 0);
        // Sets the pins, turns loopback on with 0x84 and clocks bytes out and in with 0x39. The
        // length field holds count - 1, low byte first: 1100 gives 1099 = 0x044B, sent as 0x4B,
        // 0x04. The count must therefore be 1 to 65536; 0 would ask for 65536 bytes.
        bytes command = {0x80,
                         0x08,
                         0x0B,
                         0x84,
                         0x39,
                         static_cast<std::uint8_t>((count - 1) & 0xFF),
                         static_cast<std::uint8_t>((count - 1) >> 8)};
        for (std::size_t i = 0; i < count; ++i)
            command.push_back(static_cast<std::uint8_t>(i));
        write(command);
    }

    fake_device device;
};

TEST_F(fake_device_test, EveryBulkInPacketStartsWithTheModemStatus) {
    queue_answers(1100);
    bytes got = read(3 * 512);
    // Two full packets of 2 + 510 bytes and a short one of 2 + 80.
    ASSERT_EQ(got.size(), 512u + 512u + 82u);
    // Runs on across packets, so a byte lost or repeated at a packet boundary shifts the later
    // comparisons. The cast wraps it at 256, as the queued values do.
    std::size_t data_index = 0;
    for (std::size_t packet = 0; packet < got.size(); packet += 512) {
        EXPECT_EQ(got[packet], 0x32) << packet;
        EXPECT_EQ(got[packet + 1], 0x60) << packet;
        for (std::size_t i = packet + 2; i < std::min(packet + 512, got.size()); ++i)
            ASSERT_EQ(got[i], static_cast<std::uint8_t>(data_index++)) << i;
    }
    EXPECT_EQ(data_index, 1100u);
    // Nothing pending: a status-only packet.
    EXPECT_EQ(read(512), (bytes{0x32, 0x60}));
}

TEST_F(fake_device_test, ExactlyFullPacketsAreFollowedByAStatusOnlyPacket) {
    queue_answers(510);
    // A full packet does not end a bulk transfer. With 510 data bytes the first packet is exactly
    // 512 long, so a short one holding just the two status bytes has to follow.
    EXPECT_EQ(read(3 * 512).size(), 512u + 2u);
}

TEST_F(fake_device_test, ABufferSmallerThanThePacketOverflowsAndKeepsTheData) {
    queue_answers(100);
    // The 102-byte packet does not fit in 64 bytes. The failed read must not consume the answers,
    // which the larger read then returns whole: 2 + 100.
    EXPECT_TRUE(read(64, LIBUSB_ERROR_OVERFLOW).empty());
    EXPECT_EQ(read(512).size(), 102u);
}

TEST_F(fake_device_test, IdleReadsDeliverOnlyStatusBytesAfterEachWrite) {
    fake_device_config config = make_config();
    config.faults.idle_reads = 2;
    fake_device slow(config);
    ASSERT_EQ(slow.control(0x40, 11, 0x0200, 1, nullptr, 0), 0);
    int sent = 0;
    const bytes sync = {0xAA};
    ASSERT_EQ(slow.bulk_out(0, sync.data(), 1, &sent), 0);
    bytes buffer(512);
    int got = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(slow.bulk_in(0, buffer.data(), 512, &got), 0);
        EXPECT_EQ(got, 2);
    }
    ASSERT_EQ(slow.bulk_in(0, buffer.data(), 512, &got), 0);
    // 0xAA is no MPSSE command, so the engine answers 0xFA and the byte itself. The third read
    // delivers this, after the two idle ones.
    EXPECT_EQ(bytes(buffer.begin(), buffer.begin() + got), (bytes{0x32, 0x60, 0xFA, 0xAA}));
}

TEST_F(fake_device_test, OutChunkTakesPartOfAWriteAndReportsTimeout) {
    fake_device_config config = make_config();
    config.faults.out_chunk = 3;
    fake_device partial(config);
    ASSERT_EQ(partial.control(0x40, 11, 0x0200, 1, nullptr, 0), 0);
    const bytes commands = {0xAA, 0xAB, 0xAA, 0xAB};
    int sent = 0;
    EXPECT_EQ(partial.bulk_out(0, commands.data(), 4, &sent), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(sent, 3);
    // Resumes at the first byte not taken, as a host does after a partial write.
    EXPECT_EQ(partial.bulk_out(0, commands.data() + 3, 1, &sent), 0);
    EXPECT_EQ(sent, 1);
    // Four bad commands leave two echo bytes each, 8 in all; a byte lost or sent twice would
    // change the count.
    EXPECT_EQ(partial.engine(0).pending(), 8u);
}

TEST_F(fake_device_test, VendorRequestsReachTheChannel) {
    EXPECT_EQ(vendor(9, 2), 0);
    EXPECT_EQ(device.latency_timer(0), 2);
    // The latency timer is kept per channel: channel 1 still has its default of 16.
    EXPECT_EQ(device.latency_timer(1), 16);
    EXPECT_EQ(vendor(11, 0x0200), 0);
    EXPECT_EQ(device.engine(0).bit_mode(), 2);
    // Index 2 is channel 1, so channel 0 stays in MPSSE mode and the 0xAA written below produces
    // an echo to purge.
    EXPECT_EQ(vendor(11, 0x0000, 2), 0);
    EXPECT_EQ(device.engine(1).bit_mode(), 0);
    // Purge of the host's receive side drops the answers; a channel reset drops both.
    write({0xAA});
    EXPECT_EQ(vendor(0, 1), 0);
    EXPECT_EQ(device.engine(0).pending(), 0u);
    // Unknown requests, values and channels stall.
    EXPECT_EQ(vendor(0, 3), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(vendor(0x90, 0), LIBUSB_ERROR_PIPE);
    // Two channels counted from 1 make both 3 and 0 invalid.
    EXPECT_EQ(vendor(9, 2, 3), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(vendor(9, 2, 0), LIBUSB_ERROR_PIPE);
}

TEST_F(fake_device_test, InRequestsAnswerStatusLatencyAndPins) {
    unsigned char answer[2] = {0, 0};
    // 0xC0 is the device-to-host direction. On success the result is the number of bytes returned,
    // not 0.
    EXPECT_EQ(device.control(0xC0, 5, 0, 1, answer, 2), 2);
    EXPECT_EQ(answer[0], 0x32);
    EXPECT_EQ(answer[1], 0x60);
    ASSERT_EQ(vendor(9, 7), 0);
    EXPECT_EQ(device.control(0xC0, 10, 0, 1, answer, 1), 1);
    EXPECT_EQ(answer[0], 7);
    EXPECT_EQ(device.control(0xC0, 5, 0, 1, answer, 1), LIBUSB_ERROR_OVERFLOW);
}

TEST_F(fake_device_test, ControlFaultFailsEveryRequest) {
    fake_device_config config = make_config();
    config.faults.control = LIBUSB_ERROR_IO;
    fake_device broken(config);
    EXPECT_EQ(broken.control(0x40, 0, 0, 1, nullptr, 0), LIBUSB_ERROR_IO);
    // The request is counted even though it failed.
    EXPECT_EQ(broken.counters().control, 1u);
}

} // namespace
} // namespace xq_testing
