#include "jtag/ftdi/device_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

ftdi::device_info record(ftdi::device_type type, const std::string& name,
                         const std::string& channel, const std::string& serial) {
    ftdi::device_info device;
    device.type = type;
    device.name = name;
    device.channel = channel;
    device.serial = serial;
    return device;
}

TEST(device_description, type_fields_and_properties_in_key_order) {
    ftdi::device_info device = record(ftdi::device_type::ft2232h, "Dual RS232-HS", "A", "FT123456");
    EXPECT_EQ("FT2232H(name=Dual RS232-HS, channel=A, serial=FT123456)",
              ftdi::device_description(device));
    device.properties["manufacturer"] = "FTDI";
    device.properties["bus"] = "3";
    std::ostringstream out;
    out << device;
    EXPECT_EQ("FT2232H(name=Dual RS232-HS, channel=A, serial=FT123456, bus=3, manufacturer=FTDI)",
              out.str());
    device.type = static_cast<ftdi::device_type>(9);
    device.properties.clear();
    EXPECT_EQ("<unknown device_type:9>(name=Dual RS232-HS, channel=A, serial=FT123456)",
              ftdi::device_description(device));
}

TEST(device_id, display_names_and_their_parse) {
    const struct {
        const char* name;
        const char* channel;
        const char* serial;
        const char* text;
    } cases[] = {
        {"BusBlaster", "A", "123", "BusBlaster-123"},
        {"BusBlaster", "B", "123", "BusBlaster/B-123"},
        {"BusBlaster", "A", "", "BusBlaster"},
        {"BusBlaster", "B", "", "BusBlaster/B"},
        {"My-Probe", "A", "", "My-Probe-"},
        {"My-Probe", "A", "sn005", "My-Probe-sn005"},
        {"Dual RS232-HS", "A", "FT4X", "Dual RS232-HS-FT4X"},
    };
    for (const auto& c : cases) {
        const ftdi::device_info device =
            record(ftdi::device_type::ft2232h, c.name, c.channel, c.serial);
        EXPECT_EQ(c.text, ftdi::display_name(device));
        const ftdi::device_id id = ftdi::parse_device_id(c.text);
        EXPECT_EQ(c.name, id.name) << c.text;
        EXPECT_EQ(c.channel, id.channel) << c.text;
        EXPECT_EQ(c.serial, id.serial) << c.text;
    }
}

TEST(device_id, parse_of_typed_identifiers) {
    const struct {
        const char* text;
        const char* name;
        const char* channel;
        const char* serial;
    } cases[] = {
        {"", "", "A", ""},      {"-", "", "A", ""},           {"-42", "", "A", "42"},
        {"/B", "", "B", ""},    {"Probe/", "Probe", "A", ""}, {"a/b/c-d-e", "a/b", "c-d", "e"},
        {"x/C-", "x", "C", ""},
    };
    for (const auto& c : cases) {
        const ftdi::device_id id = ftdi::parse_device_id(c.text);
        EXPECT_EQ(c.name, id.name) << c.text;
        EXPECT_EQ(c.channel, id.channel) << c.text;
        EXPECT_EQ(c.serial, id.serial) << c.text;
    }
}

TEST(find_device, first_record_matching_the_given_fields) {
    const std::vector<ftdi::device_info> devices = {
        record(ftdi::device_type::ft2232h, "BusBlaster", "A", "111"),
        record(ftdi::device_type::ft2232h, "BusBlaster", "A", "222"),
        record(ftdi::device_type::ft4232h, "Quad", "A", "333"),
    };
    const auto index = [&](const ftdi::device_id& id) {
        return ftdi::find_device(devices, id) - devices.begin();
    };
    EXPECT_EQ(0, index({"", "", ""}));
    EXPECT_EQ(0, index(ftdi::parse_device_id("BusBlaster")));
    EXPECT_EQ(1, index(ftdi::parse_device_id("BusBlaster-222")));
    EXPECT_EQ(1, index(ftdi::parse_device_id("-222")));
    EXPECT_EQ(2, index(ftdi::parse_device_id("Quad")));
    EXPECT_EQ(3, index(ftdi::parse_device_id("Quad-111")));
    EXPECT_EQ(3, index(ftdi::parse_device_id("BusBlaster/B")));
    EXPECT_EQ(3, index(ftdi::parse_device_id("Busblaster")));
    const std::vector<ftdi::device_info> none;
    EXPECT_TRUE(ftdi::find_device(none, {}) == none.end());
}

TEST(device_less, type_then_name_then_channel_and_stable_otherwise) {
    std::vector<ftdi::device_info> devices = {
        record(ftdi::device_type::ft4232h, "A", "A", "1"),
        record(ftdi::device_type::ft2232h, "b", "A", "2"),
        record(ftdi::device_type::ft2232h, "B", "B", "3"),
        record(ftdi::device_type::ft2232h, "B", "A", "4"),
        record(ftdi::device_type::ft2232c, "Z", "A", "5"),
        record(ftdi::device_type::ft2232h, "B", "A", "6"),
        record(ftdi::device_type::ft2232h, "\xc3\xa9", "A", "7"),
    };
    std::stable_sort(devices.begin(), devices.end(), ftdi::device_less);
    std::string order;
    for (const auto& device : devices) {
        order += device.serial;
    }
    // Byte order puts "B" before "b" and the byte 0xc3 after both.
    EXPECT_EQ("5463271", order);
}

} // namespace
