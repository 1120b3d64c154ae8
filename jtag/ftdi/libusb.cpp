/*
 * Loads libusb-1.0 at run time, keeps one context on it and turns its error codes into exceptions
 * with readable text. load_libusb builds the object, which resolves the symbols, then has
 * init_context create the context; a std::runtime_error from either step becomes a null pointer.
 */
#include "jtag/ftdi/libusb.h"

#include "foundation/text/strings.h"

#include <stdexcept>

namespace usb {

namespace {

const char* const display_name = "libusb";
const char* const file_names[] = {"libusb-1.0.so.0", "libusb-1.0.so"};
const char* const init_operation = "init(&context)";
const char* const failed = " failed: ";
const char* const no_description = "<No description for libusb error %d (%s)>";
const char* const unknown_name = "UNKNOWN";
constexpr int debug_level = 3;

zel::dynamic::library load_library() {
    return zel::dynamic::load_first(
        display_name, std::vector<std::string>(std::begin(file_names), std::end(file_names)));
}

} // namespace

// library_ is declared before the function members, so it is loaded by the time they look up their
// symbols; keep that order.
libusb::libusb()
    : library_(load_library()), init(library_, "libusb_init"), exit(library_, "libusb_exit"),
      set_debug(library_, "libusb_set_debug"), get_device_list(library_, "libusb_get_device_list"),
      free_device_list(library_, "libusb_free_device_list"),
      ref_device(library_, "libusb_ref_device"), unref_device(library_, "libusb_unref_device"),
      get_device_descriptor(library_, "libusb_get_device_descriptor"),
      get_config_descriptor(library_, "libusb_get_config_descriptor"),
      free_config_descriptor(library_, "libusb_free_config_descriptor"),
      get_string_descriptor_ascii(library_, "libusb_get_string_descriptor_ascii"),
      open(library_, "libusb_open"), close(library_, "libusb_close"),
      claim_interface(library_, "libusb_claim_interface"),
      release_interface(library_, "libusb_release_interface"),
      bulk_transfer(library_, "libusb_bulk_transfer"),
      control_transfer(library_, "libusb_control_transfer"),
      get_device_address(library_, "libusb_get_device_address"),
      detach_kernel_driver(library_, "libusb_detach_kernel_driver"),
      attach_kernel_driver(library_, "libusb_attach_kernel_driver"),
      error_name(library_, "libusb_error_name"), strerror(library_, "libusb_strerror") {}

libusb::~libusb() {
    // The context is null unless init_context succeeded, so libusb_exit runs only after a
    // successful libusb_init, and while library_ is still loaded.
    if (context_ != nullptr) {
        exit(context_);
    }
}

void libusb::init_context() {
    // A local takes the result so that context_ stays null when libusb_init fails.
    libusb_context* context = nullptr;
    const int result = init(&context);
    if (result < 0) {
        throw_error(*this, result, init_operation);
    }
    context_ = context;
    set_debug(context_, debug_level);
}

std::shared_ptr<libusb> load_libusb() {
    try {
        auto library = std::make_shared<libusb>();
        library->init_context();
        return library;
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

// Both optional functions are tested first, since calling an absent one would throw and hide the
// error being reported. Without strerror, code -7 gives "<No description for libusb error -7
// (LIBUSB_ERROR_TIMEOUT)>", or UNKNOWN when there is no name either.
std::string error_text(const libusb& library, int code) {
    if (library.strerror) {
        if (const char* text = library.strerror(code)) {
            return text;
        }
    }
    const char* name = nullptr;
    if (library.error_name) {
        name = library.error_name(code);
    }
    return zel::format_text(no_description, code, name != nullptr ? name : unknown_name);
}

void throw_error(const libusb& library, int code, const std::string& operation) {
    throw std::runtime_error(operation + failed + error_text(library, code));
}

} // namespace usb
