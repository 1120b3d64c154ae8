#pragma once

// The host side of the services a program on the target asks for by stopping at a request
// (files, console, command-line arguments, assertion reports). Every thread owns one file server;
// processor models that support such requests install their own, every other thread keeps
// NoFileServer. The server also keeps the asserts the user chose to pass over from now on.

#include "foundation/numbers/target_address.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class CGenericThread;

// The host files and find handles of a target's threads; the semihosting file system fills it.
class FileServerFileSystem;

// Thrown by servers that cannot say anything about an assert in progress.
class unsupported_assert_command : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One request as a server decoded it from the target's stop.
struct FileServerRequest {
    // 1 to 34.
    int operation = 0;
    // Operation requests carry 0xFFFF00; with bits 8 to 23 clear the request names no operation.
    int marker = 0;
    // Descriptor, find handle, open mode or standard stream.
    int argument = 0;
    // Path, buffer, format string or assert address.
    TargetAddress address;
    // Second path, stat or find result buffer.
    TargetAddress address2;
    // Seek offset (low word), log argument.
    std::uint64_t value = 0;
    // Byte count, open flags, seek origin, mode, argument index, exit code.
    int length = 0;
    // The answer; on the way in also the path length of path operations (0: up to 8192 bytes
    // and a NUL) and the file offset of a positioned read or write.
    int result = 0;
    // The errno answered with the result.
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

    // Decodes the thread's current stop; false when it is no request.
    virtual bool DecodeRequest(FileServerRequest& request) = 0;
    // Writes the request's answer back to the target in the processor's convention and lets the
    // thread go on; false when that fails.
    virtual bool CompleteRequest(FileServerRequest request) = 0;
    // Whether the server is ready to serve.
    virtual bool IsInitialised() = 0;
    // The thread exited or its state machine restarted: its rights on host files and its find
    // handles go.
    virtual void ReleaseThreadHandles() = 0;
    // Answers in place of serving while the server is not initialised.
    virtual bool HandleUninitialised() = 0;
    // A decoded request whose marker names no operation.
    virtual bool HandleOtherRequest(const FileServerRequest& request) = 0;
    // A service step the thread takes while it runs.
    virtual void Poll() = 0;
    // Offered every run-state change of the thread first; true when the server dealt with it.
    virtual bool PrepareRun(FileServerRunState& state) = 0;
    // The target's 60-byte stat block of a host file status.
    virtual void EncodeStat(const struct stat& status, bool bigEndian,
                            std::vector<std::uint8_t>& block) = 0;
    // The assert in progress: its address and where to show the thread stopped, its expression,
    // source file and line.
    virtual void GetAssertAddress(TargetAddress& address, TargetAddress& stopLocation) = 0;
    virtual std::string GetAssertExpression() = 0;
    virtual std::string GetAssertFile() = 0;
    virtual int GetAssertLine() = 0;
    // Where to show the thread stopped when the user stops at the assert.
    virtual bool GetAssertStopLocation(const TargetAddress& assertAddress,
                                       TargetAddress& stopLocation) = 0;
    // Sets the program's command line; empty when accepted, else a message for the user.
    virtual std::string SetCommandLine(const std::string& commandLine) = 0;
    // The command-line arguments after the program name.
    virtual std::vector<std::string> GetArguments() = 0;
    // A message for the user describing an exception the target reported.
    virtual std::string ReportException(const FileServerRequest& request) = 0;

    // The request that waits for standard input: a copy replaces the one kept before. Nothing
    // else clears it.
    void StorePendingRequest(const FileServerRequest& request);
    // Null when none was stored.
    const FileServerRequest* GetPendingRequest() const { return pending_.get(); }

    // The asserts the user passes over, by source position and by address. They are kept by the
    // file server of the thread that owns the thread's breakpoints, whichever server is asked.
    // Adding one that is there changes nothing.
    static void SuppressAssert(CGenericThread& thread, const AssertPosition& position);
    static bool IsAssertSuppressed(CGenericThread& thread, const AssertPosition& position);
    static void SuppressAssertAddress(CGenericThread& thread, const TargetAddress& address);
    static bool IsAssertAddressSuppressed(CGenericThread& thread, const TargetAddress& address);
    static void ClearSuppressedAsserts(CGenericThread& thread);
    static bool HasSuppressedAsserts(CGenericThread& thread);
    // "<file>:<line>".
    static std::string AssertPositionText(const AssertPosition& position);

    // Sizes the block to 60 bytes and fills it from the host status, each field cut to its width
    // and byte-swapped when swap is set.
    static void EncodeStatBlock(const struct stat& status, bool swap,
                                std::vector<std::uint8_t>& block);
    // The text waiting on channel 1 of the thread's comms, output on channel 0x10000 in pieces of
    // at most 1024 characters until none is left.
    static void ForwardChannelText(CGenericThread& thread);
    static constexpr std::size_t kForwardPieceSize = 1024;
    static constexpr std::uint32_t kForwardedTextChannel = 0x10000;
    static constexpr std::size_t kStatBlockSize = 60;

    FileServerFileSystem* fileSystem() const { return fileSystem_; }

protected:
    // For servers that find their target's host files only once the thread serves.
    void SetFileSystem(FileServerFileSystem* fileSystem) { fileSystem_ = fileSystem; }

private:
    // File names compare without regard to case, then lines.
    struct PositionOrder {
        bool operator()(const AssertPosition& a, const AssertPosition& b) const;
    };

    std::unique_ptr<FileServerRequest> pending_;
    std::set<AssertPosition, PositionOrder> suppressedAsserts_;
    std::set<TargetAddress> suppressedAssertAddresses_;
    FileServerFileSystem* fileSystem_;
};
