// The console, program environment, assert and standard-input requests of target programs, and
// the script's answers to a thread that waits for input or for an assert decision.

#include "debug/semihosting/file_server_console.h"

#include "debug/interfaces/memory_map.h"
#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/file_server_request.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/log/logger.h"
#include "library/message_catalogue.h"
#include "objfile/path_leaf.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace file_server {

namespace {

// The stop state of a thread that waits on the script.
constexpr std::uint32_t kWaitingOnScript = 17;
// Answers of the assert handlers and actions of the script.
constexpr int kStopAtAssert = 0;
constexpr int kSuppressAssert = 2;
constexpr int kDecideLater = 3;
// The request kind that shows the thread stopped at an assert.
constexpr std::int32_t kAssertStopKind = 8;
// What the input source answered: text at once, or a promise of text later.
constexpr std::uint32_t kInputGiven = 1;
constexpr std::uint32_t kInputPromised = 3;

[[noreturn]] void FailLog(const char* text) {
    throw FileServerError(text, EINVAL);
}

std::string AddressText(const TargetAddress& address) {
    return address.ToString();
}

// A copy of the first count characters of text into buffer, up to a NUL of the text.
void CopyInput(const std::string& text, std::size_t count, std::vector<std::uint8_t>& buffer) {
    const std::size_t n = std::min({text.size(), count, buffer.size()});
    for (std::size_t i = 0; i < n && text[i] != '\0'; ++i) {
        buffer[i] = static_cast<std::uint8_t>(text[i]);
    }
}

class EnvironmentCall {
public:
    EnvironmentCall(CGenericTarget& target, CGenericThread& thread, FileServerRequest& request,
                    FileServerOutcome& outcome)
        : target_(target), thread_(thread), server_(thread.GetFileServer()), request_(request),
          outcome_(outcome) {}

    bool Run();

private:
    bool AssertsHandled() const { return target_.GetFileServerSettings().asserts; }
    int AskAssertHandlers(const TargetAddress& address, const std::string& expression,
                          const std::string& file, int line);
    void AssertAtAddress();
    void RunScript();
    void AssertWithPosition();
    void ThreadExit();
    void Log();
    void MemoryRange();
    std::string Argument();
    void ArgumentCount();
    void ArgumentLength();
    void ArgumentText();
    void ExceptionReport();
    void BootFailure();
    void ReportError(const std::string& text);

