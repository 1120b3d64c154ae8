// The stand-in library as its users see it: loaded with dlopen from its file, driven through the
// libusb calls, and its FTDI chip through MPSSE command bytes written as FTDI's application note
// AN_108 gives them.

#include "testing/fake_libusb/libusb_api.h"

#include "foundation/tests/support/scoped_environment.h"
#include "testing/fake_libusb/fake_libusb_hooks.h"
#include "testing/fake_libusb/tests/entry_points.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using test_support::scoped_environment;

// The library's entry points.
struct library {
    // Has to stay the first member: initializers run in declaration order, and each entry below
    // looks its symbol up through this handle. RTLD_LOCAL keeps the library's libusb names out of
    // the global scope, where they could answer for another libusb.
    void* handle = dlopen(FAKE_LIBUSB_FILE, RTLD_NOW | RTLD_LOCAL);
    // Each pointer takes its type from the header's declaration, and resolve() throws when a
    // symbol is missing. Building this struct therefore also checks that the library exports the
    // names listed here.
    STAND_IN_ENTRY(libusb_init);
    STAND_IN_ENTRY(libusb_exit);
    STAND_IN_ENTRY(libusb_set_debug);
    STAND_IN_ENTRY(libusb_get_device_list);
    STAND_IN_ENTRY(libusb_free_device_list);
    STAND_IN_ENTRY(libusb_ref_device);
    STAND_IN_ENTRY(libusb_unref_device);
    STAND_IN_ENTRY(libusb_get_device_address);
    STAND_IN_ENTRY(libusb_get_device_descriptor);
    STAND_IN_ENTRY(libusb_get_config_descriptor);
    STAND_IN_ENTRY(libusb_free_config_descriptor);
    STAND_IN_ENTRY(libusb_get_string_descriptor_ascii);
    STAND_IN_ENTRY(libusb_open);
    STAND_IN_ENTRY(libusb_close);
    STAND_IN_ENTRY(libusb_claim_interface);
    STAND_IN_ENTRY(libusb_release_interface);
    STAND_IN_ENTRY(libusb_detach_kernel_driver);
    STAND_IN_ENTRY(libusb_attach_kernel_driver);
    STAND_IN_ENTRY(libusb_control_transfer);
    STAND_IN_ENTRY(libusb_bulk_transfer);
    STAND_IN_ENTRY(libusb_error_name);
    STAND_IN_ENTRY(libusb_strerror);
    // These three are not part of libusb; they let a test reset the simulated bus and look at the
    // chip's state and lines.
    STAND_IN_ENTRY(fake_libusb_reset);
    STAND_IN_ENTRY(fake_libusb_get_state);
    STAND_IN_ENTRY(fake_libusb_get_line);
};

// Loads the library on the first call; later calls share the same instance and so the same
// simulated bus.
library& usb() {
    static library* loaded = new library; // stays loaded for the whole run
    return *loaded;
}

