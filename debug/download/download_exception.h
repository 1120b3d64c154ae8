#pragma once

// How failures travel inside a program load: with a severity that decides what the load does
// with them. At the load's boundary they become an error text.

#include <stdexcept>
#include <string>

class CObjFile;

class DownLoadException : public std::runtime_error {
public:
    static constexpr int kCancelled = 0;
    static constexpr int kWarning = 1;
    static constexpr int kError = 2;

    DownLoadException(int severity, const std::string& text)
        : std::runtime_error(text), severity_(severity) {}
    ~DownLoadException() override;
    int Severity() const { return severity_; }

private:
    int severity_;
};

class DownLoadCancelled : public DownLoadException {
public:
    DownLoadCancelled();
    ~DownLoadCancelled() override;
};

class DownLoadDebugWarned : public DownLoadException {
public:
    explicit DownLoadDebugWarned(const std::string& text) : DownLoadException(kWarning, text) {}
    ~DownLoadDebugWarned() override;
};

// What a program file that failed to process is reported with when it gives no message (the
// message catalogue's text).
std::string ProgramFileGenericError();

// The program file's status message (the fallback when it has none), followed by ":\n" and the
// status detail when there is one.
std::string ComposeProgramFileError(CObjFile& file, const std::string& fallback);
