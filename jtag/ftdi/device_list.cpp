/*
 * Finds FTDI chips through libusb and turns each usable one into a record that can open it later.
 * Devices pass through filters in order: the descriptor must name a supported chip, then the first
 * interface must have two endpoints, then the strings must be readable. The device is opened
 * without a claim for reading its strings; claiming waits until the record's opener is called.
 * Shared ownership of the library and the device runs through all steps, since deleters and
 * openers call into libusb after the listing function has returned.
 */
#include "jtag/ftdi/device_list.h"

#include "jtag/ftdi/libusb.h"
#include "jtag/ftdi/libusb_comms.h"

#include "foundation/text/strings.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace usb {

namespace {

const char* const load_failed = "Failed to load libusb shared library";
const char* const descriptor_failed = "Failed to get_device_descriptor";
const char* const config_operation = "get_config_descriptor(device.get(), config_index, &config)";
const char* const no_interfaces = "Skipping device %04x/%04x because it has no interfaces";
const char* const wrong_endpoints =
    "Skipping device %04x/%04x/if%d/%d because bNumEndpoints(%d) != 2";
const char* const adding = "Adding device %04x/%04x/if%d/%d with %d endpoints.";
const char* const strings_failed = "Failed to read string descriptors: %s";
const char* const manufacturer_property = "manufacturer";
const char* const channel_a = "A";
const char* const address_serial = "sn%03d";

constexpr int note_level = zel::log_level::debug;
constexpr std::uint16_t ftdi_vendor = 0x0403;
// The dual and quad MPSSE chips: FT2232C/D and FT2232H share a product id and differ in
// their device release number.
constexpr std::uint16_t dual_product = 0x6010;
constexpr std::uint16_t quad_product = 0x6011;
constexpr std::uint16_t ft2232c_release = 0x0500;
constexpr std::uint16_t ft2232h_release = 0x0700;
constexpr std::uint16_t ft4232h_release = 0x0800;
constexpr std::uint8_t endpoint_in_flag = 0x80;
constexpr std::uint16_t default_packet_size = 64;
constexpr std::uint16_t mpsse_interface = 0;

// Drops the text when progress is set to a level above debug. Callers format their text before the
// call, so that work is done either way.
void note(zel::progress& progress, const std::string& text) {
    if (progress.level() <= note_level) {
        progress.log(note_level, std::string(), text);
    }
}

// Writes type only when it returns true. Once vendor and product match, the release number alone
// decides: 0x0500 gives ft2232c and 0x0700 gives ft2232h, while a release such as 0x0600 is
// rejected and the caller passes over the device without a note.
bool chip_type(const libusb_device_descriptor& descriptor, ftdi::device_type& type) {
    if (descriptor.idVendor != ftdi_vendor ||
        (descriptor.idProduct != dual_product && descriptor.idProduct != quad_product)) {
        return false;
    }
    switch (descriptor.bcdDevice) {
    case ft2232c_release:
        type = ftdi::device_type::ft2232c;
        return true;
    case ft2232h_release:
        type = ftdi::device_type::ft2232h;
        return true;
    case ft4232h_release:
        type = ftdi::device_type::ft4232h;
        return true;
    default:
        return false;
    }
}

// The packet size starts at 64 and is replaced by the one the IN endpoint reports.
struct endpoints {
    std::uint8_t in = 0;
    std::uint8_t out = 0;
    std::uint16_t packet_size = default_packet_size;
};

// The interface layout of the device's first interface, or false (with a note) when it is not
// one bulk pair.
bool mpsse_endpoints(const std::shared_ptr<libusb>& library, const device_pointer& device,
                     const libusb_device_descriptor& descriptor, zel::progress& progress,
                     endpoints& found) {
    libusb_config_descriptor* raw = nullptr;
    // A failure here is not a skip: the caller has this step outside its try block, so the
    // exception ends the whole listing.
    const int result = library->get_config_descriptor(device.get(), 0, &raw);
    if (result < 0) {
        throw_error(*library, result, config_operation);
    }
    // The descriptor belongs to libusb and must go back through its free function. The owner
    // covers the early returns below, and its copy of library keeps the code loaded until then.
    std::unique_ptr<libusb_config_descriptor, std::function<void(libusb_config_descriptor*)>>
        config(raw, [library](libusb_config_descriptor* c) {
            if (c != nullptr) {
                library->free_config_descriptor(c);
            }
        });
    // These tests must precede the access to interface[0].altsetting[0] below, as an empty
    // configuration has no such element.
    if (config == nullptr || config->bNumInterfaces == 0 || config->interface == nullptr ||
        config->interface[0].num_altsetting < 1 || config->interface[0].altsetting == nullptr) {
        note(progress, zel::format_text(no_interfaces, descriptor.idVendor, descriptor.idProduct));
        return false;
    }
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    if (setting.bNumEndpoints != 2 || setting.endpoint == nullptr) {
        note(progress, zel::format_text(wrong_endpoints, descriptor.idVendor, descriptor.idProduct,
                                        0, config->bNumInterfaces, setting.bNumEndpoints));
        return false;
    }
    note(progress, zel::format_text(adding, descriptor.idVendor, descriptor.idProduct, 0,
                                    config->bNumInterfaces, 2));
    for (int i = 0; i < 2; ++i) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
        // Bit 7 of a USB endpoint address gives the direction: 0x81 is an IN endpoint and 0x02 an
        // OUT endpoint. The whole address is kept, including that bit.
        if ((endpoint.bEndpointAddress & endpoint_in_flag) != 0) {
            found.in = endpoint.bEndpointAddress;
            found.packet_size = endpoint.wMaxPacketSize;
        } else {
            found.out = endpoint.bEndpointAddress;
        }
    }
    return true;
}

} // namespace

