#pragma once

// Replacing the probe's own software. The host sends a firmware image in three commands:
// flash_start announces its size, flash_data packets carry its bytes, flash_end closes it,
// checks it and installs it. The image (image.fsh) holds a 64-byte header (version, product id,
// whole-image CRC-32 and a table of up to four sections) followed by the section data. At the end
// the image is split into one file per section, the CRCs are checked, and the probe's maintenance
// scripts install the new software and restart the probe.
//
// Working files live in a directory made for each upgrade (mkdtemp below the model's parent
// directory: "/root" on the QB34, "/tmp" elsewhere), opened exclusively and without following
// links, so nothing another user prepared in a shared directory is written or read. The scripts
// run in that directory and are told it through the environment; they are started directly, not
// through a shell, so no text of the image reaches a command line.
//
// Images carry CRCs but no signature: whoever may connect to the probe may replace its software.
//
// The section CRCs of the last upgrade of a session (kept by the probe identity) are recorded
// only after an image has passed every check and its installation succeeded; a section whose CRC
// equals the recorded one is unchanged and its file is removed before the scripts run.
//
// Every failure raises a target-command error (category 2) with code 1; code 3 for an image size
// that no image can have or a packet length beyond the bytes received.

#include "probe_server/probe/probe_identity.h"
#include "probe_server/target.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where the working directories go and which programs install the image.
struct firmware_upgrade_places {
    // Parent of the working directory on the QB34 and on every other model.
    std::string qb34_parent = "/root";
    std::string other_parent = "/tmp";
    // The probe's maintenance programs; a name without "/" is looked up in search_path.
    std::string before_command = "update_firmware_before";
    std::string after_command = "update_firmware_after";
    std::string package_tool = "dpkg";
    std::string restart_command = "shutdown";
    // Directories separated by ":"; empty takes PATH of the program's environment.
    std::string search_path;
};

class firmware_upgrade {
public:
    // Texts of the failures and of the log lines that tests and hosts see.
    static const char* const image_file_name;     // "image.fsh"
    static const char* const directory_variable;  // names the working directory for scripts
    static const char* const not_open_text;       // flash_data or flash_end before flash_start
    static const char* const less_data_text;      // fewer bytes than announced
    static const char* const more_data_text;      // more bytes than announced
    static const char* const write_failed_text;   // a data packet could not be written whole
    static const char* const crc_mismatch_text;   // the whole-image CRC differs
    static const char* const command_failed_text; // a maintenance program failed
    static const char* const preparation_failed_text;

    explicit firmware_upgrade(firmware_upgrade_places places = {});
    firmware_upgrade(const firmware_upgrade&) = delete;
    firmware_upgrade& operator=(const firmware_upgrade&) = delete;
    // Closes an open image and removes the working directory of the last upgrade.
    ~firmware_upgrade();

    void set_places(firmware_upgrade_places places) { places_ = std::move(places); }
    const firmware_upgrade_places& places() const noexcept { return places_; }

    // Starts a new image of image_size bytes in a fresh working directory; the directory of a
    // previous upgrade is removed first.
    void flash_start(const probe_identity& identity, std::uint32_t image_size);
    // Appends the low 16 bits of length bytes of data to the image. A length beyond the bytes
    // received is refused (code 3); a short write discards the image and fails.
    void flash_data(std::uint32_t length, request_bytes data);
    // Closes the image, checks it and installs it.
    void flash_end(probe_identity& identity);

    bool image_open() const noexcept { return image_fd_ >= 0; }
    // Bytes announced but not yet received; negative when more came.
    std::int64_t remainder() const noexcept { return remainder_; }
    // The working directory of the current or last upgrade; empty before the first.
    const std::string& working_directory() const noexcept { return directory_; }

    // CRC-32 of IEEE 802.3 and zlib, continued from crc (0 for a fresh run).
    static std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

private:
    struct header;
    struct pending_crc {
        firmware_section section;
        std::uint32_t crc;
    };

    header read_header(int& fd) const;
    void check_range(const probe_identity& identity) const;
    std::vector<pending_crc> check_crc(const probe_identity& identity, bool& has_package) const;
    void exec_firmwareupgrade(bool has_package) const;
    int run(const std::vector<std::string>& arguments) const;
    // The program's path; empty when the search path has no such program.
    std::string resolve(const std::string& program) const;
    std::string path_of(const std::string& name) const;
    void close_image() noexcept;
    void remove_working_directory() noexcept;

    firmware_upgrade_places places_;
    std::string directory_;
    int image_fd_ = -1;
    std::int64_t remainder_ = 0;
};

// The upgrade state of the server process: one image at a time, whichever session sends it.
firmware_upgrade& process_firmware_upgrade();
