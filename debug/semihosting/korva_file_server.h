#pragma once

// The file server of Korva threads. A Korva program asks the host for a service by storing a
// parameter block just below its stack pointer and executing a host-call SWITCH instruction; the
// server reads the block into a request for the request handler and writes the answer (result
// and errno) back into the block's last two words.

#include "debug/threads/file_server.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CGenericThread;

namespace korva_host_call {

// The host-call SWITCH words and the words of their parameter blocks.
constexpr std::uint32_t kFileRequest = 0xAFC00208;
constexpr std::uint32_t kChannelFlush = 0xAFC10020;
constexpr std::uint32_t kControlRequest = 0xAFC30006;
constexpr std::uint32_t kFileRequestWords = 8;
constexpr std::uint32_t kChannelFlushWords = 32;
constexpr std::uint32_t kControlRequestWords = 6;
// The block buffer holds the largest block.
constexpr std::uint32_t kBlockBufferWords = 32;
using BlockWords = std::array<std::uint32_t, kBlockBufferWords>;

// The words of the switch's block; 0 for a word that is no host call.
std::uint32_t BlockWordCount(std::uint32_t switchWord);
// Fills the request from the block of a known switch word (W0 first, in host order); false for a
// word that is no host call. The marker is the operation requests' 0xFFFF00 also when the
// block names no operation (operation 0).
bool DecodeBlock(std::uint32_t switchWord, const BlockWords& words, FileServerRequest& request);
// Host open flags of the program's open flags: the access bits, 0x200 always, the create,
// truncate, exclusive and append bits moved to their host places, the affinity bits 16 to 19.
int TranslateOpenFlags(std::uint32_t flags);
// The program's number of a host errno.
int RenumberError(int error);

} // namespace korva_host_call

class KorvaFileServer : public FileServer {
public:
    static const char* const kNoCommandLine;
    // Formatted with the saved context's address.
    static const char* const kNoExceptionReporting;

    KorvaFileServer(CGenericThread& thread, FileServerFileSystem* fileSystem);

    bool DecodeRequest(FileServerRequest& request) override;
    bool CompleteRequest(FileServerRequest request) override;
    bool IsInitialised() override;
    void ReleaseThreadHandles() override;
    bool HandleUninitialised() override;
    bool HandleOtherRequest(const FileServerRequest& request) override;
    void Poll() override;
    bool PrepareRun(FileServerRunState& state) override;
    void EncodeStat(const struct stat& status, bool bigEndian,
                    std::vector<std::uint8_t>& block) override;
    // An assert made through the Ruv host-call routines: its address and where the thread stands
    // are those of the frame that called them; two null addresses otherwise.
    void GetAssertAddress(TargetAddress& address, TargetAddress& stopLocation) override;
    std::string GetAssertExpression() override;
    std::string GetAssertFile() override;
    int GetAssertLine() override;
    bool GetAssertStopLocation(const TargetAddress& assertAddress,
                               TargetAddress& stopLocation) override;
    std::string SetCommandLine(const std::string& commandLine) override;
    std::vector<std::string> GetArguments() override;
    std::string ReportException(const FileServerRequest& request) override;

    // The switch word of the last stop decoded.
    std::uint32_t switchWord() const { return switchWord_; }

private:
    bool BigEndian() const;

    CGenericThread& thread_;
    std::uint32_t switchWord_ = 0;
};
