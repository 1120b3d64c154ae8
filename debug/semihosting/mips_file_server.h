#pragma once

// The file server of MIPS threads: a program asks the host for service with the UHI trap
// (SDBBP 1, the operation in t9 and its arguments in a0 to a3, answers in v0 and v1), or by
// stopping at one of the I/O library routines the thread model plants breakpoints on.

#include "debug/threads/file_server.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CThreadMIPS;

// A target memory read that failed: "Failed to access memory:\n" and the failure.
class FailedMemoryAccess : public std::runtime_error {
public:
    explicit FailedMemoryAccess(const std::string& failure)
        : std::runtime_error("Failed to access memory:\n" + failure) {}
};

class MipsFileServer : public FileServer {
public:
    MipsFileServer(CThreadMIPS& thread, FileServerFileSystem* fileSystem)
        : FileServer(fileSystem), thread_(thread) {}

    bool DecodeRequest(FileServerRequest& request) override;
    bool CompleteRequest(FileServerRequest request) override;
    bool IsInitialised() override { return true; }
    void ReleaseThreadHandles() override;
    bool HandleUninitialised() override { return true; }
    bool HandleOtherRequest(const FileServerRequest&) override { return true; }
    void Poll() override {}
    bool PrepareRun(FileServerRunState& state) override;
    // The 104-byte UHI block at a UHI trap, else the common 60-byte one.
    void EncodeStat(const struct stat& status, bool bigEndian,
                    std::vector<std::uint8_t>& block) override;
    // The PC and the return address.
    void GetAssertAddress(TargetAddress& address, TargetAddress& stopLocation) override;
    std::string GetAssertExpression() override;
    std::string GetAssertFile() override;
    int GetAssertLine() override;
    // True when the address lies in the program's __mips_assert.
    bool GetAssertStopLocation(const TargetAddress& assertAddress,
                               TargetAddress& stopLocation) override;
    // Split at white space, quotes grouping; always accepted.
    std::string SetCommandLine(const std::string& commandLine) override;
    std::vector<std::string> GetArguments() override { return arguments_; }
    std::string ReportException(const FileServerRequest& request) override;

    // The generic open flags of the target's flags.
    static int TranslateOpenFlags(std::uint32_t flags);
    // The target's number of a host errno.
    static std::uint32_t TargetErrno(int error);
    // The UHI stat block of the host status.
    static std::vector<std::uint8_t> UhiStatBlock(const struct stat& status, bool bigEndian);
    // The arguments of a command line: split at blanks, tabs, vertical tabs and line ends, single
    // or double quotes grouping (and dropped).
    static std::vector<std::string> SplitCommandLine(const std::string& text);

private:
    bool IsUhiTrapAtPC(const TargetAddress& pc);
    bool DecodeUhi(FileServerRequest& request);
    bool DecodeBreakpointIo(const TargetAddress& pc, FileServerRequest& request);
    // The I/O routine's operation at the address; 0 for none.
    std::uint32_t BreakpointIoOperation(const TargetAddress& pc);
    std::uint64_t Register(std::uint32_t number);
    TargetAddress Address(std::uint64_t value) const;

    // The host files of the thread's target, made when the target has none yet; the server's
    // own when the thread belongs to no target's context.
    void FindFileSystem();

    CThreadMIPS& thread_;
    std::vector<std::string> arguments_;
    std::shared_ptr<FileServerFileSystem> ownFiles_;
};
