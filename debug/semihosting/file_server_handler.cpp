// The host end of the target's file-server requests: the thread's server decodes the stop, the
// operation runs on the host, and the server hands the answer back to the target.

#include "debug/semihosting/file_server_console.h"
#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/file_server_finds.h"
#include "debug/semihosting/file_server_request.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "foundation/os/file_system.h"
#include "library/message_catalogue.h"
#include "objfile/path_leaf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace file_server {

// Operation requests have a bit set here; others go to the server's own handling.
constexpr int kMarkerBits = 0xFFFF00;

namespace {

constexpr int kFirstOperation = 1;
constexpr int kLastOperation = 34;
// Permission bits a target may give: no set-id, sticky, group or other write.
constexpr unsigned kModeMask = 0755;

[[noreturn]] void FailHostCall(const std::string& text, int error = errno) {
    throw FileServerError("Failed to " + text, error);
}

[[noreturn]] void FailInvalidPointer() {
    throw FileServerError("Invalid pointer", EFAULT);
}

bool IsNull(const TargetAddress& address) {
    return address.value == 0;
}

bool IsStandardStream(int descriptor) {
    return static_cast<unsigned>(descriptor) <= 2;
}

// One request on its way through the operations.
class FileServerCall {
public:
    FileServerCall(CGenericTarget& target, CGenericThread& thread, FileServerRequest& request)
        : target_(target), thread_(thread), request_(request),
          bigEndian_(thread.description().threadWord != 0),
          threadNumber_(thread.description().index), n_(request.result) {}

    FileServerOutcome outcome;

    void Run();

private:
    FileServerFileSystem& Files();
    FileServerPaths Path(const TargetAddress& address) {
        return MapTargetPath(thread_, address, static_cast<std::uint32_t>(n_));
    }
    void CheckTransfer(std::uint32_t count, const char* operation);
    void CheckBuffer(const TargetAddress& address, std::uint64_t count);

    void Open();
    void Close();
    void Read();
    void Write();
    void Seek();
    void GetCurrentDirectory();
    void ChangeDirectory();
    void MakeDirectory();
    void RemoveDirectory();
    void FindFirst();
    void FindNext();
    void FindClose();
    void ChangeMode();
    void IsTerminal();
    void Stat();
    void FileStat();
    void WriteStatBlock(const struct stat& status);
    void Unlink();
    void PositionedTransfer(bool write);
    void Link();

