#include "foundation/settings/ini_document.h"

#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"
#include "foundation/settings/section.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/strings.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ios>
#include <memory>
#include <sstream>

namespace zel {

const char* const settings_comment_characters = ";#";

namespace {

const char* const import_keyword = "#import";

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string trimmed(std::string text) {
    trim_left_whitespace(text);
    trim_right_whitespace(text);
    return text;
}

// Reads the dialect and hands every header and value line to the document being filled, so that
// both document kinds share one reader.
class settings_reader {
public:
    using header_sink = std::function<void(const std::string& section)>;
    using value_sink = std::function<void(const std::string& section, const std::string& key,
                                          const std::string& value, int line)>;

    settings_reader(const std::string& comment_characters, const import_opener& opener,
                    const import_resolver& resolver, header_sink on_header, value_sink on_value)
        : comment_characters_(comment_characters), opener_(opener), resolver_(resolver),
          on_header_(std::move(on_header)), on_value_(std::move(on_value)) {}

    void read(std::istream& in) {
        std::string section;
        std::string pending;
        std::string physical;
        int line = 0;
        while (std::getline(in, physical)) {
            ++line;
            pending += physical;
            if (!pending.empty() && pending.back() == '\\') {
                pending.pop_back();
                continue;
            }
            logical_line(pending, section, line);
            pending.clear();
        }
        // The last line ended with a backslash.
        if (!pending.empty()) {
            value_line(pending, section, line);
        }
    }

private:
    void logical_line(const std::string& text, std::string& section, int line) {
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            section = text.substr(1, text.size() - 2);
            on_header_(section);
            return;
        }
        const std::string clean = trimmed(text);
        if (starts_with(clean, import_keyword)) {
            std::string argument =
                trimmed(clean.substr(std::char_traits<char>::length(import_keyword)));
            strip_quotes(argument);
            import(argument);
            return;
        }
        value_line(text, section, line);
    }

    void value_line(const std::string& text, const std::string& section, int line) {
        if (text.empty() || comment_characters_.find(text.front()) != std::string::npos) {
            return;
        }
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            return;
        }
        on_value_(section, trimmed(text.substr(0, equals)),
                  decode_settings_value(trimmed(text.substr(equals + 1))), line);
    }

    // A file that is being read is never read again inside itself: that would never end.
    void import(const std::string& argument) {
        for (const auto& path : resolver_(argument)) {
            if (std::find(open_.begin(), open_.end(), path) != open_.end()) {
                throw persistence::error("Settings file '" + path + "' imports itself");
            }
            if (open_.size() >= max_import_depth) {
                throw persistence::error("Settings file '" + path + "' is imported more than " +
                                         std::to_string(max_import_depth) + " levels deep");
            }
            const boost::shared_ptr<std::istream> stream = opener_(path);
            if (!stream) {
                continue;
            }
            open_.push_back(path);
            read(*stream);
            open_.pop_back();
        }
    }

    const std::string comment_characters_;
    const import_opener opener_;
    const import_resolver resolver_;
    header_sink on_header_;
    value_sink on_value_;
    std::vector<std::string> open_;
};

// A stream that owns the descriptor it reads.
class descriptor_istream : public std::istream {
public:
    explicit descriptor_istream(int fd) : std::istream(nullptr), buffer_(fd, std::ios::in) {
        rdbuf(&buffer_);
    }

private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
};

// Whether one "key=value" line, written alone, reads back as exactly that key and value.
bool entry_reads_back(const std::string& key, const std::string& value) {
    const std::string encoded = encode_settings_value(value);
    // A final backslash would join the next line of the file to this one.
    if (!encoded.empty() && encoded.back() == '\\') {
        return false;
    }
    bool imported = false;
    std::vector<std::pair<std::string, std::string>> entries;
    import_opener no_file = [](const std::string&) { return boost::shared_ptr<std::istream>(); };
    import_resolver note_import = [&imported](const std::string&) {
        imported = true;
        return std::vector<std::string>();
    };
    settings_reader reader(
        settings_comment_characters, no_file, note_import, [](const std::string&) {},
        [&entries](const std::string& section, const std::string& k, const std::string& v, int) {
            entries.emplace_back(section + "\n" + k, v);
        });
    std::istringstream in(key + "=" + encoded + "\n");
    reader.read(in);
    return !imported && entries.size() == 1 && entries[0].first == "\n" + key &&
           entries[0].second == value;
}

bool header_reads_back(const std::string& name) {
    std::vector<std::string> headers;
    import_opener no_file = [](const std::string&) { return boost::shared_ptr<std::istream>(); };
    import_resolver no_paths = [](const std::string&) { return std::vector<std::string>(); };
    settings_reader reader(
        settings_comment_characters, no_file, no_paths,
        [&headers](const std::string& section) { headers.push_back(section); },
        [](const std::string&, const std::string&, const std::string&, int) {});
    std::istringstream in("[" + name + "]\n");
    reader.read(in);
    return headers.size() == 1 && headers[0] == name;
}

std::string shown(const std::string& text) {
    return "'" + escape(text) + "'";
}

