#include "probe_server/session/firmware_upgrade.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/environment.h"
#include "foundation/os/ipc_exception.h"
#include "foundation/os/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

const char* const firmware_upgrade::image_file_name = "image.fsh";
const char* const firmware_upgrade::directory_variable = "XQ_FIRMWARE_DIRECTORY";
const char* const firmware_upgrade::not_open_text =
    "No firmware image is open: flash_start must come first";
const char* const firmware_upgrade::less_data_text =
    "FlashData has sent less data than FlashStart contracted\n";
const char* const firmware_upgrade::more_data_text =
    "FlashData has sent more data than FlashStart contracted\n";
const char* const firmware_upgrade::write_failed_text =
    "Failed to write data packet to the image.fsh";
const char* const firmware_upgrade::crc_mismatch_text = "firmware's CRC doesn't match";
const char* const firmware_upgrade::command_failed_text = "Failed to execute command\n";
const char* const firmware_upgrade::preparation_failed_text =
    "Aborting firmware upgrade: preparation failed\n";

namespace {

// Log sources.
const char* const flash_start_source = "flash_start";
const char* const flash_data_source = "flash_data";
const char* const flash_end_source = "flash_end";
const char* const check_range_source = "check_range";
const char* const check_product_id_source = "check_product_id";
const char* const check_crc_source = "check_crc";
const char* const fcopy_source = "fcopy";
const char* const exec_source = "exec_firmwareupgrade";

// Log formats and failure texts.
const char* const image_size_format = "Image size is %d\n";
const char* const create_image_text = "Failed to create image.fsh";
const char* const image_size_range_text = "Image size is larger than any firmware image";
const char* const packet_too_long_text = "Data packet is longer than the data received";
const char* const less_data_format =
    "FlashData has sent less data than FlashStart contracted: %d\n";
const char* const more_data_format =
    "FlashData has sent more data than FlashStart contracted: %d\n";
const char* const image_not_opened_text = "image.fsh is not opened";
const char* const header_read_text = "Failed to read the header from image.fsh";
const char* const version_format = "Version: %d.%d.%s\n";
const char* const bad_product_format = "Bad product id, got %d\n";
const char* const bad_product_text = "Bad product id";
const char* const minimum_firmware_text = "Minimum supported firmware is 2.0.0.0";
const char* const invalid_section_text = "ERROR invalid section name";
const char* const create_section_format = "Failed to create %s";
const char* const create_section_text = "Not enough space left to create subsection";
const char* const allocate_text = "ERROR: Failed to allocate space";
const char* const read_image_log = "Failed to read from image.fsh";
const char* const read_section_text = "Failed to read firmware subsection";
const char* const copy_log = "Failed to copy the data";
const char* const write_section_text = "Failed to write firmware subsection";
const char* const checksum_ok_text = "Verifying Checksum ... OK\n";
const char* const crc_bad_format = "ERROR: CRC bad, expected %08x calculated %08x\n";
const char* const executing_format = "Executing: %s\n";
const char* const command_failed_format = "Failed to execute command: %s\n";
const char* const restart_failed_text =
    "Failed to restart the probe after a successful firmware upgrade.\n";

const char* const package_install_option = "-i";
const char* const abort_option = "--abort";
const char* const restart_options[] = {"-r", "+1"};
const char* const working_directory_pattern = "xq_firmware.XXXXXX";

constexpr std::size_t firmware_header_size = 64;
constexpr std::size_t table_offset = 16;
constexpr std::size_t entry_size = 12;
constexpr std::size_t table_entries = 4;
constexpr std::size_t copy_chunk = 65536;
constexpr int exit_not_started = 127;

// What a probe model accepts of each section. Sizes may reach the limit, not pass it.
struct section_rule {
    std::array<char, 4> field; // the name as it stands in the table, NUL-padded
    const char* file_name;
    std::uint32_t limit_qb31;  // model numbers 31 and 32
    std::uint32_t limit_qb33;  // model number 33
    std::uint32_t limit_other; // model number 34 and every other
    const char* too_big_text;
    std::optional<firmware_section> recorded;
    const char* unchanged_removal_text;
};

const section_rule section_rules[] = {
    {{'k', 'r', 'n', 'l'},
     "krnl",
     0x380000,
     0x400000,
     0,
     "ERROR kernel image is too big",
     firmware_section::kernel,
     "kernel CRC doesn't match"},
    {{'u', 's', 'r', 0},
     "usr",
     0xB80000,
     0x3A40000,
     0,
     "ERROR usr image is too big",
     firmware_section::user,
     "usr CRC doesn't match"},
    {{'v', 'a', 'r', 0},
     "var",
     0xB0000,
     0x140000,
     0,
     "ERROR var image is too big",
     firmware_section::variable,
     "var CRC doesn't match"},
    {{'f', 'p', 'g', 'a'},
     "fpga",
     0x280000,
     0x400000,
     0,
     "ERROR fpga image is too big",
     firmware_section::fpga,
     "fpga CRC doesn't match"},
    {{'d', 'e', 'b', 0},
     "deb",
     0x8000000,
     0x8000000,
     0x8000000,
     "ERROR deb image is too big",
     std::nullopt,
     nullptr},
};

const section_rule* rule_for(const std::array<char, 4>& field) {
    for (const section_rule& rule : section_rules) {
        if (rule.field == field) {
            return &rule;
        }
    }
    return nullptr;
}

std::uint32_t limit_for(const section_rule& rule, std::int32_t model) {
    if (model == 31 || model == 32) {
        return rule.limit_qb31;
    }
    if (model == 33) {
        return rule.limit_qb33;
    }
    return rule.limit_other;
}

// How many table entries a probe of the model processes.
std::size_t entries_for(std::int32_t model) {
    if (model >= 31 && model <= 33) {
        return 4;
    }
    if (model == probe_identity::qb34_model) {
        return 1;
    }
    return 0;
}

std::uint32_t big_endian32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

[[noreturn]] void fail(const char* text) {
    exceptions::raise_category_error(exceptions::code::command_fatal, text);
}

// Reads until count bytes came or the file ends; returns the bytes read.
std::size_t read_fully(int fd, std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, buffer + done, count - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Writes until count bytes went or the file refuses; returns the bytes written.
std::size_t write_fully(int fd, const std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, buffer + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

// A new file that nobody else can have prepared: created here, never through a link.
int create_exclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

class file_closer {
public:
    explicit file_closer(int& fd) : fd_(fd) {}
    ~file_closer() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    file_closer(const file_closer&) = delete;
    file_closer& operator=(const file_closer&) = delete;

private:
    int& fd_;
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text += ' ';
        }
        text += word;
    }
    return text;
}

int clamped(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

struct firmware_upgrade::header {
    struct entry {
        std::array<char, 4> name{};
        std::uint32_t size = 0;
        std::uint32_t crc = 0;
    };
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string version_text;
    std::uint8_t product_id = 0;
    std::uint32_t crc = 0;
    std::array<entry, table_entries> entries{};
};

firmware_upgrade::firmware_upgrade(firmware_upgrade_places places) : places_(std::move(places)) {}

firmware_upgrade::~firmware_upgrade() {
    close_image();
    remove_working_directory();
}

std::uint32_t firmware_upgrade::crc32(const std::uint8_t* data, std::size_t size,
                                      std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

void firmware_upgrade::flash_start(const probe_identity& identity, std::uint32_t image_size) {
    if (image_size > static_cast<std::uint32_t>(INT32_MAX)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, image_size_range_text);
    }
    close_image();
    remove_working_directory();
    const std::string& parent = identity.model_number() == probe_identity::qb34_model
                                    ? places_.qb34_parent
                                    : places_.other_parent;
    std::string pattern = parent + "/" + working_directory_pattern;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        log_message(255, 255, server_log_level::error, flash_start_source, "%s", create_image_text);
        fail(create_image_text);
    }
    directory_ = buffer.data();
    image_fd_ = create_exclusive(path_of(image_file_name));
    if (image_fd_ < 0) {
        log_message(255, 255, server_log_level::error, flash_start_source, "%s", create_image_text);
        fail(create_image_text);
    }
    remainder_ = image_size;
    log_message(255, 255, server_log_level::info, flash_start_source, image_size_format,
                static_cast<int>(image_size));
}

void firmware_upgrade::flash_data(std::uint32_t length, request_bytes data) {
    if (!image_open()) {
        fail(not_open_text);
    }
    const std::size_t count = length & 0xFFFFu;
    if (count > data.size) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, packet_too_long_text);
    }
    remainder_ -= static_cast<std::int64_t>(count);
    if (write_fully(image_fd_, data.data, count) != count) {
        log_message(255, 255, server_log_level::error, flash_data_source, "%s", write_failed_text);
        // The image has a hole now; installing it can only fail later, so it ends here.
        close_image();
        fail(write_failed_text);
    }
}

