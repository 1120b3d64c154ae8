#pragma once

// libusb-1.0, loaded by name at run time so that the server starts on hosts without it (FTDI
// probes are then simply absent). Only the few types and calls the FTDI access needs are
// declared here, as the library's public C interface defines them.

#include "foundation/os/dynamic_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

extern "C" {
struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

struct libusb_device_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};

struct libusb_endpoint_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bEndpointAddress;
    std::uint8_t bmAttributes;
    std::uint16_t wMaxPacketSize;
    std::uint8_t bInterval;
    std::uint8_t bRefresh;
    std::uint8_t bSynchAddress;
    const unsigned char* extra;
    int extra_length;
};

struct libusb_interface_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bInterfaceNumber;
    std::uint8_t bAlternateSetting;
    std::uint8_t bNumEndpoints;
    std::uint8_t bInterfaceClass;
    std::uint8_t bInterfaceSubClass;
    std::uint8_t bInterfaceProtocol;
    std::uint8_t iInterface;
    const libusb_endpoint_descriptor* endpoint;
    const unsigned char* extra;
    int extra_length;
};

struct libusb_interface {
    const libusb_interface_descriptor* altsetting;
    int num_altsetting;
};

struct libusb_config_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t wTotalLength;
    std::uint8_t bNumInterfaces;
    std::uint8_t bConfigurationValue;
    std::uint8_t iConfiguration;
    std::uint8_t bmAttributes;
    std::uint8_t MaxPower;
    const libusb_interface* interface;
    const unsigned char* extra;
    int extra_length;
};
}

namespace usb {

// libusb error codes that change what the code does.
constexpr int error_timeout = -7;
constexpr int error_not_supported = -12;

// A function that the library may lack: empty then, and calling it throws
// zel::dynamic::symbol_not_found for its name.
template <typename Sig>
class optional_function;

template <typename R, typename... Args>
class optional_function<R(Args...)> {
public:
    using pointer = R (*)(Args...);

    optional_function(const zel::dynamic::library& from, const std::string& symbol)
        : library_(from), symbol_(symbol),
          pointer_(reinterpret_cast<pointer>(from.find_symbol(symbol))) {}

    explicit operator bool() const noexcept { return pointer_ != nullptr; }
    R operator()(Args... args) const {
        if (pointer_ == nullptr) {
            throw zel::dynamic::symbol_not_found(library_.name(), symbol_);
        }
        return pointer_(args...);
    }

private:
    zel::dynamic::library library_;
    std::string symbol_;
    pointer pointer_;
};

// The loaded library with its functions and one context; shared by every object made from it.
class libusb {
public:
    // Loads the library and resolves the functions; throws zel::dynamic::error.
    libusb();
    libusb(const libusb&) = delete;
    libusb& operator=(const libusb&) = delete;
    ~libusb();

    // Null until init_context succeeds.
    libusb_context* context() const noexcept { return context_; }
    // libusb_init and the debug level; throws std::runtime_error when init fails.
    void init_context();

private:
    zel::dynamic::library library_;

public:
    zel::dynamic::function<int(libusb_context**)> init;
    zel::dynamic::function<void(libusb_context*)> exit;
    zel::dynamic::function<void(libusb_context*, int)> set_debug;
    zel::dynamic::function<ssize_t(libusb_context*, libusb_device***)> get_device_list;
    zel::dynamic::function<void(libusb_device**, int)> free_device_list;
    zel::dynamic::function<libusb_device*(libusb_device*)> ref_device;
    zel::dynamic::function<void(libusb_device*)> unref_device;
    zel::dynamic::function<int(libusb_device*, libusb_device_descriptor*)> get_device_descriptor;
    zel::dynamic::function<int(libusb_device*, std::uint8_t, libusb_config_descriptor**)>
        get_config_descriptor;
    zel::dynamic::function<void(libusb_config_descriptor*)> free_config_descriptor;
    zel::dynamic::function<int(libusb_device_handle*, std::uint8_t, unsigned char*, int)>
        get_string_descriptor_ascii;
    zel::dynamic::function<int(libusb_device*, libusb_device_handle**)> open;
    zel::dynamic::function<void(libusb_device_handle*)> close;
    zel::dynamic::function<int(libusb_device_handle*, int)> claim_interface;
    zel::dynamic::function<int(libusb_device_handle*, int)> release_interface;
    zel::dynamic::function<int(libusb_device_handle*, unsigned char, unsigned char*, int, int*,
                               unsigned int)>
        bulk_transfer;
    zel::dynamic::function<int(libusb_device_handle*, std::uint8_t, std::uint8_t, std::uint16_t,
                               std::uint16_t, unsigned char*, std::uint16_t, unsigned int)>
        control_transfer;
    zel::dynamic::function<std::uint8_t(libusb_device*)> get_device_address;

    optional_function<int(libusb_device_handle*, int)> detach_kernel_driver;
    optional_function<int(libusb_device_handle*, int)> attach_kernel_driver;
    optional_function<const char*(int)> error_name;
    optional_function<const char*(int)> strerror;

private:
    libusb_context* context_ = nullptr;
};

// The library with an initialised context, or null when it is missing, lacks a function or
// does not initialise.
std::shared_ptr<libusb> load_libusb();

// libusb_strerror's text for the code, or "<No description for libusb error N (NAME)>".
std::string error_text(const libusb& library, int code);
// Throws std::runtime_error "<operation> failed: <error text>".
[[noreturn]] void throw_error(const libusb& library, int code, const std::string& operation);

} // namespace usb