void check_writable(const ProgramSettings::section_map& sections) {
    for (const auto& section : sections) {
        const std::string& name = section.first;
        if (!name.empty() && !section.second.empty() && !header_reads_back(name)) {
            throw persistence::error("Cannot save the section name " + shown(name) +
                                     ": it would not read back unchanged");
        }
        for (const auto& entry : section.second) {
            if (!entry_reads_back(entry.first, "x")) {
                throw persistence::error("Cannot save the key " + shown(entry.first) +
                                         " in section " + shown(name) +
                                         ": it would not read back unchanged");
            }
            if (!entry_reads_back(entry.first, entry.second)) {
                throw persistence::error("Cannot save the value of " + shown(entry.first) +
                                         " in section " + shown(name) + ": the value " +
                                         shown(entry.second) + " would not read back unchanged");
            }
        }
    }
}

} // namespace

bool case_insensitive_less::operator()(const std::string& a, const std::string& b) const {
    const std::string::size_type n = std::min(a.size(), b.size());
    for (std::string::size_type i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto cb = static_cast<unsigned char>(ascii_lower(b[i]));
        if (ca != cb) {
            return ca < cb;
        }
    }
    return a.size() < b.size();
}

std::string encode_settings_value(const std::string& value) {
    std::string lines;
    for (char c : value) {
        if (c == '\n') {
            lines += "\n\\\n";
        } else {
            lines += c;
        }
    }
    // A final line feed leaves no empty continuation line.
    if (!value.empty() && value.back() == '\n') {
        lines.erase(lines.size() - 2);
    }
    std::string out;
    bool backslash = false;
    for (char c : lines) {
        if (backslash) {
            if (c == '\n') {
                out += "\\\n";
            } else {
                out += "\\\\";
                out += c;
            }
            backslash = false;
            continue;
        }
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            backslash = true;
            break;
        default:
            out += c;
        }
    }
    if (backslash) {
        out += "\\\\";
    }
    return out;
}

std::string decode_settings_value(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            break;
        }
        switch (text[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

ProgramSettings::ProgramSettings() = default;

ProgramSettings::ProgramSettings(std::istream& in, const std::string& comment_characters,
                                 const import_opener& opener, const import_resolver& resolver) {
    read(in, comment_characters, opener, resolver);
}

void ProgramSettings::read(std::istream& in, const std::string& comment_characters,
                           const import_opener& opener, const import_resolver& resolver) {
    settings_reader reader(
        comment_characters, opener, resolver,
        [this](const std::string& section) { sections_[section]; },
        [this](const std::string& section, const std::string& key, const std::string& value, int) {
            sections_[section].emplace(key, value);
        });
    reader.read(in);
}

std::ostream& ProgramSettings::write(std::ostream& out) const {
    check_writable(sections_);
    for (const auto& section : sections_) {
        if (!section.first.empty() && !section.second.empty()) {
            out << '[' << section.first << "]\n";
        }
        for (const auto& entry : section.second) {
            out << entry.first << '=' << encode_settings_value(entry.second) << '\n';
        }
    }
    return out;
}

std::string ProgramSettings::get(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
    const auto found_section = sections_.find(section);
    if (found_section == sections_.end()) {
        return default_value;
    }
    const auto found = found_section->second.find(key);
    return found == found_section->second.end() ? default_value : found->second;
}

int ProgramSettings::get_int(const std::string& section, const std::string& key,
                             int default_value) const {
    std::istringstream in(get(section, key, std::string()));
    in.unsetf(std::ios::basefield);
    int value = 0;
    if (!(in >> value)) {
        return default_value;
    }
    in >> std::ws;
    return in.eof() ? value : default_value;
}

void ProgramSettings::set(const std::string& section, const std::string& key,
                          const std::string& value) {
    sections_[section][key] = value;
}

void ProgramSettings::set_int(const std::string& section, const std::string& key, int value) {
    set(section, key, boost::lexical_cast<std::string>(value));
}

void ProgramSettings::erase(const std::string& section, const std::string& key) {
    const auto found = sections_.find(section);
    if (found == sections_.end()) {
        return;
    }
    found->second.erase(key);
    if (found->second.empty()) {
        sections_.erase(found);
    }
}

std::vector<std::string> ProgramSettings::section_names() const {
    std::vector<std::string> names;
    for (const auto& section : sections_) {
        if (!section.first.empty()) {
            names.push_back(section.first);
        }
    }
    return names;
}

ProgramSettings::key_map ProgramSettings::values(const std::string& section) const {
    const auto found = sections_.find(section);
    return found == sections_.end() ? key_map() : found->second;
}

LineNumberedSettings::LineNumberedSettings(std::istream& in,
                                           const std::string& comment_characters) {
    const import_opener opener = default_import_opener;
    const import_resolver resolver = default_import_resolver;
    settings_reader reader(
        comment_characters, opener, resolver,
        [this](const std::string& section) { sections_[section]; },
        [this](const std::string& section, const std::string& key, const std::string& value,
               int line) { sections_[section].emplace(key, entry(line, value)); });
    reader.read(in);
}

LineNumberedSettings::key_multimap LineNumberedSettings::values(const std::string& section) const {
    const auto found = sections_.find(section);
    return found == sections_.end() ? key_multimap() : found->second;
}

boost::shared_ptr<std::istream> default_import_opener(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return boost::shared_ptr<std::istream>();
    }
    // A directory opens but reads nothing; treat it like a file that is not there.
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return boost::shared_ptr<std::istream>();
    }
    return boost::make_shared<descriptor_istream>(fd);
}

std::vector<std::string> default_import_resolver(const std::string& argument) {
    if (argument.find('*') == std::string::npos) {
        return {argument};
    }
    std::string directory = argument;
    const std::string pattern = file_ops::split_last(directory);
    return file_ops::list_paths(directory, pattern);
}

} // namespace zel