    CGenericTarget& target_;
    CGenericThread& thread_;
    FileServerRequest& request_;
    const bool bigEndian_;
    const std::uint32_t threadNumber_;
    // The path length, or the file offset of a positioned transfer, as decoded.
    const int n_;
};

FileServerFileSystem& FileServerCall::Files() {
    FileServerFileSystem* files = thread_.GetFileServer().fileSystem();
    if (files == nullptr) {
        throw std::runtime_error("The thread's file server holds no host files");
    }
    return *files;
}

void FileServerCall::CheckTransfer(std::uint32_t count, const char* operation) {
    if (count > kTransferLimit) {
        const std::string text =
            (MessageFormat(Messages[msg::kPacketTooLarge]) % count % kTransferLimit % operation)
                .str();
        target_.GetLogger().log(zel::log_level::warning, std::string(), text);
        throw FileServerError(text, ENOSPC);
    }
}

void FileServerCall::CheckBuffer(const TargetAddress& address, std::uint64_t count) {
    if (PassesAddressSpaceEnd(address, count)) {
        throw FileServerError("The buffer passes the end of the target's address space", EFAULT);
    }
}

void FileServerCall::Run() {
    switch (request_.operation) {
    case 1:
        return Open();
    case 2:
        return Close();
    case 3:
        return Read();
    case 4:
        return Write();
    case 5:
        return Seek();
    case 6:
        return GetCurrentDirectory();
    case 7:
        return ChangeDirectory();
    case 8:
        return MakeDirectory();
    case 9:
        return RemoveDirectory();
    case 10:
        return FindFirst();
    case 11:
        return FindNext();
    case 12:
        return FindClose();
    case 13:
        return ChangeMode();
    case 14:
        return IsTerminal();
    case 16:
        return Stat();
    case 17:
        return FileStat();
    case 19:
        return Unlink();
    case 21:
        return PositionedTransfer(false);
    case 22:
        return PositionedTransfer(true);
    case 27:
        return Link();
    default:
        break;
    }
    if (request_.operation < kFirstOperation || request_.operation > kLastOperation) {
        outcome.stop = true;
        throw FileServerError(Messages[msg::kUnknownCommandPacket].str(), EINVAL);
    }
    if (!RunEnvironmentOperation(target_, thread_, request_, outcome)) {
        // 15 and 18 name nothing.
        throw FileServerError("Not implemented", EINVAL);
    }
}

void FileServerCall::Open() {
    const FileServerPaths paths = Path(request_.address);
    request_.result = Files().Open(paths.first, request_.length, request_.argument, threadNumber_);
    Trace(thread_, (MessageFormat(Messages[msg::kFileOpen]) % paths.second %
                    static_cast<unsigned>(request_.length) % request_.result)
                       .str());
}

void FileServerCall::Close() {
    const int descriptor = request_.argument;
    if (IsStandardStream(descriptor)) {
        const char* const names[] = {"<stdin>", "<stdout>", "<stderr>"};
        Trace(thread_, (MessageFormat(Messages[msg::kUserClose]) % names[descriptor]).str());
        request_.result = 0;
        return;
    }
    Files().Close(descriptor, threadNumber_);
    request_.result = 0;
    Trace(thread_, (MessageFormat(Messages[msg::kFileClosed]) % descriptor).str());
}

void FileServerCall::Read() {
    const int descriptor = request_.argument;
    if (descriptor != 0) {
        Files().CheckAccess(descriptor, threadNumber_);
    }
    if (IsNull(request_.address)) {
        FailInvalidPointer();
    }
    // A count is unsigned: a negative one is refused as too large, before a buffer is sized.
    const auto count = static_cast<std::uint32_t>(request_.length);
    CheckTransfer(count, "read");
    CheckBuffer(request_.address, count);
    std::vector<std::uint8_t> buffer(std::size_t(count) + 1, 0);
    Trace(thread_, (MessageFormat(Messages[msg::kFileRead]) % count % descriptor).str());
    if (descriptor == 0) {
        ReadStandardInput(thread_, request_, buffer, outcome);
        if (WriteTarget(thread_, request_.address, count, buffer.data()).AnyFailed()) {
            throw FileServerError("Failed to write result of read", EFAULT);
        }
        return;
    }
    Files().CheckAccess(descriptor, threadNumber_);
    const ssize_t read = ::read(descriptor, buffer.data(), count);
    if (read == -1) {
        FailHostCall("read");
    }
    request_.result = static_cast<int>(read);
    outcome.status = 1;
    if (WriteTarget(thread_, request_.address, count, buffer.data()).AnyFailed()) {
        throw FileServerError("Failed to write result of read", EFAULT);
    }
}

void FileServerCall::Write() {
    const int descriptor = request_.argument;
    if (descriptor != 1 && descriptor != 2) {
        Files().CheckAccess(descriptor, threadNumber_);
    }
    if (IsNull(request_.address)) {
        FailInvalidPointer();
    }
    request_.result = 0;
    const auto count = static_cast<std::uint32_t>(request_.length);
    CheckTransfer(count, "write");
    // Checked whole before anything moves, so that no piece wraps to low memory.
    CheckBuffer(request_.address, count);
    TargetAddress address = request_.address;
    std::vector<std::uint8_t> piece;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t size = std::min(count - done, kWritePiece);
        piece.assign(size, 0);
        const MemoryAccessResults results = ReadTarget(thread_, address, size, piece.data());
        if (results.AnyFailed()) {
            throw std::runtime_error(
                (MessageFormat(Messages[msg::kWriteMemoryReadFailed]) % results.FailureText())
                    .str());
        }
        if (descriptor == 1 || descriptor == 2) {
            Output(thread_, descriptor == 1 ? kStandardOutput : kStandardError,
                   std::string(piece.begin(), piece.end()));
            request_.result += static_cast<int>(size);
        } else {
            Files().CheckAccess(descriptor, threadNumber_);
            const ssize_t written = ::write(descriptor, piece.data(), size);
            if (written == -1) {
                FailHostCall("write");
            }
            request_.result += static_cast<int>(written);
            Trace(thread_, (MessageFormat(Messages[msg::kFileWrite]) % size % descriptor).str());
        }
        address.value += size;
        done += size;
    }
    outcome.status = 1;
}

void FileServerCall::Seek() {
    const auto origin = static_cast<std::uint32_t>(request_.length);
    if (origin > 2) {
        throw FileServerError(Messages[msg::kInvalidSeekOrigin].str(), EINVAL);
    }
    const int descriptor = request_.argument;
    Files().CheckAccess(descriptor, threadNumber_);
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(request_.value));
    const char* const origins[] = {"SEEK_SET", "SEEK_CUR", "SEEK_END"};
    const std::string text =
        (MessageFormat(Messages[msg::kFileSeek]) % offset % origins[origin] % descriptor).str();
    Trace(thread_, text);
    const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t position = ::lseek(descriptor, offset, whence[origin]);
    if (position == -1) {
        FailHostCall(text);
    }
    request_.result = static_cast<int>(position);
}

