// Runs against the stand-in libusb of testing/fake_libusb, which presents the FTDI devices that
// FAKE_LIBUSB_* variables describe. It is loaded by its path before the code under test asks
// for "libusb-1.0.so.0", so that name finds it.

#include "jtag/ftdi/device_list.h"

#include "foundation/tests/support/scoped_environment.h"
#include "jtag/tests/support/stand_in.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::scoped_environment;

class recording_progress : public zel::progress {
public:
    explicit recording_progress(int level = 10) : level_(level) {}
    std::vector<std::string> notes;
    bool should_continue() const override { return true; }
    int level() const override { return level_; }
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        notes.push_back(std::to_string(level) + "[" + tag + "] " + text);
    }

private:
    int level_;
};

class device_list_test : public jtag_test::stand_in_suite<jtag_test::stand_in::libusb> {
protected:
    static std::string error_text(int code) {
        const auto text = stand_in_function<const char*(int)>("libusb_strerror");
        return text(code);
    }
};

std::vector<std::string> descriptions(const std::vector<ftdi::device_info>& devices) {
    std::vector<std::string> texts;
    for (const auto& device : devices) {
        texts.push_back(ftdi::device_description(device));
    }
    return texts;
}

const char* const adding_note = "10[] Adding device 0403/6010/if0/2 with 2 endpoints.";

TEST_F(device_list_test, one_ft2232h_with_its_strings) {
    recording_progress progress;
    const auto devices = usb::list_ftdi_devices(progress);
    ASSERT_EQ(1u, devices.size());
    EXPECT_EQ("FT2232H(name=Dual RS232-HS, channel=A, serial=FT000001, manufacturer=FTDI)",
              ftdi::device_description(devices[0]));
    EXPECT_EQ(ftdi::device_type::ft2232h, devices[0].type);
    EXPECT_EQ(std::vector<std::string>{adding_note}, progress.notes);
    ASSERT_TRUE(devices[0].opener);
    // Every call of the opener is a new, claimed comms.
    EXPECT_TRUE(devices[0].opener());
    EXPECT_TRUE(devices[0].opener());
}

TEST_F(device_list_test, bus_variations) {
    using variables = std::vector<std::pair<const char*, const char*>>;
    const struct {
        variables settings;
        std::vector<std::string> devices;
        std::vector<std::string> notes;
    } cases[] = {
        {{{"FAKE_LIBUSB_FOREIGN", "1"}},
         {"FT2232H(name=Dual RS232-HS, channel=A, serial=FT000001, manufacturer=FTDI)"},
         {adding_note}},
        {{{"FAKE_LIBUSB_SERIAL", ""}, {"FAKE_LIBUSB_ADDRESS", "5"}},
         {"FT2232H(name=Dual RS232-HS, channel=A, serial=sn005, manufacturer=FTDI)"},
         {adding_note}},
        {{{"FAKE_LIBUSB_PRODUCT_ID", "0x6001"}}, {}, {}},
        {{{"FAKE_LIBUSB_VENDOR_ID", "0x0404"}}, {}, {}},
        {{{"FAKE_LIBUSB_BCD_DEVICE", "0x0900"}}, {}, {}},
        {{{"FAKE_LIBUSB_BCD_DEVICE", "0x0500"}, {"FAKE_LIBUSB_DESCRIPTION", "Dual RS232"}},
         {"FT2232C(name=Dual RS232, channel=A, serial=FT000001, manufacturer=FTDI)"},
         {adding_note}},
        {{{"FAKE_LIBUSB_BCD_DEVICE", "0x0800"}, {"FAKE_LIBUSB_PRODUCT_ID", "0x6011"}},
         {"FT4232H(name=Dual RS232-HS, channel=A, serial=FT000001, manufacturer=FTDI)"},
         {"10[] Adding device 0403/6011/if0/2 with 2 endpoints."}},
        {{{"FAKE_LIBUSB_ENDPOINTS", "3"}},
         {},
         {"10[] Skipping device 0403/6010/if0/2 because bNumEndpoints(3) != 2"}},
        {{{"FAKE_LIBUSB_FAIL_DESCRIPTOR", "-1"}},
         {},
         {"10[] Failed to get_device_descriptor" + error_text(-1)}},
        {{{"FAKE_LIBUSB_FAIL_OPEN", "-3"}},
         {},
         {adding_note, "10[] Failed to read string descriptors: open(device.get(), "
                       "&device_handle) failed: " +
                           error_text(-3)}},
        {{{"FAKE_LIBUSB_FAIL_INIT", "-99"}}, {}, {"10[] Failed to load libusb shared library"}},
        {{{"FAKE_LIBUSB_DEVICES", "0"}}, {}, {}},
        {{{"FAKE_LIBUSB_DEVICES", "2"}, {"FAKE_LIBUSB_ENDPOINTS", "1"}},
         {"FT2232H(name=Dual RS232-HS, channel=A, serial=FT000002, manufacturer=FTDI)"},
         {"10[] Skipping device 0403/6010/if0/2 because bNumEndpoints(1) != 2", adding_note}},
    };
    for (const auto& c : cases) {
        std::string label;
        std::vector<std::unique_ptr<scoped_environment>> set;
        for (const auto& setting : c.settings) {
            set.push_back(std::make_unique<scoped_environment>(setting.first, setting.second));
            label += std::string(setting.first) + "=" + setting.second + " ";
        }
        recording_progress progress;
        std::vector<ftdi::device_info> devices;
        ASSERT_NO_THROW(devices = usb::list_ftdi_devices(progress)) << label;
        EXPECT_EQ(c.devices, descriptions(devices)) << label;
        EXPECT_EQ(c.notes, progress.notes) << label;
    }
}

