/*
 * Declares the C binary interface by hand, so that both the functions and their callers compile
 * without the real library's header. A caller obtains a context, lists the devices, opens one into
 * a handle and claims an interface before bulk transfers; teardown runs the other way round.
 * Configuration data forms a tree of pointers, from a configuration through interfaces and
 * alternate settings to endpoints. Values, field types and field order must match the real
 * library, or separately built programs will misread them.
 */
#pragma once

// The part of the public libusb-1.0 C interface that the stand-in library exports: opaque
// handles, the standard descriptor records as libusb lays them out, the error codes and the
// synchronous calls. The stand-in defines these functions; its tests use the declarations only
// to name the types of the pointers they resolve with dlsym.

#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// These structs stay incomplete here, so callers can only pass pointers around and cannot depend
// on any layout.
typedef struct libusb_context libusb_context;
typedef struct libusb_device libusb_device;
typedef struct libusb_device_handle libusb_device_handle;

// Failures are negative, which leaves zero and above for success, counts and lengths. Callers of
// functions that return a count must therefore test for less than zero, not for nonzero.
enum libusb_error {
    LIBUSB_SUCCESS = 0,
    LIBUSB_ERROR_IO = -1,
    LIBUSB_ERROR_INVALID_PARAM = -2,
    LIBUSB_ERROR_ACCESS = -3,
    LIBUSB_ERROR_NO_DEVICE = -4,
    LIBUSB_ERROR_NOT_FOUND = -5,
    LIBUSB_ERROR_BUSY = -6,
    LIBUSB_ERROR_TIMEOUT = -7,
    LIBUSB_ERROR_OVERFLOW = -8,
    LIBUSB_ERROR_PIPE = -9,
    LIBUSB_ERROR_INTERRUPTED = -10,
    LIBUSB_ERROR_NO_MEM = -11,
    LIBUSB_ERROR_NOT_SUPPORTED = -12,
    LIBUSB_ERROR_OTHER = -99
};

// Request type values combine by OR: 0x40 | 0x00 is a vendor request to the device, and adding the
// direction bit 0x80 gives 0xC0 for one that reads from it.
enum {
    LIBUSB_DT_DEVICE = 0x01,
    LIBUSB_DT_CONFIG = 0x02,
    LIBUSB_DT_STRING = 0x03,
    LIBUSB_DT_INTERFACE = 0x04,
    LIBUSB_DT_ENDPOINT = 0x05,
    LIBUSB_ENDPOINT_IN = 0x80,
    LIBUSB_TRANSFER_TYPE_BULK = 0x02,
    LIBUSB_REQUEST_TYPE_VENDOR = 0x40,
    LIBUSB_RECIPIENT_DEVICE = 0x00
};

// The fields follow the USB wire order and fill 18 bytes without padding, as the 16-bit ones fall
// on even offsets (2, 8, 10 and 12).
struct libusb_device_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    // The three string fields hold indexes for libusb_get_string_descriptor_ascii, not text; index
    // 0 means there is no such string.
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

struct libusb_endpoint_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    // Bit 7 is the direction and the low four bits are the number: 0x81 is IN endpoint 1, 0x02 is
    // OUT endpoint 2.
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
    uint8_t bRefresh;
    uint8_t bSynchAddress;
    const unsigned char* extra;
    int extra_length;
};

struct libusb_interface_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
    const struct libusb_endpoint_descriptor* endpoint;
    const unsigned char* extra;
    int extra_length;
};

struct libusb_interface {
    const struct libusb_interface_descriptor* altsetting;
    int num_altsetting;
};

struct libusb_config_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumInterfaces;
    uint8_t bConfigurationValue;
    uint8_t iConfiguration;
    uint8_t bmAttributes;
    uint8_t MaxPower;
    // Points to an array of bNumInterfaces entries.
    const struct libusb_interface* interface;
    const unsigned char* extra;
    int extra_length;
};

int libusb_init(libusb_context** context);
void libusb_exit(libusb_context* context);
void libusb_set_debug(libusb_context* context, int level);

// The result is the device count, and the list ends with a null pointer. Each entry carries a
// reference that libusb_free_device_list drops when unref_devices is nonzero, so a device needed
// afterwards must be referenced or opened first.
ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list);
void libusb_free_device_list(libusb_device** list, int unref_devices);
libusb_device* libusb_ref_device(libusb_device* device);
void libusb_unref_device(libusb_device* device);
uint8_t libusb_get_bus_number(libusb_device* device);
uint8_t libusb_get_device_address(libusb_device* device);

int libusb_get_device_descriptor(libusb_device* device, struct libusb_device_descriptor* out);
int libusb_get_config_descriptor(libusb_device* device, uint8_t index,
                                 struct libusb_config_descriptor** out);
void libusb_free_config_descriptor(struct libusb_config_descriptor* config);

int libusb_open(libusb_device* device, libusb_device_handle** handle);
void libusb_close(libusb_device_handle* handle);
libusb_device* libusb_get_device(libusb_device_handle* handle);
int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index,
                                       unsigned char* data, int length);

int libusb_kernel_driver_active(libusb_device_handle* handle, int interface_number);
// A bound kernel driver makes a claim fail as busy, so detaching comes before claiming, and
// reattaching after release.
int libusb_detach_kernel_driver(libusb_device_handle* handle, int interface_number);
int libusb_attach_kernel_driver(libusb_device_handle* handle, int interface_number);
int libusb_claim_interface(libusb_device_handle* handle, int interface_number);
int libusb_release_interface(libusb_device_handle* handle, int interface_number);

int libusb_control_transfer(libusb_device_handle* handle, uint8_t request_type, uint8_t request,
                            uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                            unsigned int timeout_ms);
// The result is only a status; the byte count goes to transferred. A timeout can follow a partial
// transfer, so the count matters then too.
int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                         int length, int* transferred, unsigned int timeout_ms);

const char* libusb_error_name(int code);
const char* libusb_strerror(int code);

#ifdef __cplusplus
}
#endif
