#include "probe_server/probe/probe_identity.h"

#include "foundation/log/server_log.h"
#include "probe_server/version_record.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

const char* const virtual_probe_name = "Virtual Probe";
const char* const qb34_product_prefix = "Quillbox 34";
const char* const qb34_long_name = "Quillbox";
const char* const qb34_short_name = "Quillbox QB34";

const char* const build_date_text = "Dec 15 2017";
const char* const build_time_text = "14:35:28";

// The firmware version of the hardware probes.
const std::uint32_t probe_firmware[4] = {2, 4, 3, 0};

const char* const log_source = "jtag_clock";
const char* const clock_key = "jtag_clock";
const std::size_t clock_key_length = 10;
// The number starts after "jtag_clock ".
const std::size_t clock_value_offset = 11;
const char* const clock_line_format = "jtag_clock %u\n";
const char* const no_clock_message = "No JTAG Clock value detected. Using default (30MHz)\n";
const char* const old_copy_suffix = ".old";
const char* const move_failed = "Failed to move ";
const char* const open_failed = "Failed to open ";
const char* const create_failed = "Failed to create ";
const char* const delete_failed = "Failed to delete ";

std::string leaf_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void log_failure(int level, const char* what, const std::string& path) {
    log_message(255, 255, level, log_source, "%s%s\n", what, path.c_str());
}

// One line of the file with its newline, if it has one; false at the end of the file.
bool read_line(std::FILE* file, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    return !line.empty();
}

bool is_clock_line(const std::string& line) {
    return line.compare(0, clock_key_length, clock_key) == 0;
}

// The decimal number at the value's place; 0 when there is none or it does not fit 32 bits.
std::uint32_t clock_value_of(const std::string& line) {
    std::size_t i = clock_value_offset;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    std::uint64_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::string clock_line(std::uint32_t hz) {
    char text[32];
    std::snprintf(text, sizeof text, clock_line_format, hz);
    return text;
}

class file_closer {
public:
    explicit file_closer(std::FILE* file) : file_(file) {}
    ~file_closer() { close(); }
    file_closer(const file_closer&) = delete;
    file_closer& operator=(const file_closer&) = delete;
    std::FILE* get() const { return file_; }
    // False when buffered output could not be written.
    bool close() {
        bool ok = true;
        if (file_ != nullptr) {
            ok = std::fclose(file_) == 0;
            file_ = nullptr;
        }
        return ok;
    }

private:
    std::FILE* file_;
};

} // namespace

probe_identity::probe_identity(const std::string& product_text, probe_locations places)
    : product_text_(product_text), long_name_(virtual_probe_name), short_name_(virtual_probe_name),
      places_(std::move(places)) {
    if (product_text_.compare(0, 11, qb34_product_prefix) == 0) {
        long_name_ = qb34_long_name;
        short_name_ = qb34_short_name;
        model_number_ = qb34_model;
    }
    select_ini_file();
}

probe_identity::probe_identity(const std::string& product_text, std::int32_t model_number,
                               probe_locations places)
    : probe_identity(product_text, std::move(places)) {
    model_number_ = model_number;
    select_ini_file();
}

void probe_identity::select_ini_file() {
    switch (model_number_) {
    case 31:
    case 32:
        ini_path_ = places_.qb31_ini;
        break;
    case 33:
        ini_path_ = places_.qb33_ini;
        break;
    case 34:
        ini_path_ = places_.qb34_ini;
        break;
    default:
        ini_path_.clear();
        break;
    }
}

std::string probe_identity::build_date() const {
    return build_date_text;
}

std::string probe_identity::build_time() const {
    return build_time_text;
}

std::uint32_t probe_identity::firmware_major() const {
    return model_number_ != virtual_model ? probe_firmware[0] : program_version().major;
}

std::uint32_t probe_identity::firmware_minor() const {
    return model_number_ != virtual_model ? probe_firmware[1] : program_version().minor;
}

std::uint32_t probe_identity::firmware_patch() const {
    return model_number_ != virtual_model ? probe_firmware[2] : program_version().patch;
}

std::uint32_t probe_identity::firmware_build() const {
    return model_number_ != virtual_model ? probe_firmware[3] : program_version().build;
}

std::uint32_t probe_identity::load_jtag_clock() {
    if (ini_path_.empty()) {
        return jtag_clock_;
    }
    file_closer file(std::fopen(ini_path_.c_str(), "a+"));
    if (file.get() == nullptr) {
        return 0;
    }
    std::rewind(file.get());
    std::string line;
    bool ends_with_newline = true;
    while (read_line(file.get(), line)) {
        if (is_clock_line(line)) {
            return clock_value_of(line);
        }
        ends_with_newline = line.back() == '\n';
    }
    log_message(255, 255, server_log_level::warning, log_source, "%s", no_clock_message);
    // A last line without its newline would swallow the key.
    std::string addition = ends_with_newline ? "" : "\n";
    addition += clock_line(default_jtag_clock);
    std::fputs(addition.c_str(), file.get());
    file.close();
    return default_jtag_clock;
}

void probe_identity::save_jtag_clock(std::uint32_t hz) {
    if (load_jtag_clock() == hz) {
        return;
    }
    if (ini_path_.empty()) {
        jtag_clock_ = hz;
        return;
    }
    const std::string old_copy = ini_path_ + old_copy_suffix;
    if (std::rename(ini_path_.c_str(), old_copy.c_str()) != 0) {
        log_failure(server_log_level::error, move_failed, leaf_of(ini_path_));
        return;
    }
    // Every way out that does not finish the new file puts the old one back, so the probe never
    // loses its settings.
    const auto put_old_copy_back = [&] {
        std::remove(ini_path_.c_str());
        std::rename(old_copy.c_str(), ini_path_.c_str());
    };
    file_closer old_file(std::fopen(old_copy.c_str(), "r"));
    if (old_file.get() == nullptr) {
        log_failure(server_log_level::warning, open_failed, old_copy);
        put_old_copy_back();
        return;
    }
    file_closer new_file(std::fopen(ini_path_.c_str(), "w"));
    if (new_file.get() == nullptr) {
        log_failure(server_log_level::warning, create_failed, ini_path_);
        old_file.close();
        put_old_copy_back();
        return;
    }
    const std::string replacement = clock_line(hz);
    std::string line;
    bool replaced = false;
    bool ends_with_newline = true;
    bool written = true;
    while (read_line(old_file.get(), line)) {
        if (is_clock_line(line)) {
            line = replacement;
            replaced = true;
        }
        ends_with_newline = line.back() == '\n';
        written = written && std::fputs(line.c_str(), new_file.get()) >= 0;
    }
    if (!replaced) {
        const std::string addition = (ends_with_newline ? "" : "\n") + replacement;
        written = written && std::fputs(addition.c_str(), new_file.get()) >= 0;
    }
    const bool read_fine = std::ferror(old_file.get()) == 0;
    old_file.close();
    written = new_file.close() && written;
    if (!written || !read_fine) {
        log_failure(server_log_level::warning, create_failed, ini_path_);
        put_old_copy_back();
        return;
    }
    if (std::remove(old_copy.c_str()) != 0) {
        log_failure(server_log_level::error, delete_failed, old_copy);
    }
}

std::optional<std::uint32_t> probe_identity::recorded_crc(firmware_section section) const {
    return recorded_crcs_.at(static_cast<unsigned>(section));
}

void probe_identity::record_crc(firmware_section section, std::uint32_t crc) {
    recorded_crcs_.at(static_cast<unsigned>(section)) = crc;
}
