#pragma once

// The JTAG engine of one FTDI probe: it owns the channel to the chip's MPSSE, knows the TAP
// state, keeps shadow copies of the GPIO pins and of the side-band signal values, sets the TCK
// frequency and runs the command batches that the probe's TAP builds.

#include "jtag/ftdi/command_batch.h"
#include "jtag/ftdi/comms.h"
#include "jtag/ftdi/connection_profile.h"
#include "jtag/ftdi/device_info.h"

#include <boost/logic/tribool.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ftdi {

class device {
public:
    // Returns the TCK frequency now in force, in Hz.
    virtual std::uint32_t set_frequency(std::uint32_t hz) = 0;
    virtual std::uint32_t frequency() const = 0;
    // Changes the pin shadows only (true drives the signal, false drives it low, indeterminate
    // releases it); write_gpio sends them. "Bad signal name N" outside 0 to 2.
    virtual void set_signal(int index, boost::logic::tribool value) = 0;
    virtual void write_gpio() = 0;
    // Reads the pins into the value shadow.
    virtual void read_gpio() = 0;
    // The value last given; false for a signal never set.
    virtual boost::logic::tribool signal(int index) = 0;
    // Test-Logic-Reset by TMS, then Run-Test/Idle.
    virtual void reset_tap() = 0;
    // Writes the batch in one go, reads all its replies in one go and fills its results.
    virtual void execute(command_batch& batch) = 0;
    virtual ~device();
};

class ftdi_device : public device {
public:
    // Synchronises with the MPSSE, sets the clock and the chip's set-up, applies the
    // connection profile (select_profile of layout and name) and resets the TAP.
    ftdi_device(std::shared_ptr<comms> channel, device_type type, std::uint32_t frequency_hz,
                const std::string& name, const std::string& layout);

    std::uint32_t set_frequency(std::uint32_t hz) override;
    std::uint32_t frequency() const override;
    void set_signal(int index, boost::logic::tribool value) override;
    void write_gpio() override;
    void read_gpio() override;
    boost::logic::tribool signal(int index) override;
    void reset_tap() override;
    void execute(command_batch& batch) override;
    ~ftdi_device() override;

    jtag_state state() const noexcept { return state_; }
    std::uint16_t gpio_direction() const noexcept { return gpio_direction_; }
    std::uint16_t gpio_value() const noexcept { return gpio_value_; }
    const connection_profile& profile() const noexcept { return profile_; }

private:
    void synchronise(std::uint8_t bad_command);

    std::shared_ptr<comms> comms_;
    device_type type_;
    std::uint32_t frequency_ = 0;
    jtag_state state_ = jtag_state::unknown;
    std::uint16_t gpio_direction_ = 0;
    std::uint16_t gpio_value_ = 0;
    std::string name_;
    connection_profile profile_;
    std::map<int, boost::logic::tribool> signals_;
};

// Opens and claims the record's device, puts the chip into MPSSE mode and builds the device on
// it. With verbose, every transfer is printed on standard output.
std::shared_ptr<device> open_device(const device_info& info, std::uint32_t frequency_hz,
                                    bool verbose, const std::string& layout);

} // namespace ftdi