// One context and its device list.
class session {
public:
    // Keeps a failed init in status instead of asserting, so tests can check the error. The
    // FAKE_LIBUSB_ variables take effect at init, so a test must set them before it creates its
    // session.
    session() {
        status = usb().libusb_init(&context);
        if (status == 0) {
            ssize_t count = usb().libusb_get_device_list(context, &list);
            // A negative count is an error code; it becomes an empty range here, so devices stays
            // empty.
            devices.assign(list, list + (count > 0 ? count : 0));
        }
    }
    ~session() {
        // The list goes before the context it came from, and the 1 also drops its device
        // references. Exit is called only after a successful init. A channel must be declared
        // after its session, so that it is destroyed, and its handle closed, first.
        if (list)
            usb().libusb_free_device_list(list, 1);
        if (status == 0)
            usb().libusb_exit(context);
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    libusb_device_descriptor descriptor(std::size_t index) const {
        // Zeroed first, so a failing call hands the test zeros and not leftover memory. An index
        // out of range throws from at().
        libusb_device_descriptor d{};
        EXPECT_EQ(usb().libusb_get_device_descriptor(devices.at(index), &d), 0);
        return d;
    }

    int status = 0;
    libusb_context* context = nullptr;
    libusb_device** list = nullptr;
    std::vector<libusb_device*> devices;
};

// Returns either the text or the error's name, so a test compares both outcomes with one string
// check.
std::string string_descriptor(libusb_device_handle* handle, std::uint8_t index, int size = 256) {
    // The 0xCC filling makes the terminator check below meaningful: a zero found there was written
    // by the library.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size), 0xCC);
    int length = usb().libusb_get_string_descriptor_ascii(handle, index, buffer.data(), size);
    if (length < 0)
        return usb().libusb_error_name(length);
    EXPECT_EQ(buffer[static_cast<std::size_t>(length)], 0);
    return std::string(buffer.begin(), buffer.begin() + length);
}

// An opened, claimed channel A in MPSSE mode, set up as an FTDI host library does it.
class channel {
public:
    // The kernel driver must be detached before the claim, which otherwise fails with
    // LIBUSB_ERROR_BUSY. The constructor uses EXPECT because a fatal ASSERT needs a function
    // returning void.
    explicit channel(libusb_device* device) {
        EXPECT_EQ(usb().libusb_open(device, &handle), 0);
        EXPECT_EQ(usb().libusb_detach_kernel_driver(handle, 0), 0);
        EXPECT_EQ(usb().libusb_claim_interface(handle, 0), 0);
        // Reset, the two purges, a latency of 2, bit mode off, then MPSSE mode. The last request
        // must come before any command bytes are written.
        for (auto [request, value] :
             {std::pair<int, int>{0, 0}, {0, 2}, {0, 1}, {9, 2}, {11, 0x0000}, {11, 0x0200}})
            EXPECT_EQ(vendor(static_cast<std::uint8_t>(request), static_cast<std::uint16_t>(value)),
                      0);
    }
    ~channel() {
        // Undoes the constructor in reverse: the kernel driver cannot be attached again while the
        // interface is still claimed.
        usb().libusb_release_interface(handle, 0);
        usb().libusb_attach_kernel_driver(handle, 0);
        usb().libusb_close(handle);
    }
    channel(const channel&) = delete;
    channel& operator=(const channel&) = delete;

    int vendor(std::uint8_t request, std::uint16_t value) {
        // Index 1 selects channel A, the one whose interface 0 the constructor claimed.
        return usb().libusb_control_transfer(handle, 0x40, request, value, 1, nullptr, 0, 5000);
    }
    void write(const bytes& data) {
        // libusb_bulk_transfer takes a non-const buffer for both directions, so the data is copied
        // first.
        bytes copy = data;
        int sent = 0;
        ASSERT_EQ(usb().libusb_bulk_transfer(handle, 0x02, copy.data(),
                                             static_cast<int>(copy.size()), &sent, 500),
                  0);
        ASSERT_EQ(sent, static_cast<int>(copy.size()));
    }
    // One bulk-in transfer: the raw packets, status bytes and all.
    bytes transfer(int length) {
        bytes buffer(static_cast<std::size_t>(length));
        int got = 0;
        // Bit 7 of the endpoint address gives the direction: 0x81 reads from the chip, 0x02 in
        // write() sends to it.
        EXPECT_EQ(usb().libusb_bulk_transfer(handle, 0x81, buffer.data(), length, &got, 500), 0);
        buffer.resize(static_cast<std::size_t>(got));
        return buffer;
    }

