/*
 * Derives, checks and publishes the file names of a trace, keeping them below a home directory. A
 * relative name is first checked as text, then joined to the home, and finally resolved through
 * the links on disk by require_inside, which refuses what does not end up below the root.
 * tcf_name_for creates the missing directories, open_trace_tree widens the modes of one tree, and
 * set_trace_file writes the name to the driver attribute. The object holds just the home and the
 * attribute path, both set in the constructor, and refusals leave as command errors.
 */
#include "probe_server/probe/trace_output_file.h"

#include "foundation/base/exceptions.h"
#include "foundation/os/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const raw_extension = ".raw";
const char* const tcf_extension = ".tcf";

const char* const bad_extension_text = "File extension should be .raw";
const char* const no_directory_text = "Couldn't create directory";
const char* const exclude_dir_text = "exclude_dir is not part of the path";
const char* const outside_home_text = "Path leads outside the trace directory";
const char* const attribute_open_text = "Check write permissions to SysFS file!";
const char* const attribute_write_text = "Failed to write filename in SysFS file";

// Counted over the whole path, not per component, so links that point at each other end the loop
// in resolved().
const int link_limit = 40;

// The absolute path with "." and ".." removed and every link followed, also links whose target
// does not exist (creating a file through one would land at its target). Empty when the links
// go round in circles.
fs::path resolved(const std::string& path) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(fs::path(path), ignored);
    // Used as a stack: reversing puts the leading component at the back, where the loop takes it.
    std::vector<fs::path> pending(absolute.begin(), absolute.end()); // processed from the back
    std::reverse(pending.begin(), pending.end());
    fs::path result = "/";
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = pending.back();
        pending.pop_back();
        if (part.empty() || part == "." || part == "/") {
            continue;
        }
        if (part == "..") {
            result = result.parent_path(); // result holds no links, so this is its real parent
            continue;
        }
        const fs::path candidate = result / part;
        struct stat st;
        // When lstat fails, as for a component that does not exist yet, the name is taken as it
        // stands. That allows a path to be judged before its directories are made.
        if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            const fs::path target = fs::read_symlink(candidate, ignored);
            if (++links > link_limit || target.empty()) {
                return fs::path();
            }
            // An absolute target starts again from the root. A relative one continues from result,
            // which at this point is the directory holding the link.
            if (target.is_absolute()) {
                result = "/";
            }
            std::vector<fs::path> inner(target.begin(), target.end());
            // The target's components go on top of the stack, ahead of the rest of the path. With
            // /h/link pointing to ../o, the path /h/link/t leaves t pending, then adds o and "..":
            // result goes from /h to /, then /o, then /o/t.
            pending.insert(pending.end(), inner.rbegin(), inner.rend());
            continue;
        }
        result = candidate;
    }
    return result;
}

// Whether inner lies strictly below outer, component by component.
bool strictly_below(const fs::path& inner, const fs::path& outer) {
    // An empty path comes from links that go round in circles, and is treated as not below.
    if (inner.empty() || outer.empty()) {
        return false;
    }
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o) {
        if (o->empty()) {
            continue; // the empty last component of a path ending with "/"
        }
        // Comparing components keeps /h/q2/t from passing as below /h/q, which a comparison of the
        // text as a prefix would allow.
        if (i == inner.end() || *i != *o) {
            return false;
        }
        ++i;
    }
    // Equal paths are not enough; at least one more non-empty component must follow, so the root
    // itself is refused.
    for (; i != inner.end(); ++i) {
        if (!i->empty()) {
            return true;
        }
    }
    return false;
}

// Owns one file descriptor and closes it when the scope ends, also when an error is thrown in
// between. A negative number from a failed open is held but not closed.
class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time, so copying is ruled out.
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

const char* const trace_output_file::not_relative_text =
    "Path either starts with '/' or contains '../'";

trace_output_file::trace_output_file(const probe_locations& places)
    : home_(places.trace_home), attribute_(places.trace_attribute) {
    // home_ ends with a slash from here on, which lets absolute_name simply append. An empty home
    // becomes "/".
    if (home_.empty() || home_.back() != '/') {
        home_ += '/';
    }
}

// Looks at the text alone and does not touch the disk, so links are left to require_inside. The
// empty name passes, and set_trace_file gives it a meaning of its own.
bool trace_output_file::is_relative_trace_path(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return false;
    }
    // Matches anywhere in the name, so "x../y.raw" is refused too, although its component is not
    // "..".
    if (name.find("../") != std::string::npos) {
        return false;
    }
    // A final ".." climbs as well as one before a "/".
    std::size_t start = 0;
    // Goes through the components between slashes. For "a/.." the first pass compares "a", then
    // start is 2 and end 4, and ".." is found. The bound includes size() so that the empty part
    // after a final slash also gets its turn, after which start is size() + 1 and the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string trace_output_file::absolute_name(const std::string& name) const {
    if (!is_relative_trace_path(name)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, not_relative_text);
    }
    return home_ + name;
}

// Both sides are resolved, so a root that is itself reached through a link still compares
// correctly. The answer holds for the moment of the call, which is why tcf_name_for asks again
// after creating directories.
void trace_output_file::require_inside(const std::string& path, const std::string& root) {
    if (!strictly_below(resolved(path), resolved(root))) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, outside_home_text);
    }
}