void FileServerCall::GetCurrentDirectory() {
    std::string directory = target_.GetFileServerSettings().currentDirectory;
    std::replace(directory.begin(), directory.end(), '\\', '/');
    // A negative size leaves no room at all.
    if (request_.length < 0 || directory.size() >= static_cast<std::size_t>(request_.length)) {
        throw FileServerError("Not enough space to store result of getcwd", ERANGE, 0);
    }
    if (PassesAddressSpaceEnd(request_.address, directory.size() + 1) ||
        WriteTarget(thread_, request_.address, directory.size() + 1, directory.c_str())
            .AnyFailed()) {
        throw FileServerError("Failed to write result for getcwd", EFAULT, 0);
    }
    request_.result = static_cast<int>(static_cast<std::uint32_t>(request_.address.value));
}

void FileServerCall::ChangeDirectory() {
    const FileServerPaths paths = Path(request_.address);
    request_.result = 0;
    errno = 0;
    if (!file_ops::is_directory(paths.first)) {
        // A path that is there but no directory leaves no errno of its own.
        FailHostCall("chdir to " + paths.first, errno != 0 ? errno : ENOTDIR);
    }
    target_.GetFileServerSettings().currentDirectory = paths.second;
}

void FileServerCall::MakeDirectory() {
    const FileServerPaths paths = Path(request_.address);
    if (!file_ops::make_directory(paths.first, static_cast<mode_t>(request_.length) & kModeMask)) {
        FailHostCall("mkdir " + paths.first);
    }
    request_.result = 0;
}

void FileServerCall::RemoveDirectory() {
    const FileServerPaths paths = Path(request_.address);
    request_.result = 0;
    if (file_ops::exists(paths.first) && !file_ops::is_directory(paths.first)) {
        throw FileServerError("The path specified '" + paths.first + "' is not a directory",
                              ENOTDIR);
    }
    if (!file_ops::remove_directory(paths.first)) {
        FailHostCall("rmdir " + paths.first);
    }
}

void FileServerCall::FindFirst() {
    const FileServerPaths paths = Path(request_.address);
    if (IsNull(request_.address2)) {
        FailInvalidPointer();
    }
    std::pair<std::string, std::string> parts = PathLeaf(paths.first);
    if (parts.second == "*.*") {
        parts.second = "*";
    }
    FileServerFindState state;
    state.directory = file_ops::absolute_path(parts.first, '/');
    state.names = FileServerFinds::MatchingNames(state.directory, parts.second);
    const int handle = FileServerFinds::Insert(std::move(state));
    FileServerFindEntry entry;
    const int error = FileServerFinds::Next(handle, entry);
    if (error != 0) {
        FileServerFinds::Table().erase(handle);
        FailHostCall("findfirst " + paths.first, error);
    }
    request_.result = handle;
    Files().AddFind(threadNumber_, FileServerFinds::Hold(handle));
    const std::vector<std::uint8_t> block = FileServerFinds::ResultBlock(entry, bigEndian_);
    if (WriteTarget(thread_, request_.address2, block.size(), block.data()).AnyFailed()) {
        throw FileServerError("Failed to write the results of findfirst", EFAULT);
    }
    outcome.status = 1;
}

void FileServerCall::FindNext() {
    Files().LookupFind(request_.argument, threadNumber_);
    if (IsNull(request_.address)) {
        FailInvalidPointer();
    }
    FileServerFindEntry entry;
    const int error = FileServerFinds::Next(request_.argument, entry);
    if (error != 0) {
        FailHostCall("findnext", error);
    }
    request_.result = 0;
    const std::vector<std::uint8_t> block = FileServerFinds::ResultBlock(entry, bigEndian_);
    if (WriteTarget(thread_, request_.address, block.size(), block.data()).AnyFailed()) {
        throw FileServerError("Failed to write results of findnext", EFAULT);
    }
    outcome.status = 1;
}

void FileServerCall::FindClose() {
    Files().CloseFind(request_.argument, threadNumber_);
    request_.result = 0;
}

void FileServerCall::ChangeMode() {
    const FileServerPaths paths = Path(request_.address);
    if (::chmod(paths.first.c_str(), static_cast<mode_t>(request_.length) & kModeMask) == -1) {
        FailHostCall("chmod " + paths.first);
    }
    request_.result = 0;
}

void FileServerCall::IsTerminal() {
    const int descriptor = request_.argument;
    request_.result = IsStandardStream(descriptor) || ::isatty(descriptor) == 1 ? 1 : 0;
}

