#pragma once

// The file server of threads whose processor serves no requests from the target: it finds no
// request and answers every question so that the rest of the debugger carries on as if none
// were pending.

#include "debug/threads/file_server.h"

class NoFileServer : public FileServer {
public:
    static const char* const kNoCommandLine;
    static const char* const kNoAssertAddress;
    // Formatted with the saved context's address.
    static const char* const kNoExceptionReporting;

    explicit NoFileServer(FileServerFileSystem* fileSystem) : FileServer(fileSystem) {}

    bool DecodeRequest(FileServerRequest& request) override;
    bool CompleteRequest(FileServerRequest request) override;
    bool IsInitialised() override;
    void ReleaseThreadHandles() override;
    bool HandleUninitialised() override;
    bool HandleOtherRequest(const FileServerRequest& request) override;
    void Poll() override;
    bool PrepareRun(FileServerRunState& result) override;
    // Leaves the block as it is.
    void EncodeStat(const struct stat& status, bool bigEndian,
                    std::vector<std::uint8_t>& block) override;
    // The four throw unsupported_assert_command.
    void GetAssertAddress(TargetAddress& address, TargetAddress& stopLocation) override;
    std::string GetAssertExpression() override;
    std::string GetAssertFile() override;
    int GetAssertLine() override;
    bool GetAssertStopLocation(const TargetAddress& assertAddress,
                               TargetAddress& stopLocation) override;
    // Empty for an empty command line; any other is refused with kNoCommandLine.
    std::string SetCommandLine(const std::string& commandLine) override;
    std::vector<std::string> GetArguments() override;
    std::string ReportException(const FileServerRequest& request) override;
};