    CGenericTarget& target_;
    CGenericThread& thread_;
    FileServer& server_;
    FileServerRequest& request_;
    FileServerOutcome& outcome_;
};

bool EnvironmentCall::Run() {
    switch (request_.operation) {
    case 20:
        outcome_.complete = false;
        return true;
    case 23:
        AssertAtAddress();
        return true;
    case 24:
        RunScript();
        return true;
    case 25:
        AssertWithPosition();
        return true;
    case 26:
        ThreadExit();
        return true;
    case 28:
        Log();
        return true;
    case 29:
        MemoryRange();
        return true;
    case 30:
        ArgumentCount();
        return true;
    case 31:
        ArgumentLength();
        return true;
    case 32:
        ArgumentText();
        return true;
    case 33:
        ExceptionReport();
        return true;
    case 34:
        BootFailure();
        return true;
    default:
        return false;
    }
}

int EnvironmentCall::AskAssertHandlers(const TargetAddress& address, const std::string& expression,
                                       const std::string& file, int line) {
    TargetNotifier* notifier = target_.GetNotifier();
    if (notifier == nullptr) {
        return 1;
    }
    return static_cast<int>(notifier->Assert(thread_.id(), address, expression, file, line));
}

void EnvironmentCall::AssertAtAddress() {
    request_.result = 0;
    const TargetAddress address = request_.address;
    if (!AssertsHandled() || FileServer::IsAssertAddressSuppressed(thread_, address)) {
        Trace(thread_,
              (MessageFormat(Messages[msg::kAssertSuppressed]) % AddressText(address)).str());
        return;
    }
    const int answer = AskAssertHandlers(address, std::string(), std::string(), -1);
    if (answer == kStopAtAssert) {
        target_.SetStopState(thread_.id(), kAssertStopKind, address, std::string(), 0);
    } else if (answer == kSuppressAssert) {
        FileServer::SuppressAssertAddress(thread_, address);
    }
    Trace(thread_, (MessageFormat(Messages[msg::kAssertEncountered]) % AddressText(address)).str());
}

void EnvironmentCall::RunScript() {
    if (request_.address.value == 0) {
        return;
    }
    Output(thread_, kErrors, Messages[msg::kNoScriptEngine].str() + "\n");
}

void EnvironmentCall::AssertWithPosition() {
    outcome_.complete = false;
    try {
        const FileServer::AssertPosition position(server_.GetAssertFile(), server_.GetAssertLine());
        if (!AssertsHandled() || FileServer::IsAssertSuppressed(thread_, position)) {
            Trace(thread_, (MessageFormat(Messages[msg::kAssertSuppressed]) %
                            FileServer::AssertPositionText(position))
                               .str());
            request_.result = 1;
            outcome_.status = 0;
            return;
        }
        TargetAddress address;
        TargetAddress stopLocation;
        server_.GetAssertAddress(address, stopLocation);
        const std::string expression = server_.GetAssertExpression();
        const int answer = AskAssertHandlers(address, expression, position.first, position.second);
        if (answer == kStopAtAssert) {
            if (server_.GetAssertStopLocation(address, stopLocation)) {
                target_.SetStopState(thread_.id(), kAssertStopKind, stopLocation, std::string(), 0);
            } else {
                outcome_.stop = true;
            }
        } else if (answer == kSuppressAssert) {
            FileServer::SuppressAssert(thread_, position);
        } else if (answer == kDecideLater) {
            outcome_.stop = true;
            outcome_.status = 2;
            return;
        }
        Trace(thread_,
              (MessageFormat(Messages[msg::kAssertEncountered]) % AddressText(address)).str());
        outcome_.status = 0;
    } catch (const unsupported_assert_command&) {
        request_.result = -1;
        outcome_.status = 0;
    }
}

void EnvironmentCall::ThreadExit() {
    outcome_.stop = true;
    if (FileServerFileSystem* files = server_.fileSystem()) {
        if (!files->Files().empty()) {
            std::string descriptors;
            for (const auto& entry : files->Files()) {
                descriptors += (descriptors.empty() ? "" : ",") + std::to_string(entry.first);
            }
            Trace(thread_, (boost::format("Closing file handles %s due to thread %d exit") %
                            descriptors % thread_.description().index)
                               .str());
        }
    }
    server_.ReleaseThreadHandles();
    request_.result = 0;
    outcome_.complete = false;
    Output(thread_, kThreadExit,
           (MessageFormat(Messages[msg::kThreadExited]) % request_.length).str());
}

void EnvironmentCall::Log() {
    const std::string format = ReadTargetString(thread_, request_.address, kLogTextLimit);
    if (format.empty()) {
        FailLog("failed to read format string");
    }
    const std::string text = FormatLogText(format, request_.value);
    Output(thread_, kStandardOutput, text);
    request_.result = static_cast<int>(text.size());
}

void EnvironmentCall::MemoryRange() {
    const bool wide = thread_.addressKind() == TargetAddress::kind_64;
    const std::uint64_t high = wide ? 0xFFFFFFFF00000000u : 0;
    const std::uint32_t kind = wide ? TargetAddress::kind_64 : TargetAddress::kind_32;
    const TargetAddress low(high | kMemoryRangeLow, kind);
    const TargetAddress top(high | kMemoryRangeHigh, kind);
    TargetAddress bestStart = low;
    TargetAddress bestEnd = low;
    std::uint64_t bestSize = 0;
    const std::uint64_t sizeMask = wide ? ~std::uint64_t(0) : 0xFFFFFFFFu;
    if (MemoryMapPtr map = thread_.GetMemoryMap(0)) {
        for (const MemoryAccessRequest& region : map->ValidRangesIn(low, top)) {
            const TargetAddress start = region.start < low ? low : region.start;
            const TargetAddress end = top < region.end ? top : region.end;
            const std::uint64_t size = (end.value - start.value) & sizeMask;
            if (size > bestSize) {
                bestSize = size;
                bestStart = TargetAddress(start.value, kind);
                bestEnd = TargetAddress(end.value, kind);
            }
        }
    }
    request_.address = bestStart;
    request_.address2 = bestEnd;
    if (bestStart < bestEnd) {
        request_.address2.value = (bestEnd.value + 1) & sizeMask;
    }
}

std::string EnvironmentCall::Argument() {
    const std::vector<std::string> arguments = server_.GetArguments();
    const auto index = static_cast<std::uint32_t>(request_.length);
    if (index > arguments.size()) {
        throw FileServerError("Not implemented", EINVAL);
    }
    if (index > 0) {
        return arguments[index - 1];
    }
    ProgramFileContext* context = thread_.GetProgramFileContext();
    return context == nullptr ? std::string() : PathLeaf(context->ProgramFileName()).second;
}

void EnvironmentCall::ArgumentCount() {
    request_.result = static_cast<int>(server_.GetArguments().size() + 1);
}

void EnvironmentCall::ArgumentLength() {
    request_.result = static_cast<int>(Argument().size() + 1);
}

void EnvironmentCall::ArgumentText() {
    const std::string text = Argument();
    const MemoryAccessResults results =
        WriteTarget(thread_, request_.address, text.size() + 1, text.c_str());
    if (results.AnyFailed()) {
        throw std::runtime_error(
            (MessageFormat(Messages[msg::kWriteArgumentFailed]) % results.FailureText()).str());
    }
    request_.result = 0;
}

void EnvironmentCall::ReportError(const std::string& text) {
    Output(thread_, kErrors, text);
    target_.GetLogger().log(zel::log_level::error, std::string(), text);
}

void EnvironmentCall::ExceptionReport() {
    outcome_.stop = true;
    ReportError(server_.ReportException(request_));
    request_.result = 0;
    outcome_.complete = false;
}

void EnvironmentCall::BootFailure() {
    outcome_.stop = true;
    std::string text;
    if (request_.length == 1) {
        text = Messages[msg::kBootExternalL2].str();
    } else if (request_.length == 2) {
        text = Messages[msg::kBootIncompatibleCore].str();
    } else {
        text = (MessageFormat(Messages[msg::kBootFailure]) % request_.length).str();
    }
    ReportError(text);
    request_.result = 0;
}

} // namespace