    libusb_device_handle* handle = nullptr;
};

// Strips the two status bytes of every 512-byte packet, checking them.
bytes data_of(const bytes& packets) {
    bytes data;
    // Status bytes start every packet, not just the transfer, so the walk goes in steps of 512,
    // the default packet size. The last packet may be shorter: one of 182 bytes yields 180 data
    // bytes.
    for (std::size_t start = 0; start < packets.size(); start += 512) {
        EXPECT_GE(packets.size() - start, 2u);
        EXPECT_EQ(packets[start], 0x32) << "packet at " << start;
        EXPECT_EQ(packets[start + 1], 0x60) << "packet at " << start;
        std::size_t end = std::min(packets.size(), start + 512);
        data.insert(data.end(), packets.begin() + static_cast<long>(start) + 2,
                    packets.begin() + static_cast<long>(end));
    }
    return data;
}

// AN_108 sequences: JTAG pins as outputs with TMS high, seven TMS clocks to Test-Logic-Reset,
// then TMS 0, 1, 0, 0 to Shift-DR.
const bytes to_shift_dr = {0x80, 0x08, 0x0B, 0x4B, 0x06, 0x7F, 0x4B, 0x03, 0x02};

class libusb_api_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(usb().handle, nullptr) << dlerror();
        // The library stays loaded between tests, so the reset keeps claims and chip settings of
        // one test from reaching the next.
        ASSERT_EQ(usb().fake_libusb_reset(), 0);
    }
};

TEST_F(libusb_api_test, PresentsOneFt2232hWithTwoBulkInterfaces) {
    session s;
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(s.devices.size(), 1u);
    libusb_device_descriptor d = s.descriptor(0);
    EXPECT_EQ(d.idVendor, 0x0403);
    EXPECT_EQ(d.idProduct, 0x6010);
    EXPECT_EQ(d.bcdDevice, 0x0700);
    EXPECT_EQ(usb().libusb_get_device_address(s.devices[0]), 5);

    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(usb().libusb_get_config_descriptor(s.devices[0], 0, &config), 0);
    ASSERT_EQ(config->bNumInterfaces, 2);
    // Rows are interfaces, columns the bulk-in and bulk-out endpoints. The numbers run on across
    // the interfaces, so channel B has 0x83 and 0x04.
    const std::uint8_t endpoints[2][2] = {{0x81, 0x02}, {0x83, 0x04}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(config->interface[i].num_altsetting, 1);
        const libusb_interface_descriptor& setting = config->interface[i].altsetting[0];
        ASSERT_EQ(setting.bNumEndpoints, 2);
        for (int e = 0; e < 2; ++e) {
            EXPECT_EQ(setting.endpoint[e].bEndpointAddress, endpoints[i][e]);
            EXPECT_EQ(setting.endpoint[e].wMaxPacketSize, 512);
        }
    }
    usb().libusb_free_config_descriptor(config);
    libusb_config_descriptor* other = nullptr;
    // The device has a single configuration, at index 0.
    EXPECT_EQ(usb().libusb_get_config_descriptor(s.devices[0], 1, &other), LIBUSB_ERROR_NOT_FOUND);

    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(usb().libusb_open(s.devices[0], &handle), 0);
    EXPECT_EQ(string_descriptor(handle, d.iManufacturer), "FTDI");
    EXPECT_EQ(string_descriptor(handle, d.iProduct), "Dual RS232-HS");
    EXPECT_EQ(string_descriptor(handle, d.iSerialNumber), "FT000001");
    // The size includes the terminator: 4 bytes hold "FT0" and a zero, and the returned length is
    // 3.
    EXPECT_EQ(string_descriptor(handle, d.iSerialNumber, 4), "FT0");
    // String index 0 holds the language table in USB, so it cannot be read as text; an index
    // without a string, such as 9, stalls the request instead.
    EXPECT_EQ(string_descriptor(handle, 0), "LIBUSB_ERROR_INVALID_PARAM");
    EXPECT_EQ(string_descriptor(handle, 9), "LIBUSB_ERROR_PIPE");
    usb().libusb_close(handle);
}

