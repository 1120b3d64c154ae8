/*
 * Answers the file server calls with constants, fixed messages or exceptions, keeping no state, so
 * the calls may come in any order. Output arguments are left untouched.
 */
#include "debug/threads/no_file_server.h"

#include "foundation/text/strings.h"

const char* const NoFileServer::kNoCommandLine =
    "The file server does not support command line arguments";
const char* const NoFileServer::kNoAssertAddress = "GetAssertAddress unsupported";
// Must keep exactly one %s, which ReportException fills with a string.
const char* const NoFileServer::kNoExceptionReporting =
    "The file server does not support exception reporting. The saved context is @ %s";

bool NoFileServer::DecodeRequest(FileServerRequest&) {
    return false;
}

bool NoFileServer::CompleteRequest(FileServerRequest) {
    return true;
}

bool NoFileServer::IsInitialised() {
    return true;
}

void NoFileServer::ReleaseThreadHandles() {}

bool NoFileServer::HandleUninitialised() {
    return true;
}

bool NoFileServer::HandleOtherRequest(const FileServerRequest&) {
    return true;
}

void NoFileServer::Poll() {}

bool NoFileServer::PrepareRun(FileServerRunState&) {
    return false;
}

void NoFileServer::EncodeStat(const struct stat&, bool, std::vector<std::uint8_t>&) {}

// The four throwing queries share one message, so its text names GetAssertAddress whichever was
// called.
void NoFileServer::GetAssertAddress(TargetAddress&, TargetAddress&) {
    throw unsupported_assert_command(kNoAssertAddress);
}

std::string NoFileServer::GetAssertExpression() {
    throw unsupported_assert_command(kNoAssertAddress);
}

std::string NoFileServer::GetAssertFile() {
    throw unsupported_assert_command(kNoAssertAddress);
}

int NoFileServer::GetAssertLine() {
    throw unsupported_assert_command(kNoAssertAddress);
}

// Unlike those queries this one reports failure by its result, and the stop location is not set.
bool NoFileServer::GetAssertStopLocation(const TargetAddress&, TargetAddress&) {
    return false;
}

// The result is an error text, so an empty string means the command line was accepted.
std::string NoFileServer::SetCommandLine(const std::string& commandLine) {
    return commandLine.empty() ? std::string() : std::string(kNoCommandLine);
}

std::vector<std::string> NoFileServer::GetArguments() {
    return {};
}

std::string NoFileServer::ReportException(const FileServerRequest& request) {
    return zel::format_text(kNoExceptionReporting, request.address.ToString().c_str());
}