bool RunEnvironmentOperation(CGenericTarget& target, CGenericThread& thread,
                             FileServerRequest& request, FileServerOutcome& outcome) {
    return EnvironmentCall(target, thread, request, outcome).Run();
}

std::string FormatLogText(const std::string& format, std::uint64_t value) {
    int conversions = 0;
    bool inside = false;
    // The number being read inside a conversion (a width or a precision).
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (inside) {
            const auto u = static_cast<unsigned char>(c);
            if (std::isdigit(u) != 0) {
                number = number * 10 + static_cast<std::uint64_t>(c - '0');
                // A wider field than the text may be cannot be meant, and would be made whole.
                if (number > kLogTextLimit) {
                    FailLog("plog failed to format  message");
                }
            } else if (std::isspace(u) != 0 || c == '-' || c == '.' || c == '#' || c == '+') {
                number = 0;
            } else if (c == 'd' || c == 'D' || c == 'x' || c == 'X') {
                ++conversions;
                inside = false;
            } else {
                FailLog("plog failed due to unsupported format specifier (%d or %f)");
            }
        }
        if (c == '%' && (i + 1 == format.size() || format[i + 1] != '%')) {
            inside = true;
            number = 0;
        }
    }
    if (conversions == 0) {
        return format;
    }
    if (conversions > 1) {
        FailLog("plog failed to format string contains more than one format specifier");
    }
    try {
        return (boost::format(format) % value).str();
    } catch (const boost::io::format_error&) {
        FailLog("plog failed to format  message");
    }
}