TEST_F(libusb_api_test, EnvironmentDescribesTheDevices) {
    {
        // The block ends this setting and its session before the next bus is described. No devices
        // is still a successful init with an empty list.
        scoped_environment none("FAKE_LIBUSB_DEVICES", "0");
        session s;
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(s.devices.empty());
    }
    scoped_environment two("FAKE_LIBUSB_DEVICES", "2");
    scoped_environment foreign("FAKE_LIBUSB_FOREIGN", "1");
    scoped_environment no_serial("FAKE_LIBUSB_SERIAL", "");
    scoped_environment serial("FAKE_LIBUSB_SERIAL_2", "BB-42");
    scoped_environment name("FAKE_LIBUSB_DESCRIPTION_2", "Digilent WiFIRE");
    scoped_environment product("FAKE_LIBUSB_PRODUCT_ID_2", "0x6011");
    session s;
    ASSERT_EQ(s.devices.size(), 3u);
    EXPECT_EQ(s.descriptor(0).idVendor, 0x1d6b);
    // An empty serial variable removes the string, and USB marks that with index 0 in the
    // descriptor. The foreign device at index 0 moves the first FTDI device to index 1.
    EXPECT_EQ(s.descriptor(1).iSerialNumber, 0);
    EXPECT_EQ(s.descriptor(2).idProduct, 0x6011);
    EXPECT_EQ(usb().libusb_get_device_address(s.devices[2]), 6);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(usb().libusb_open(s.devices[2], &handle), 0);
    EXPECT_EQ(string_descriptor(handle, s.descriptor(2).iSerialNumber), "BB-42");
    EXPECT_EQ(string_descriptor(handle, s.descriptor(2).iProduct), "Digilent WiFIRE");
    usb().libusb_close(handle);
}

TEST_F(libusb_api_test, FaultVariablesFailTheirCalls) {
    {
        scoped_environment fail("FAKE_LIBUSB_FAIL_INIT", "-1");
        session s;
        EXPECT_EQ(s.status, LIBUSB_ERROR_IO);
    }
    {
        // Bit 0 of 0x1234567e is clear, which no IDCODE may have, so init itself refuses the
        // chain.
        scoped_environment bad("FAKE_LIBUSB_CHAIN", "5:0x1234567e");
        session s;
        EXPECT_EQ(s.status, LIBUSB_ERROR_INVALID_PARAM);
    }
    // These two faults leave init and the device list working; each shows only in its own call.
    // The open fails, so there is no handle to close.
    scoped_environment open("FAKE_LIBUSB_FAIL_OPEN", "-3");
    scoped_environment descriptor("FAKE_LIBUSB_FAIL_DESCRIPTOR", "-1");
    session s;
    ASSERT_EQ(s.devices.size(), 1u);
    libusb_device_handle* handle = nullptr;
    EXPECT_EQ(usb().libusb_open(s.devices[0], &handle), LIBUSB_ERROR_ACCESS);
    libusb_device_descriptor d{};
    EXPECT_EQ(usb().libusb_get_device_descriptor(s.devices[0], &d), LIBUSB_ERROR_IO);
}