void FileServerCall::Stat() {
    const FileServerPaths paths = Path(request_.address);
    if (IsNull(request_.address2)) {
        FailInvalidPointer();
    }
    struct stat status {};
    if (::stat(paths.first.c_str(), &status) == -1) {
        FailHostCall("stat " + paths.first);
    }
    request_.result = 0;
    WriteStatBlock(status);
}

void FileServerCall::FileStat() {
    const int descriptor = request_.argument;
    struct stat status {};
    if (IsStandardStream(descriptor)) {
        if (IsNull(request_.address2)) {
            FailInvalidPointer();
        }
    } else {
        Files().CheckAccess(descriptor, threadNumber_);
        if (IsNull(request_.address2)) {
            FailInvalidPointer();
        }
        if (::fstat(descriptor, &status) == -1) {
            FailHostCall("fstat");
        }
    }
    request_.result = 0;
    WriteStatBlock(status);
}

void FileServerCall::WriteStatBlock(const struct stat& status) {
    std::vector<std::uint8_t> block;
    thread_.GetFileServer().EncodeStat(status, bigEndian_, block);
    const MemoryAccessResults results =
        WriteTarget(thread_, request_.address2, block.size(), block.data());
    if (results.AnyFailed()) {
        throw std::runtime_error(
            (MessageFormat(Messages[msg::kWriteStatFailed]) % results.FailureText()).str());
    }
}

void FileServerCall::Unlink() {
    const FileServerPaths paths = Path(request_.address);
    if (file_ops::is_directory(paths.first)) {
        throw FileServerError("The path specified '" + paths.first + "' is a directory", EISDIR);
    }
    if (::unlink(paths.first.c_str()) == -1) {
        FailHostCall("unlink " + paths.first);
    }
    request_.result = 0;
}

void FileServerCall::PositionedTransfer(bool write) {
    const int descriptor = request_.argument;
    const bool standard = write ? descriptor == 1 || descriptor == 2 : descriptor == 0;
    if (!standard) {
        Files().CheckAccess(descriptor, threadNumber_);
    }
    if (IsNull(request_.address)) {
        FailInvalidPointer();
    }
    // The standard streams are the target's, not the host's: the host's own are never moved.
    const bool seeks = !IsStandardStream(descriptor);
    off_t kept = 0;
    if (seeks) {
        kept = ::lseek(descriptor, 0, SEEK_CUR);
        if (kept == -1 || ::lseek(descriptor, n_, SEEK_SET) == -1) {
            FailHostCall("lseek in pread/write");
        }
    }
    try {
        write ? Write() : Read();
    } catch (...) {
        if (seeks) {
            ::lseek(descriptor, kept, SEEK_SET);
        }
        outcome.stop = false;
        throw;
    }
    if (seeks) {
        ::lseek(descriptor, kept, SEEK_SET);
    }
    outcome.stop = false;
}

void FileServerCall::Link() {
    const FileServerPaths existing = Path(request_.address2);
    const FileServerPaths made = Path(request_.address);
    if (file_ops::is_directory(existing.first)) {
        throw FileServerError("The path specified '" + existing.first + "' is a directory", EISDIR);
    }
    if (::link(existing.first.c_str(), made.first.c_str()) == -1) {
        FailHostCall("link " + existing.first + ", " + made.first);
    }
    request_.result = 0;
}

} // namespace
} // namespace file_server

bool CGenericTarget::HandleFileServerRequest(const STPID& id, int& status, bool& stop) {
    status = 0;
    stop = false;
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr) {
        return false;
    }
    FileServer& server = thread->GetFileServer();
    if (!server.IsInitialised()) {
        return server.HandleUninitialised();
    }
    FileServerRequest request;
    if (!server.DecodeRequest(request)) {
        return false;
    }
    if ((request.marker & file_server::kMarkerBits) == 0) {
        return server.HandleOtherRequest(request);
    }
    file_server::FileServerCall call(*this, *thread, request);
    try {
        call.Run();
    } catch (const FileServerError& error) {
        file_server::Output(*thread, file_server::kErrors, std::string(error.what()) + "\n");
        request.error = error.number();
        request.result = error.result();
        status = call.outcome.status;
        stop = call.outcome.stop;
        return server.CompleteRequest(request);
    } catch (const std::exception& error) {
        file_server::Output(*thread, file_server::kErrors, error.what());
        GetLogger().log(zel::log_level::error, std::string(),
                        std::string("Fileserver Failure. ") + error.what());
        status = call.outcome.status;
        stop = call.outcome.stop;
        return false;
    }
    status = call.outcome.status;
    stop = call.outcome.stop;
    return !call.outcome.complete || server.CompleteRequest(request);
}
