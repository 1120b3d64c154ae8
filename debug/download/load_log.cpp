#include "debug/download/load_log.h"

#include "debug/interfaces/download_progress.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const load_log_suffix_format = "_LastLoad_t%d.log";

// The thread number that the identifier's "s%dc%dt%d" text shows; 0 when it shows none.
int ThreadNumberOf(const STPID& thread) {
    const std::string text = FormatThreadName(thread);
    int soc = 0, core = 0, number = 0;
    if (std::sscanf(text.c_str(), "s%dc%dt%d", &soc, &core, &number) == 3)
        return number;
    return 0;
}

bool IsDirectoryEnd(char c) {
    return c == '/' || c == ':' || c == '\\';
}

} // namespace

load_logger::~load_logger() = default;
dummy_load_logger::~dummy_load_logger() = default;

actual_load_logger::actual_load_logger(const std::string& path) : path_(path) {
    // Opened by hand first: a planted link is refused rather than followed, and the mode is
    // fixed before the umask; only then does the stream open the file it made.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (fd < 0) {
        out_.setstate(std::ios::failbit);
        return;
    }
    struct stat made {};
    const bool regular = ::fstat(fd, &made) == 0 && S_ISREG(made.st_mode);
    ::close(fd);
    if (!regular) {
        out_.setstate(std::ios::failbit);
        return;
    }
    // The path now names the regular file made above; a link put there in between is refused
    // by the check that follows the open.
    out_.open(path, std::ios::out | std::ios::app);
    struct stat opened {};
    if (!out_.is_open() || ::lstat(path.c_str(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_ino != made.st_ino || opened.st_dev != made.st_dev) {
        out_.close();
        out_.setstate(std::ios::failbit);
    }
}

actual_load_logger::~actual_load_logger() = default;

void actual_load_logger::log(const std::string& line) {
    if (out_.fail() || out_.bad())
        return;
    out_ << line << '\n';
    out_.flush();
}

std::string LoadLogPath(const std::string& programName, const STPID& thread) {
    std::size_t leafStart = programName.find_last_of("/\\");
    if (leafStart == std::string::npos)
        leafStart = programName.find_last_of(':');
    leafStart = leafStart == std::string::npos ? 0 : leafStart + 1;
    const std::string directory = programName.substr(0, leafStart);
    std::string leaf = programName.substr(leafStart);
    const std::size_t dot = leaf.find_last_of('.');
    if (dot != std::string::npos)
        leaf.erase(dot);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, load_log_suffix_format, ThreadNumberOf(thread));
    std::string name = leaf + suffix;
    std::string path;
    if (!name.empty() && name[0] == '/')
        path = name;
    else if (directory.empty() || IsDirectoryEnd(directory.back()))
        path = directory + name;
    else
        path = directory + "/" + name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string LogLoadWarnings(const ObjFileWarnings& warnings, load_logger& logger,
                            CProgressEx& progress) {
    std::string result;
    for (const ObjFileWarning& warning : warnings) {
        std::string line = warning.text;
        if (!warning.explanation.empty()) {
            line += warning.explanation;
            if (!warning.detail.empty())
                line += "\n\n" + warning.detail;
            result = line;
        } else {
            if (!warning.detail.empty())
                line += "\n" + warning.detail;
            progress.Message(line);
            progress.Refresh();
        }
        logger.log(line);
    }
    return result;
}