TEST_F(libusb_api_test, ClaimsNeedTheKernelDriverDetachedAndExcludeOtherHandles) {
    session s;
    ASSERT_EQ(s.devices.size(), 1u);
    libusb_device_handle* first = nullptr;
    libusb_device_handle* second = nullptr;
    ASSERT_EQ(usb().libusb_open(s.devices[0], &first), 0);
    ASSERT_EQ(usb().libusb_open(s.devices[0], &second), 0);
    // The kernel driver is still attached at this point, which alone blocks the claim.
    EXPECT_EQ(usb().libusb_claim_interface(first, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(usb().libusb_detach_kernel_driver(first, 0), 0);
    EXPECT_EQ(usb().libusb_detach_kernel_driver(first, 0), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(usb().libusb_claim_interface(first, 0), 0);
    // Claiming again through the same handle succeeds; the next line shows that another handle is
    // still shut out.
    EXPECT_EQ(usb().libusb_claim_interface(first, 0), 0);
    EXPECT_EQ(usb().libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(usb().libusb_attach_kernel_driver(first, 0), LIBUSB_ERROR_BUSY);

    unsigned char byte = 0xAA;
    int sent = 0;
    // The second handle holds no claim, so its transfer fails even though the endpoint exists. The
    // transfer after it has the claim but names an endpoint the device lacks.
    EXPECT_EQ(usb().libusb_bulk_transfer(second, 0x02, &byte, 1, &sent, 500), LIBUSB_ERROR_IO);
    EXPECT_EQ(usb().libusb_bulk_transfer(first, 0x06, &byte, 1, &sent, 500),
              LIBUSB_ERROR_NOT_FOUND);

    fake_libusb_state state{};
    ASSERT_EQ(usb().fake_libusb_get_state(0, &state), 0);
    EXPECT_EQ(state.claimed[0], 1);
    EXPECT_EQ(state.kernel_driver[0], 0);
    // Interfaces are tracked separately: detaching the driver from interface 0 leaves it on
    // interface 1.
    EXPECT_EQ(state.kernel_driver[1], 1);

    // Only the handle that holds the claim can release it.
    EXPECT_EQ(usb().libusb_release_interface(second, 0), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(usb().libusb_release_interface(first, 0), 0);
    EXPECT_EQ(usb().libusb_attach_kernel_driver(first, 0), 0);
    EXPECT_EQ(usb().libusb_attach_kernel_driver(first, 0), LIBUSB_ERROR_BUSY);
    usb().libusb_close(first);
    usb().libusb_close(second);
}

TEST_F(libusb_api_test, SynchronisesWithBadCommandEchoes) {
    session s;
    channel a(s.devices.at(0));
    a.write({0xAA});
    EXPECT_EQ(a.transfer(512), (bytes{0x32, 0x60, 0xFA, 0xAA}));
    a.write({0xAB, 0x87});
    // 0x87 asks the chip to send its answers at once and adds no byte of its own, so just the echo
    // of 0xAB arrives. The first echo was read before, so it cannot appear here.
    EXPECT_EQ(a.transfer(512), (bytes{0x32, 0x60, 0xFA, 0xAB}));
    // Nothing pending: the status bytes alone.
    EXPECT_EQ(a.transfer(512), (bytes{0x32, 0x60}));
}

TEST_F(libusb_api_test, ReadsIdcodesOfEachDevicesOwnChain) {
    scoped_environment two("FAKE_LIBUSB_DEVICES", "2");
    scoped_environment chain("FAKE_LIBUSB_CHAIN_2", "6:0x0a5a5a5b");
    session s;
    ASSERT_EQ(s.devices.size(), 2u);
    // Data arrives lowest bit first. On device 0 the bypass bit fills bit 0 of byte 4 and moves
    // the second IDCODE up by one: 0x0bad1001 becomes 0x175a2002, sent as 02 20 5a 17. Its top
    // bit, 0, starts the last byte, and the 72 - 65 = 7 remaining bits are ones, giving 0xfe.
    const struct {
        std::size_t device;
        bytes expected;
    } cases[] = {
        // IDCODE 0x1234567f, the BYPASS bit 0, IDCODE 0x0bad1001, then the ones shifted in.
        {0, {0x7f, 0x56, 0x34, 0x12, 0x02, 0x20, 0x5a, 0x17, 0xfe}},
        // IDCODE 0x0a5a5a5b, then ones.
        {1, {0x5b, 0x5a, 0x5a, 0x0a, 0xff, 0xff, 0xff, 0xff, 0xff}},
    };
    for (const auto& c : cases) {
        channel a(s.devices[c.device]);
        bytes commands = to_shift_dr;
        // Length 0x0008 means nine bytes, 72 bits, enough for the 65 bits of the longer chain. TDI
        // is held at ones so that what follows the chain's own bits is recognisable. No IR scan is
        // needed, since the reset in to_shift_dr selects IDCODE, or BYPASS in a TAP without one.
        bytes read_72 = {0x39, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x87};
        commands.insert(commands.end(), read_72.begin(), read_72.end());
        a.write(commands);
        EXPECT_EQ(data_of(a.transfer(512)), c.expected) << "device " << c.device;
    }
}

TEST_F(libusb_api_test, LongAnswersArriveInPacketsEachWithStatusBytes) {
    session s;
    channel a(s.devices.at(0));
    // 1200 bytes of loopback data: TDI values 0, 1, 2 ...
    bytes commands = {0x80, 0x08, 0x0B, 0x84, 0x39, 0xAF, 0x04};
    for (int i = 0; i < 1200; ++i)
        commands.push_back(static_cast<std::uint8_t>(i * 7));
    // The length bytes 0xAF, 0x04 are 0x04AF = 1199, one less than the 1200 bytes sent. The
    // pattern steps by 7 and repeats after 256 bytes, so losing a packet's 510 data bytes would
    // show as a mismatch.
    a.write(commands);
    // Asks for more than the 1206 bytes due, so it is the short packet, not a full buffer, that
    // ends the transfer.
    bytes packets = a.transfer(4 * 512);
    // 510 + 510 + 180 data bytes: two full packets and a short one end the transfer.
    ASSERT_EQ(packets.size(), 512u + 512u + 182u);
    bytes data = data_of(packets);
    ASSERT_EQ(data.size(), 1200u);
    for (int i = 0; i < 1200; ++i)
        ASSERT_EQ(data[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i * 7)) << i;
}

TEST_F(libusb_api_test, HooksShowTheChannelSettingsAndLines) {
    session s;
    channel a(s.devices.at(0));
    // 1 MHz on an H chip: divisor 29 with divide-by-5 off; nTRST low through the buffer.
    a.write({0x86, 0x1D, 0x00, 0x8A, 0x8D, 0x97, 0x85, 0x80, 0x08, 0x0B, 0x82, 0x02, 0x0F});
    fake_libusb_state state{};
    ASSERT_EQ(usb().fake_libusb_get_state(0, &state), 0);
    // Bit mode and latency come from the channel's constructor, not from the commands just
    // written.
    EXPECT_EQ(state.bit_mode, 2);
    EXPECT_EQ(state.latency_timer, 2);
    // With divide-by-5 off the base clock is 60 MHz, and 60 / (2 * (29 + 1)) gives 1 MHz.
    EXPECT_EQ(state.clock_divisor, 29);
    EXPECT_EQ(state.divide_by_5, 0);
    EXPECT_EQ(state.three_phase, 0);
    EXPECT_EQ(state.adaptive_clocking, 0);
    // Low pin byte in bits 0 to 7, high pin byte in bits 8 to 15: 0x80 wrote value 0x08 and
    // direction 0x0B, 0x82 wrote 0x02 and 0x0F.
    EXPECT_EQ(state.gpio_value, 0x0208);
    EXPECT_EQ(state.gpio_direction, 0x0F0B);
    EXPECT_EQ(usb().fake_libusb_get_line(0, "trst"), 0);
    EXPECT_EQ(usb().fake_libusb_get_line(0, "hard_reset"), 1);
    // Line levels are 0 or 1, so a negative result cannot be mistaken for one. The state hook
    // below uses the same code for a device index past the end.
    EXPECT_EQ(usb().fake_libusb_get_line(0, "power"), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(usb().fake_libusb_get_state(1, &state), LIBUSB_ERROR_NOT_FOUND);
}

TEST_F(libusb_api_test, NamesAndDescribesErrors) {
    const struct {
        int code;
        const char* name;
        const char* text;
    } cases[] = {
        {0, "LIBUSB_SUCCESS", "Success"},
        {-3, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)"},
        {-7, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
        {-12, "LIBUSB_ERROR_NOT_SUPPORTED",
         "Operation not supported or unimplemented on this platform"},
        {-99, "LIBUSB_ERROR_OTHER", "Other error"},
        {-50, "**UNKNOWN**", "Unknown error"},
    };
    // The code -50 lies in the gap between -12 and -99 and must get the fallback texts, not those
    // of LIBUSB_ERROR_OTHER.
    for (const auto& c : cases) {
        EXPECT_STREQ(usb().libusb_error_name(c.code), c.name);
        EXPECT_STREQ(usb().libusb_strerror(c.code), c.text);
    }
}

} // namespace
