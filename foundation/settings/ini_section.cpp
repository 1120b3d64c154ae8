#include "foundation/settings/ini_section.h"

#include "foundation/settings/section_impl.h"
#include "foundation/text/string_utils.h"

#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace zel {
namespace persistence {

namespace {

const char* const load_failed = "Could not load file : ";
const char* const save_failed = "Could not save file : ";
const char* const write_failed = "Could not write file : ";
const char* const replace_failed = "Could not replace file : ";
const char* const stream_failed = "Could not write the settings to the stream";

// One section of a loaded document. Reads come from the copy of the section's keys taken when
// the object was made; writes go to the document and to the copy.
class ini_section : public section_impl_no_uint32, public section_impl_no_multiple_keys {
public:
    ini_section(boost::shared_ptr<ProgramSettings> document, std::string path)
        : document_(std::move(document)), path_(std::move(path)),
          values_(document_->values(path_)) {}

    section_impl_ptr subsection(const std::string& name, bool create) override {
        if (!create && !lists_child(name)) {
            throw section_not_found(name);
        }
        // A new section enters the document with its first value.
        return boost::make_shared<ini_section>(document_,
                                               path_.empty() ? name : path_ + "/" + name);
    }

    void set_value(const std::string& key, const std::string& value) override {
        document_->set(path_, key, value);
        values_[key] = value;
    }

    boost::optional<std::string> get_value(const std::string& key) const override {
        const auto found = values_.find(key);
        if (found == values_.end()) {
            return boost::none;
        }
        return found->second;
    }

    // A header [a/b/c] makes b a child of a even when the file has no [a/b]. Section names
    // ignore case, so [Core] and [core/x] make x a child of Core, and each child is listed once
    // however its headers are spelt or sorted among its siblings. The children are listed in
    // the order of their own names, not of the headers that hold them: the "/" of [one/t]
    // sorts after the "-" of [one-x], so the header order would put one after one-x, yet
    // before it when the file also has an [one] header. Whether an empty header is there
    // (a save leaves it out) must not change which section comes first.
    string_list section_names() const override {
        const std::string prefix = child_prefix();
        // The spelling kept is that of the first header in the document's order.
        std::set<std::string, case_insensitive_less> names;
        for (const auto& full : document_->section_names()) {
            const std::string name = child_in(full, prefix);
            if (!name.empty()) {
                names.insert(name);
            }
        }
        return string_list(names.begin(), names.end());
    }

    string_list value_names() const override {
        string_list names;
        for (const auto& entry : values_) {
            names.push_back(entry.first);
        }
        return names;
    }

    void erase_value(const std::string& key) override {
        document_->erase(path_, key);
        values_.erase(key);
    }

    // The front object has already emptied the section, which took it out of the document.
    void erase_section(const std::string&) override {}

private:
    std::string child_prefix() const { return path_.empty() ? std::string() : path_ + "/"; }

    // The name of the child of this section that a header names, or "" when it names none.
    // Section names are never empty: [a//b] gives a no child of its own.
    static std::string child_in(const std::string& full, const std::string& prefix) {
        if (!istarts_with(full, prefix)) {
            return std::string();
        }
        const std::size_t end = full.find('/', prefix.size());
        return full.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
    }

    // Whether section_names() lists the name, spelt so, without building the list: the first
    // header naming a child of that name in any case gives the spelling listed. (A save
    // descends into every child: building the list for each made it quadratic in the
    // document's sections.)
    bool lists_child(const std::string& name) const {
        const std::string prefix = child_prefix();
        const case_insensitive_less less;
        for (const auto& full : document_->section_names()) {
            const std::string child = child_in(full, prefix);
            if (!child.empty() && !less(child, name) && !less(name, child)) {
                return child == name;
            }
        }
        return false;
    }

    boost::shared_ptr<ProgramSettings> document_;
    std::string path_;
    ProgramSettings::key_map values_;
};

void collect(ProgramSettings& document, const std::string& path, const isection& section) {
    for (const auto& key : section.value_names()) {
        for (const auto& value : section.get_all(key)) {
            document.set(path, key, value);
        }
    }
    // Listed names are names, not paths: descend one name at a time.
    for (const auto& name : section.section_names()) {
        collect(document, path.empty() ? name : path + "/" + name,
                isection(section.impl()->subsection(name, false)));
    }
}

std::string system_reason() {
    return std::strerror(errno);
}

// The file that a save replaces: the target of a symbolic link, so that the link stays.
std::string save_target(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            return resolved;
        }
    }
    return path;
}

// Removes the temporary file unless the save went through.
class temporary_file {
public:
    temporary_file(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor; false (with errno) when the close reports an error.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    int fd_;
    bool kept_ = false;
};

temporary_file create_beside(const std::string& target, const std::string& shown_path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = target + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return temporary_file(name, fd);
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throw error(save_failed + shown_path);
}

} // namespace

iosection load_ini(std::istream& in, const import_opener& opener, const import_resolver& resolver) {
    auto document =
        boost::make_shared<ProgramSettings>(in, settings_comment_characters, opener, resolver);
    return iosection(boost::make_shared<ini_section>(document, std::string()));
}

iosection load_ini_file(const std::string& path, const import_opener& opener,
                        const import_resolver& resolver) {
    const boost::shared_ptr<std::istream> in = default_import_opener(path);
    if (!in) {
        throw error(load_failed + path);
    }
    return load_ini(*in, opener, resolver);
}

void save_ini(std::ostream& out, const isection& section) {
    ProgramSettings document;
    collect(document, std::string(), section);
    document.write(out);
    if (!out) {
        throw error(stream_failed);
    }
}

void save_ini_file(const std::string& path, const isection& section) {
    // Everything that can be refused is refused before the file system is touched.
    std::ostringstream text;
    save_ini(text, section);
    const std::string content = text.str();

    const std::string target = save_target(path);
    struct stat old_status;
    const bool replacing = ::stat(target.c_str(), &old_status) == 0;
    // A file that may not be written stays as it is, even where its directory would allow a
    // rename over it.
    if (replacing && ::access(target.c_str(), W_OK) != 0) {
        throw error(save_failed + path);
    }
    temporary_file temporary = create_beside(target, path);
    if (replacing) {
        // Best effort: only the owner or root may hand the file back to its owner.
        if (::fchown(temporary.fd(), old_status.st_uid, old_status.st_gid) != 0) {
            errno = 0;
        }
        if (::fchmod(temporary.fd(), old_status.st_mode & 07777) != 0) {
            throw error(write_failed + path + ": " + system_reason());
        }
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(temporary.fd(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw error(write_failed + path + ": " + system_reason());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(temporary.fd()) != 0 || !temporary.close()) {
        throw error(write_failed + path + ": " + system_reason());
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        throw error(replace_failed + path + ": " + system_reason());
    }
    temporary.keep();
}

} // namespace persistence
} // namespace zel