void ReadStandardInput(CGenericThread& thread, FileServerRequest& request,
                       std::vector<std::uint8_t>& buffer, FileServerOutcome& outcome) {
    const auto count = static_cast<std::uint32_t>(request.length);
    TargetNotifier* notifier =
        thread.target() != nullptr ? thread.target()->GetNotifier() : nullptr;
    std::string text;
    const std::uint32_t answer =
        notifier != nullptr ? notifier->ReadInput(thread.id(), count, text) : 0;
    if (answer == kInputGiven) {
        const std::size_t n = std::min<std::size_t>(text.size(), count);
        request.result = static_cast<int>(n);
        CopyInput(text, n, buffer);
    } else if (answer == kInputPromised) {
        thread.GetFileServer().StorePendingRequest(request);
        outcome.status = 2;
        outcome.stop = true;
        outcome.complete = false;
    } else {
        outcome.stop = true;
    }
}

} // namespace file_server

void CGenericTarget::ResumeAfterFileServer(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    // The thread's own step past the request (its file server's, or the instruction's size),
    // so that the request is not made again when the thread goes on.
    if (!thread.SkipInstructionAtPC()) {
        return;
    }
    thread.SetStopCount(11, 2);
    ThreadStopState next = thread.stopState();
    next.kind = 3;
    thread.SetStopState(next);
}

void CGenericTarget::HandleFileServerAssert(const STPID& id, std::uint32_t action) {
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr || thread->stopReason() != file_server::kWaitingOnScript) {
        return;
    }
    // The answer goes to the target when the connection ends.
    ThreadConnection connection(*thread, false);
    FileServer& server = thread->GetFileServer();
    if (!server.IsInitialised()) {
        server.HandleUninitialised();
        return;
    }
    try {
        TargetAddress address;
        TargetAddress stopLocation;
        server.GetAssertAddress(address, stopLocation);
        if (action == file_server::kStopAtAssert) {
            thread->SetStopCount(9, 2);
            if (server.GetAssertStopLocation(address, stopLocation)) {
                SetStopState(id, file_server::kAssertStopKind, stopLocation, std::string(), 0);
            }
            return;
        }
        if (action == file_server::kSuppressAssert) {
            FileServer::SuppressAssert(*thread, FileServer::AssertPosition(server.GetAssertFile(),
                                                                           server.GetAssertLine()));
        }
        ResumeAfterFileServer(*thread);
    } catch (const unsupported_assert_command&) {
    }
}

bool CGenericTarget::SetFileServerStdinput(const STPID& id, const std::string& text, bool supply) {
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr || thread->stopReason() != file_server::kWaitingOnScript) {
        return false;
    }
    ThreadConnection connection(*thread, false);
    FileServer& server = thread->GetFileServer();
    if (!server.IsInitialised()) {
        server.HandleUninitialised();
        return false;
    }
    if (!supply) {
        thread->SetStopCount(9, 2);
        return true;
    }
    const FileServerRequest* pending = server.GetPendingRequest();
    if (pending == nullptr) {
        return false;
    }
    FileServerRequest request = *pending;
    const auto count = static_cast<std::uint32_t>(request.length);
    const std::size_t n = std::min<std::size_t>(text.size(), count);
    request.result = static_cast<int>(n);
    std::vector<std::uint8_t> buffer(std::size_t(count) + 1, 0);
    file_server::CopyInput(text, n, buffer);
    if (file_server::WriteTarget(*thread, request.address, count, buffer.data()).AnyFailed()) {
        return false;
    }
    if (!server.CompleteRequest(request)) {
        return false;
    }
    ResumeAfterFileServer(*thread);
    return true;
}