void firmware_upgrade::flash_end(probe_identity& identity) {
    if (!image_open()) {
        fail(not_open_text);
    }
    const bool closed = ::close(image_fd_) == 0;
    image_fd_ = -1;
    if (!closed) {
        log_message(255, 255, server_log_level::error, flash_end_source, "%s", write_failed_text);
        fail(write_failed_text);
    }
    if (remainder_ > 0) {
        log_message(255, 255, server_log_level::error, flash_end_source, less_data_format,
                    clamped(remainder_));
        fail(less_data_text);
    }
    if (remainder_ < 0) {
        log_message(255, 255, server_log_level::error, flash_end_source, more_data_format,
                    clamped(remainder_));
        fail(more_data_text);
    }
    check_range(identity);
    bool has_package = false;
    const std::vector<pending_crc> changed = check_crc(identity, has_package);
    exec_firmwareupgrade(has_package);
    for (const pending_crc& record : changed) {
        identity.record_crc(record.section, record.crc);
    }
}

firmware_upgrade::header firmware_upgrade::read_header(int& fd) const {
    fd = ::open(path_of(image_file_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(image_not_opened_text);
    }
    std::array<std::uint8_t, firmware_header_size> bytes{};
    if (read_fully(fd, bytes.data(), bytes.size()) != bytes.size()) {
        ::close(fd);
        fd = -1;
        fail(header_read_text);
    }
    header h;
    h.major = big_endian32(&bytes[0]);
    h.minor = big_endian32(&bytes[4]);
    const char* version = reinterpret_cast<const char*>(&bytes[8]);
    h.version_text.assign(version, ::strnlen(version, 3));
    h.product_id = bytes[11];
    h.crc = big_endian32(&bytes[12]);
    for (std::size_t i = 0; i < table_entries; ++i) {
        const std::uint8_t* e = &bytes[table_offset + i * entry_size];
        std::memcpy(h.entries[i].name.data(), e, 4);
        h.entries[i].size = big_endian32(e + 4);
        h.entries[i].crc = big_endian32(e + 8);
    }
    return h;
}

void firmware_upgrade::check_range(const probe_identity& identity) const {
    int fd = -1;
    const header h = read_header(fd);
    ::close(fd);
    log_message(255, 255, server_log_level::info, check_range_source, version_format,
                static_cast<int>(h.major), static_cast<int>(h.minor), h.version_text.c_str());

    const std::int32_t model = identity.model_number();
    const int product = h.product_id;
    if (product != 0 && (product < 31 || product > 34 || product != model)) {
        log_message(255, 255, server_log_level::error, check_product_id_source, bad_product_format,
                    product);
        fail(bad_product_text);
    }
    if ((product == 31 || product == 32) && h.major < 2) {
        fail(minimum_firmware_text);
    }
    const std::size_t count = entries_for(model);
    for (std::size_t i = 0; i < count && h.entries[i].name[0] != 0; ++i) {
        const section_rule* rule = rule_for(h.entries[i].name);
        if (rule == nullptr) {
            fail(invalid_section_text);
        }
        if (h.entries[i].size > limit_for(*rule, model)) {
            fail(rule->too_big_text);
        }
    }
}

std::vector<firmware_upgrade::pending_crc>
firmware_upgrade::check_crc(const probe_identity& identity, bool& has_package) const {
    int image = -1;
    const header h = read_header(image);
    file_closer image_closer(image);
    std::uint32_t running = 0;
    std::vector<pending_crc> changed;

    const std::size_t count = entries_for(identity.model_number());
    for (std::size_t i = 0; i < count && h.entries[i].name[0] != 0; ++i) {
        const section_rule* rule = rule_for(h.entries[i].name);
        if (rule == nullptr) {
            fail(invalid_section_text); // the range check refused it already
        }
        const std::string path = path_of(rule->file_name);
        // A name given twice in one table: the later section replaces the earlier file.
        ::unlink(path.c_str());
        int section = create_exclusive(path);
        if (section < 0) {
            log_message(255, 255, server_log_level::error, check_crc_source, create_section_format,
                        rule->file_name);
            fail(create_section_text);
        }
        file_closer section_closer(section);

        std::vector<std::uint8_t> buffer;
        try {
            buffer.resize(std::min<std::size_t>(h.entries[i].size, copy_chunk));
        } catch (const std::bad_alloc&) {
            fail(allocate_text);
        }
        std::uint32_t section_crc = 0;
        std::size_t left = h.entries[i].size;
        while (left > 0) {
            const std::size_t step = std::min(left, buffer.size());
            if (read_fully(image, buffer.data(), step) != step) {
                log_message(255, 255, server_log_level::error, fcopy_source, "%s", read_image_log);
                fail(read_section_text);
            }
            if (write_fully(section, buffer.data(), step) != step) {
                log_message(255, 255, server_log_level::error, fcopy_source, "%s", copy_log);
                fail(write_section_text);
            }
            section_crc = crc32(buffer.data(), step, section_crc);
            running = crc32(buffer.data(), step, running);
            left -= step;
        }
        const int closing = section;
        section = -1;
        if (::close(closing) != 0) {
            log_message(255, 255, server_log_level::error, fcopy_source, "%s", copy_log);
            fail(write_section_text);
        }

        if (!rule->recorded) {
            has_package = true;
            continue;
        }
        const std::optional<std::uint32_t> recorded = identity.recorded_crc(*rule->recorded);
        if (recorded && *recorded == section_crc) {
            // Unchanged since the last upgrade of this session: nothing to install.
            if (::unlink(path.c_str()) != 0) {
                fail(rule->unchanged_removal_text);
            }
        } else {
            changed.push_back({*rule->recorded, section_crc});
        }
    }

    if (running == h.crc) {
        log_message(255, 255, server_log_level::info, check_crc_source, "%s", checksum_ok_text);
    } else {
        log_message(255, 255, server_log_level::error, check_crc_source, crc_bad_format, h.crc,
                    running);
        fail(crc_mismatch_text);
    }
    return changed;
}

void firmware_upgrade::exec_firmwareupgrade(bool has_package) const {
    if (run({places_.before_command}) != 0) {
        log_message(255, 255, server_log_level::error, exec_source, "%s", preparation_failed_text);
        fail(preparation_failed_text);
    }

    bool package_failed = false;
    if (has_package) {
        const std::vector<std::string> install = {places_.package_tool, package_install_option,
                                                  path_of("deb")};
        if (run(install) != 0) {
            log_message(255, 255, server_log_level::error, exec_source, command_failed_format,
                        joined(install).c_str());
            package_failed = true;
        }
    }

    std::vector<std::string> after = {places_.after_command};
    if (package_failed) {
        after.push_back(abort_option);
    }
    if (run(after) != 0) {
        log_message(255, 255, server_log_level::error, exec_source, command_failed_format,
                    joined(after).c_str());
        fail(command_failed_text);
    }
    // The old software is back in place; the host must not take this for an upgrade.
    if (package_failed) {
        fail(command_failed_text);
    }

    const std::vector<std::string> restart = {places_.restart_command, restart_options[0],
                                              restart_options[1]};
    if (run(restart) != 0) {
        log_message(255, 255, server_log_level::error, exec_source, "%s", restart_failed_text);
    }
}

int firmware_upgrade::run(const std::vector<std::string>& arguments) const {
    log_message(255, 255, server_log_level::debug, exec_source, executing_format,
                joined(arguments).c_str());
    std::vector<std::string> argv = arguments;
    argv[0] = resolve(arguments[0]);
    if (argv[0].empty()) {
        return exit_not_started;
    }
    ipc::environment env;
    env.set(std::string(directory_variable) + "=" + directory_);
    try {
        ipc::process child =
            ipc::process::start(argv, directory_, env, nullptr, nullptr, nullptr, false);
        return child.wait();
    } catch (const ipc::exception&) {
        return exit_not_started;
    }
}

std::string firmware_upgrade::resolve(const std::string& program) const {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const std::string search =
        places_.search_path.empty() ? ipc::environment().get("PATH", "") : places_.search_path;
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) {
            end = search.size();
        }
        const std::string directory = search.substr(start, end - start);
        if (!directory.empty()) {
            const std::string candidate = directory + "/" + program;
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::string();
}

std::string firmware_upgrade::path_of(const std::string& name) const {
    return directory_ + "/" + name;
}

void firmware_upgrade::close_image() noexcept {
    if (image_fd_ >= 0) {
        ::close(image_fd_);
        image_fd_ = -1;
    }
}

void firmware_upgrade::remove_working_directory() noexcept {
    if (directory_.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    directory_.clear();
}

firmware_upgrade& process_firmware_upgrade() {
    static firmware_upgrade upgrade;
    return upgrade;
}
