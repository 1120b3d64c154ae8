#pragma once

// What kind of probe the server is: a virtual probe on a workstation or the Quillbox QB34
// hardware probe. The identity gives the names, model number, firmware version and build stamp
// that the host is told, keeps the probe's JTAG clock in the model's INI file so that the clock
// survives a restart of the probe (probes without an INI file keep it in memory), and carries
// the section CRCs recorded by the last firmware upgrade of the session.
//
// Nothing here raises: INI problems are logged under the source "jtag_clock" and leave the clock
// as it was; an INI file that cannot be opened reads as clock 0.

#include "probe_server/probe/probe_locations.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The sections of a firmware image whose CRCs an upgrade records.
enum class firmware_section : unsigned { kernel = 0, user = 1, variable = 2, fpga = 3 };

class probe_identity {
public:
    // The model numbers the probe code knows. Models 31 to 33 are older probes that the INI and
    // firmware code also serve; a virtual probe is model 0.
    static constexpr std::int32_t virtual_model = 0;
    static constexpr std::int32_t qb34_model = 34;

    static constexpr std::uint32_t default_jtag_clock = 30000000;

    // A product text that begins with "Quillbox 34" makes the QB34; any other a virtual probe.
    explicit probe_identity(const std::string& product_text,
                            probe_locations places = probe_locations::from_environment());
    // The same, then the model number replaced: the older models are no longer recognised from
    // a product text but keep their INI files.
    probe_identity(const std::string& product_text, std::int32_t model_number,
                   probe_locations places);

    std::int32_t model_number() const noexcept { return model_number_; }
    const std::string& product_text() const noexcept { return product_text_; }
    const std::string& long_name() const noexcept { return long_name_; }
    const std::string& short_name() const noexcept { return short_name_; }

    std::string build_date() const;
    std::string build_time() const;

    // The firmware version, major first: the probe firmware's for a hardware probe, the
    // program's own for a virtual probe.
    std::uint32_t firmware_major() const;
    std::uint32_t firmware_minor() const;
    std::uint32_t firmware_patch() const;
    std::uint32_t firmware_build() const;

    bool dhcp_supported() const noexcept { return false; }
    bool dhcp_enabled() const noexcept { return false; }

    // The probe's JTAG clock in Hz. A model with an INI file reads it from the file and adds the
    // default line to a file without one.
    std::uint32_t load_jtag_clock();
    // Stores a new clock; the INI file is rewritten only when the clock changes, keeping its
    // other lines in their order.
    void save_jtag_clock(std::uint32_t hz);

    // The model's INI file; empty for a model without one.
    const std::string& ini_path() const noexcept { return ini_path_; }

    // The CRC recorded for the section by the last upgrade of this session, if any.
    std::optional<std::uint32_t> recorded_crc(firmware_section section) const;
    void record_crc(firmware_section section, std::uint32_t crc);

private:
    void select_ini_file();

    std::int32_t model_number_ = virtual_model;
    std::string product_text_;
    std::string long_name_;
    std::string short_name_;
    std::uint32_t jtag_clock_ = 0;
    std::array<std::optional<std::uint32_t>, 4> recorded_crcs_{};
    probe_locations places_;
    std::string ini_path_;
};