std::vector<ftdi::device_info> list_ftdi_devices(zel::progress& progress) {
    std::vector<ftdi::device_info> records;
    const std::shared_ptr<libusb> library = load_libusb();
    if (!library) {
        note(progress, load_failed);
        return records;
    }

    std::vector<device_pointer> devices;
    {
        libusb_device** list = nullptr;
        const ssize_t count = library->get_device_list(library->context(), &list);
        // A failed enumeration gives the same empty result as a bus without devices, and no note.
        if (count < 0 || list == nullptr) {
            return records;
        }
        // The 0 tells libusb to free the array without dropping the device references, because the
        // pointers made below take them over. Passing 1 would release each device twice.
        std::unique_ptr<libusb_device*, std::function<void(libusb_device**)>> held(
            list, [&library](libusb_device** l) { library->free_device_list(l, 0); });
        devices.reserve(static_cast<std::size_t>(count));
        for (ssize_t i = 0; i < count; ++i) {
            // The list's reference moves into the pointer.
            devices.emplace_back(list[i],
                                 [library](libusb_device* d) { library->unref_device(d); });
        }
    }

    for (const device_pointer& device : devices) {
        libusb_device_descriptor descriptor{};
        const int result = library->get_device_descriptor(device.get(), &descriptor);
        // Unlike a failed configuration descriptor, this costs just the one device.
        if (result != 0) {
            const char* text = library->strerror(result);
            note(progress, descriptor_failed + std::string(text != nullptr ? text : ""));
            continue;
        }
        ftdi::device_type type = ftdi::device_type::ft2232c;
        if (!chip_type(descriptor, type)) {
            continue;
        }
        endpoints found;
        if (!mpsse_endpoints(library, device, descriptor, progress, found)) {
            continue;
        }
        // Failing to open a device or to read its strings, for example for lack of access rights,
        // leaves that device out and lets the others be listed. The record is added last, after
        // the strings have been read.
        try {
            const auto comms = open_unclaimed(library, device, mpsse_interface, found.in, found.out,
                                              found.packet_size);
            ftdi::device_info record;
            record.name = comms->string_descriptor(descriptor.iProduct);
            record.channel = channel_a;
            record.serial = comms->string_descriptor(descriptor.iSerialNumber);
            if (record.serial.empty()) {
                // Gives devices without a serial a way to be told apart: address 5 becomes
                // "sn005". The address is assigned by the bus, so it can change when the device is
                // plugged in again.
                record.serial =
                    zel::format_text(address_serial, library->get_device_address(device.get()));
            }
            record.type = type;
            const std::uint8_t in = found.in;
            const std::uint8_t out = found.out;
            const std::uint16_t packet_size = found.packet_size;
            // Everything is captured by value because the opener outlives this loop. The copies of
            // library and device keep both usable after the local list is gone.
            record.opener = [library, device, in, out, packet_size]() {
                return open_and_claim(library, device, mpsse_interface, in, out, packet_size);
            };
            record.properties[manufacturer_property] =
                comms->string_descriptor(descriptor.iManufacturer);
            records.push_back(std::move(record));
        } catch (const std::runtime_error& e) {
            note(progress, zel::format_text(strings_failed, e.what()));
        }
    }
    return records;
}

} // namespace usb

namespace ftdi {

std::vector<device_info> list_devices(zel::progress& progress) {
    std::vector<device_info> devices = usb::list_ftdi_devices(progress);
    // Stability matters because device_less ignores the serial: two probes of the same type, name
    // and channel stay in the order in which libusb listed them.
    std::stable_sort(devices.begin(), devices.end(), device_less);
    return devices;
}

} // namespace ftdi
