// Runs against the host's own libusb-1.0 (no stand-in): on a machine without an FTDI chip the
// device list is empty and nothing fails, whether or not libusb can open the USB.

#include "jtag/ftdi/libusb.h"

#include "jtag/ftdi/device_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks loading, error texts and optional symbols against libraries found on the host. The
// progress class stores each log line, so that when load_libusb gives no library the first test
// can expect exactly one note about the failed load. The error text test is skipped in that case,
// and the last test needs just the C library.
class recording_progress : public zel::progress {
public:
    std::vector<std::string> notes;
    bool should_continue() const override { return true; }
    int level() const override { return 10; }
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        notes.push_back(std::to_string(level) + "[" + tag + "] " + text);
    }
};

TEST(libusb, host_library_lists_no_ftdi_device_and_raises_nothing) {
    recording_progress progress;
    std::vector<ftdi::device_info> devices;
    // Listing must not throw even when libusb cannot be used; a failed load gives a log line and
    // an empty list.
    ASSERT_NO_THROW(devices = ftdi::list_devices(progress));
    EXPECT_TRUE(devices.empty());
    const auto library = usb::load_libusb();
    if (!library) {
        // libusb is there but cannot open the USB here.
        EXPECT_EQ(std::vector<std::string>{"10[] Failed to load libusb shared library"},
                  progress.notes);
    }
    zel::null_progress quiet;
    EXPECT_NO_THROW(ftdi::list_devices(quiet));
}

TEST(libusb, error_texts_come_from_the_library) {
    const auto library = usb::load_libusb();
    if (!library) {
        GTEST_SKIP() << "libusb does not initialise on this host";
    }
    EXPECT_TRUE(library->strerror);
    EXPECT_EQ(std::string(library->strerror(usb::error_timeout)),
              usb::error_text(*library, usb::error_timeout));
    try {
        // The message is built from the given text, " failed: " and the library's own wording.
        usb::throw_error(*library, usb::error_timeout, "control_transfer - reset_device");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("control_transfer - reset_device failed: " +
                      std::string(library->strerror(usb::error_timeout)),
                  e.what());
    }
}

TEST(optional_function, empty_when_the_library_lacks_it_and_throws_when_called) {
    const zel::dynamic::library c_library("libc.so.6");
    const usb::optional_function<int(int)> absent(c_library, "libusb_strerror");
    EXPECT_FALSE(absent);
    try {
        // Building the object for an absent symbol is allowed; the error comes with the call, and
        // it names the symbol.
        absent(1);
        FAIL() << "no error";
    } catch (const zel::dynamic::symbol_not_found& e) {
        EXPECT_EQ("libusb_strerror", e.symbol());
    }
    const usb::optional_function<int(int)> present(c_library, "abs");
    // Asserted, since the call below would throw if the symbol were absent.
    ASSERT_TRUE(present);
    EXPECT_EQ(5, present(-5));
}

} // namespace
