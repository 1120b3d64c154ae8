#pragma once

// What the links to MIPS Debug Interface simulators share: the interface through which such a
// link hears the simulator's text, the logger and canceller it uses when given none, the names
// of the simulator's devices that it serves, and element access to the word arrays of the
// interface's calls.

#include <cstdint>
#include <string>

class canceller;

namespace zel {
class logger;
} // namespace zel

namespace simulator {

class mdi_callbacks {
public:
    // One piece of the simulator's output.
    virtual void output(const std::string& text) = 0;
    // Empties the text gathered so far and returns it.
    virtual std::string take_text() = 0;
    virtual ~mdi_callbacks();
};

// One logger for the whole program: each message's text and a line end on standard output.
zel::logger& stdout_progress();

// One canceller for the whole program that never cancels.
::canceller& dummy_canceller();

// A device name that ends in _vpe, _vp or _vc followed by a number, in any letter case; the
// number is stored when the name matches.
bool is_mdi_device_name(const std::string& name, std::uint32_t* number = nullptr);

// Element i of an array of n words: the element when the array exists and i < n, else the
// default.
std::uint32_t mdi_element(const std::uint32_t* array, std::uint32_t n, std::uint32_t i,
                          std::uint32_t default_value);
// Stores the value in element i under the same condition and returns it; otherwise returns n.
std::uint32_t set_mdi_element(std::uint32_t* array, std::uint32_t n, std::uint32_t i,
                              std::uint32_t value);

} // namespace simulator