std::string trace_output_file::tcf_name_for(const std::string& raw_name) const {
    const auto slash = raw_name.rfind('/');
    // A name without a slash gives an empty directory, which ensure_directory accepts without
    // creating anything.
    const std::string directory = slash == std::string::npos ? "" : raw_name.substr(0, slash);
    // The last ".raw" must also end the name. In "run1/t.raw.bak" it starts at 6, and 6 + 4 is 10,
    // not the length 14, so the name is refused.
    const auto extension = raw_name.rfind(raw_extension);
    if (extension == std::string::npos ||
        extension + std::char_traits<char>::length(raw_extension) != raw_name.size()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, bad_extension_text);
    }
    // Checked before anything is created, so that no directory appears outside the home.
    require_inside(raw_name, home_);
    // A thrown error and a false result both end in the same refusal, so callers see one kind of
    // failure.
    bool made = false;
    try {
        made = ensure_directory(directory);
    } catch (const std::exception&) {
        made = false;
    }
    if (!made) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, no_directory_text);
    }
    const std::string tcf_name = raw_name.substr(0, extension) + tcf_extension;
    // Now that the directory exists, a link in it is resolved too.
    require_inside(raw_name, home_);
    // The configuration file can be a link of its own even where the raw name is not, so it is
    // checked separately.
    require_inside(tcf_name, home_);
    return tcf_name;
}

// An existing directory is returned as it is, with its mode untouched. Otherwise the result comes
// from looking at the disk again after the attempt.
bool trace_output_file::ensure_directory(const std::string& path) {
    if (path.empty() || file_ops::is_directory(path)) {
        return true;
    }
    file_ops::make_directories(path, directory_mode);
    return file_ops::is_directory(path);
}

void trace_output_file::open_trace_tree(const std::string& raw_name,
                                        const std::string& exclude_dir) const {
    if (raw_name.compare(0, exclude_dir.size(), exclude_dir) != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, exclude_dir_text);
    }
    // The top is the first component below exclude_dir, found on the name with "." and ".."
    // removed, so that "./a/t.raw" does not make exclude_dir itself the top.
    std::size_t start = exclude_dir.size();
    if (!exclude_dir.empty() && exclude_dir.back() != '/') {
        ++start; // the separator after exclude_dir
    }
    // If nothing follows exclude_dir the text is empty, and the check below refuses it.
    // Normalising turns "a/../b/t.raw" into "b/t.raw", so the top is b and not a.
    const fs::path below =
        fs::path(start < raw_name.size() ? raw_name.substr(start) : "").lexically_normal();
    auto first = below.begin();
    while (first != below.end() && first->empty()) {
        ++first;
    }
    // A leading ".." would climb out of exclude_dir and "." would mean exclude_dir itself. An
    // absolute remainder arises from a doubled slash: "/h/q//t.raw" below "/h/q/" leaves "/t.raw".
    if (first == below.end() || *first == "." || *first == ".." || below.is_absolute()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, outside_home_text);
    }
    std::string top = exclude_dir;
    if (!top.empty() && top.back() != '/') {
        top += '/';
    }
    top += first->string();
    require_inside(top, exclude_dir);

    // Missing tops fail here with the file system's error.
    const fs::file_status status = fs::symlink_status(top);
    if (!fs::exists(status)) {
        throw fs::filesystem_error("open_trace_tree", fs::path(top),
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    // A raw file lying directly in exclude_dir is its own top; there is no tree to walk.
    if (fs::is_regular_file(status)) {
        fs::permissions(top, static_cast<fs::perms>(file_mode), fs::perm_options::replace);
        return;
    }
    // A top that is a link ends here with nothing changed, even when it leads to a place inside,
    // because the status is that of the link.
    if (!fs::is_directory(status)) {
        return;
    }
    // Set separately, because the iterator yields what lies below the top and not the top itself.
    fs::permissions(top, static_cast<fs::perms>(directory_mode), fs::perm_options::replace);
    // The iterator does not descend through links, and links are left alone.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        const fs::file_status entry_status = entry.symlink_status();
        // Modes are changed for directories and regular files alone. fs::permissions follows links
        // by default, so calling it on a link would alter the target.
        if (fs::is_directory(entry_status)) {
            fs::permissions(entry.path(), static_cast<fs::perms>(directory_mode),
                            fs::perm_options::replace);
        } else if (fs::is_regular_file(entry_status)) {
            fs::permissions(entry.path(), static_cast<fs::perms>(file_mode),
                            fs::perm_options::replace);
        }
    }
}

void trace_output_file::set_trace_file(const std::string& name) const {
    std::string text;
    // An empty name skips both checks and leaves text empty, so the driver receives a single NUL.
    if (!name.empty()) {
        text = absolute_name(name);
        require_inside(text, home_);
    }
    // Opened after the name has been accepted, because O_TRUNC already empties a plain file.
    // Without O_CREAT a missing attribute is an error and no stray file is made.
    descriptor attribute(::open(attribute_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (attribute.get() < 0) {
        exceptions::raise_category_error(exceptions::code::command_fatal, attribute_open_text);
    }
    // The driver takes the name with its NUL and reports the name's length; a plain file
    // reports every byte.
    const ssize_t written = ::write(attribute.get(), text.c_str(), text.size() + 1);
    // For "/h/t.raw", 8 characters long, a count of 8 or 9 is success and another count is a
    // failure. The negative case is tested first, since the cast would turn it into a huge number.
    if (written < 0 || (static_cast<std::size_t>(written) != text.size() &&
                        static_cast<std::size_t>(written) != text.size() + 1)) {
        exceptions::raise_category_error(exceptions::code::command_fatal, attribute_write_text);
    }
}

bool trace_output_file::remove_directory_tree(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    std::error_code ignored;
    // Removes links themselves and not what they point at. Errors are not reported from here; the
    // next line judges the outcome by what is left.
    fs::remove_all(path, ignored);
    // Asks about the path itself, so a dangling link that could not be removed still counts as
    // present.
    return !fs::exists(fs::symlink_status(path, ignored));
}
