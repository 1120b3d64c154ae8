// Register names and indexes come from scripts and from the host: every naming scheme must
// answer any name and any index with a result or its documented error.

#include "fuzz_input.h"
#include "targets/register_naming.h"

#include <algorithm>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const targets::abi::type kind = input.byte() % 14;
    const std::uint32_t index = input.word();
    const std::string name = input.rest();

    // Any index: sizes and display names never fail for a scheme.
    (void)targets::register_size(kind, index);
    (void)targets::is_floating_point_register(kind, index);
    std::string shown;
    try {
        shown = targets::register_display_name(kind, index);
    } catch (const std::exception& e) {
        fuzz::fail(std::string("register_display_name threw: ") + e.what());
    }
    fuzz::check(!shown.empty(), "empty display name");

    // Any name: an index, or the scheme's error. A found register's own names lead back to it.
    try {
        const std::uint32_t found = targets::register_index(kind, name);
        std::vector<std::string> names;
        try {
            names = targets::register_names(kind, found);
        } catch (const std::runtime_error&) {
            // Some indexes are reached by a numeric form only and have no names of their own.
        }
        for (const std::string& other : names) {
            fuzz::check(targets::register_index(kind, other) == found,
                        "name '" + other + "' does not lead back to its register");
        }
    } catch (const std::runtime_error&) {
    }

    // Context names and numbers.
    try {
        const std::uint32_t number = targets::context_number(kind, name);
        (void)targets::context_registers(kind, name);
        (void)targets::context_name(kind, number, index);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