TEST_F(device_list_test, failed_configuration_descriptor_ends_the_enumeration) {
    scoped_environment fail("FAKE_LIBUSB_FAIL_CONFIG", "-1");
    recording_progress progress;
    try {
        usb::list_ftdi_devices(progress);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("get_config_descriptor(device.get(), config_index, &config) failed: " +
                      error_text(-1),
                  e.what());
    }
}

TEST_F(device_list_test, notes_only_reach_a_progress_listening_at_debug_level) {
    recording_progress information(20);
    EXPECT_EQ(1u, ftdi::list_devices(information).size());
    EXPECT_TRUE(information.notes.empty());
    scoped_environment fail("FAKE_LIBUSB_FAIL_INIT", "-99");
    zel::null_progress quiet;
    EXPECT_TRUE(ftdi::list_devices(quiet).empty());
    recording_progress debug(5);
    EXPECT_TRUE(ftdi::list_devices(debug).empty());
    EXPECT_EQ(std::vector<std::string>{"10[] Failed to load libusb shared library"}, debug.notes);
}

TEST_F(device_list_test, sorted_by_type_then_name_keeping_the_bus_order_otherwise) {
    scoped_environment count("FAKE_LIBUSB_DEVICES", "5");
    scoped_environment first("FAKE_LIBUSB_DESCRIPTION", "Zeta");
    scoped_environment second("FAKE_LIBUSB_BCD_DEVICE_2", "0x0500");
    scoped_environment second_name("FAKE_LIBUSB_DESCRIPTION_2", "Zeta");
    scoped_environment third("FAKE_LIBUSB_DESCRIPTION_3", "Alpha");
    scoped_environment fourth("FAKE_LIBUSB_DESCRIPTION_4", "Zeta");
    scoped_environment fifth("FAKE_LIBUSB_DESCRIPTION_5", "Alpha");
    recording_progress progress;
    std::vector<std::string> order;
    for (const auto& device : usb::list_ftdi_devices(progress)) {
        order.push_back(device.name + " " + device.serial);
    }
    EXPECT_EQ((std::vector<std::string>{"Zeta FT000001", "Zeta FT000002", "Alpha FT000003",
                                        "Zeta FT000004", "Alpha FT000005"}),
              order);
    order.clear();
    for (const auto& device : ftdi::list_devices(progress)) {
        order.push_back(device.name + " " + device.serial);
    }
    EXPECT_EQ((std::vector<std::string>{"Zeta FT000002", "Alpha FT000003", "Alpha FT000005",
                                        "Zeta FT000001", "Zeta FT000004"}),
              order);
}

} // namespace
