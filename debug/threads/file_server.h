#pragma once

// The host side of the services a program on the target asks for by stopping at a request
// (files, console, command-line arguments, assertion reports). Every thread owns one file server;
// processor models that support such requests install their own, every other thread keeps
// NoFileServer. The server also keeps the asserts the user chose to pass over from now on.

#include "foundation/numbers/target_address.h"

#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The host files and find handles of a target's threads; the semihosting file system fills it.
class FileServerFileSystem;

// Thrown by servers that cannot say anything about an assert in progress.
class unsupported_assert_command : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One request as a server decoded it from the target's stop.
struct FileServerRequest {
    int operation = 0;
    int marker = 0;
    int argument = 0;
    TargetAddress address;
    TargetAddress address2;
    std::uint64_t value = 0;
    int length = 0;
    int result = 0;
    int error = 0;
};

// A run-state change offered to the server before the thread acts on it.
struct FileServerRunState {
    std::uint32_t kind = 0;
    std::uint32_t detail = 0;
};

class FileServer {
public:
    // An assert's place in the program: source file and line.
    using AssertPosition = std::pair<std::string, int>;

    explicit FileServer(FileServerFileSystem* fileSystem) : fileSystem_(fileSystem) {}
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;
    virtual ~FileServer() = default;

    // Decodes the thread's current stop; 0 when it is no request.
    virtual int GetRequestAtPC(FileServerRequest& request) = 0;
    // Writes the request's answer back to the target and lets the thread go on.
    virtual bool HandleCall(FileServerRequest request) = 0;
    // Whether the server is ready to serve.
    virtual bool IsActive() = 0;
    // The thread exited or its state machine restarted: its host files and find handles go.
    virtual void CloseAllHandles() = 0;
    // Answers in place of serving while the server is not active.
    virtual bool HandleUninitialised() = 0;
    // A decoded request that names no operation.
    virtual bool HandleOtherRequest(const FileServerRequest& request) = 0;
    // The thread was connected with state processing.
    virtual void OnConnect() = 0;
    // Offered before an instruction skip; non-zero when the server dealt with the request.
    virtual int HandleRequestAtPC(FileServerRunState& result) = 0;
    // The target's 60-byte stat record of a host file status.
    virtual void EncodeStat(const struct stat& status, bool swap,
                            std::vector<std::uint8_t>& record) = 0;
    // The assert in progress: its address and where to show the thread stopped, its expression,
    // source file and line.
    virtual void GetAssertAddress(TargetAddress& address, TargetAddress& stopLocation) = 0;
    virtual std::string GetAssertExpression() = 0;
    virtual std::string GetAssertFile() = 0;
    virtual int GetAssertLine() = 0;
    // Where to show the thread stopped when the user stops at the assert.
    virtual int HandleAssert(const TargetAddress& assertAddress, TargetAddress& stopLocation) = 0;
    // Sets the program's command line; empty when accepted, else a message for the user.
    virtual std::string SetCommandLine(const std::string& commandLine) = 0;
    // The command-line arguments after the program name.
    virtual std::vector<std::string> GetArgumentList() = 0;
    // A message for the user describing an exception the target reported.
    virtual std::string ReportException(const FileServerRequest& request) = 0;

    // The asserts the user passes over, by source position and by address. Adding one that is
    // there changes nothing.
    void SuppressAssert(const AssertPosition& position);
    bool IsAssertSuppressed(const AssertPosition& position) const;
    void SuppressAssertAddress(const TargetAddress& address);
    bool IsAssertAddressSuppressed(const TargetAddress& address) const;
    void ClearSuppressedAsserts();
    bool HasSuppressedAsserts() const;

    FileServerFileSystem* fileSystem() const { return fileSystem_; }

private:
    // File names compare without regard to case, then lines.
    struct PositionOrder {
        bool operator()(const AssertPosition& a, const AssertPosition& b) const;
    };

    std::set<AssertPosition, PositionOrder> suppressedAsserts_;
    std::set<TargetAddress> suppressedAssertAddresses_;
    FileServerFileSystem* fileSystem_;
};
