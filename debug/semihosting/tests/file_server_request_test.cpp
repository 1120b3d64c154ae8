// The target's file-server requests served on the host: a MIPS thread of the demonstration comms
// holds request records in its memory, the target's handler runs each one against files in a
// scratch root, and every effect is read back through the host's own calls.

#include "debug/comms/comms_factory.h"
#include "debug/facade/vorn.h"
#include "debug/interfaces/assert_notify.h"
#include "debug/semihosting/file_server_console.h"
#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/file_server_finds.h"
#include "debug/semihosting/mips_file_server.h"
#include "debug/targets/target.h"
#include "debug/tests/support/directory_listing.h"
#include "debug/tests/support/record_file_server.h"
#include "debug/threads/file_server_paths.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/target_thread_context.h"
#include "debug/threads/thread_memory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::record_file_server;
using Word = record_file_server::Word;

constexpr std::uint32_t kRecord = 0x80100000;
constexpr std::uint32_t kPath = 0x80101000;
constexpr std::uint32_t kPath2 = 0x80103000;
// The demonstration banks repeat every 4 MiB of the address: the buffers stay apart within one.
constexpr std::uint32_t kBuffer = 0x80800000;
constexpr std::uint32_t kSmallBuffer = 0x80300000;
constexpr int kMarker = 0xFFFF00;

struct Answer {
    bool handled = false;
    int status = 0;
    bool stop = false;
    int result = 0;
    int error = 0;
};

struct Request {
    int operation = 0;
    int argument = 0;
    std::uint32_t address = 0;
    std::uint32_t address2 = 0;
    std::uint64_t value = 0;
    int length = 0;
    int n = 0;
};

class captured_output : public TargetNotifier::OutputSink {
public:
    void Output(const STPID&, std::uint32_t kind, const std::string& text) override {
        channels[kind] += text;
    }
    std::map<std::uint32_t, std::string> channels;
};

std::string Contents(const std::string& path) {
    std::string text;
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    char buffer[65536];
    for (ssize_t got; descriptor >= 0 && (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return text;
}

class FileServerRequestTest : public ::testing::Test {
protected:
    FileServerRequestTest() {
        facade.registry().SetLockDirectory(locks.path());
        const VrellSerialNum probe(VrellSerialNum::Demo, "mips");
        // The requests' buffers lie wherever the test puts them.
        facade.EnableAllMemory(probe);
        const std::vector<STPIDCore> targets =
            facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
        id = facade_board::first_thread(targets.at(0));
        held = std::make_unique<LockedRef<CGenericThread>::Held>(
            facade.threadView.LockThread(id).Acquire());
        thread = &**held;
        files = std::make_shared<FileServerFileSystem>();
        if (thread->targetContext() != nullptr) {
            thread->targetContext()->fileServerFileSystem = files;
        }
        auto made =
            std::make_unique<record_file_server>(*thread, files.get(), TargetAddress(kRecord, 1));
        server = made.get();
        thread->SetFileServer(std::move(made));
        connection = std::make_unique<ThreadConnection>(*thread, false);
        root = scratch.path() + "root";
        ::mkdir(root.c_str(), 0700);
        FileServerSettings& settings = thread->target()->GetFileServerSettings();
        settings.root = root;
        settings.currentDirectory = "/";
        settings.verbose = true;
        facade.notifier().SetOutputSink(&output);
    }
    ~FileServerRequestTest() override {
        connection.reset();
        facade.notifier().SetOutputSink(nullptr);
        files->ReleaseThread(thread->description().index);
    }

    void Write(std::uint32_t address, const void* bytes, std::size_t size) {
        const MemoryAccessResults results = thread->WriteMemoryChecked(
            TargetAddress(address, 1), size, bytes, MemoryAccessOptions());
        ASSERT_FALSE(results.AnyFailed()) << results.ToString();
    }
    void WriteText(std::uint32_t address, const std::string& text) {
        Write(address, text.c_str(), text.size() + 1);
    }
    std::vector<std::uint8_t> Read(std::uint32_t address, std::size_t size) {
        std::vector<std::uint8_t> bytes(size, 0);
        EXPECT_FALSE(thread
                         ->ReadMemoryChecked(TargetAddress(address, 1), size, bytes.data(),
                                             MemoryAccessOptions())
                         .AnyFailed());
        return bytes;
    }

    Answer Call(const Request& request) {
        std::vector<std::uint32_t> words(record_file_server::kWordCount, 0);
        words[Word::kPending] = 1;
        words[Word::kMarker] = kMarker;
        words[Word::kOperation] = static_cast<std::uint32_t>(request.operation);
        words[Word::kArgument] = static_cast<std::uint32_t>(request.argument);
        words[Word::kAddress] = request.address;
        words[Word::kAddress2] = request.address2;
        words[Word::kValueLow] = static_cast<std::uint32_t>(request.value);
        words[Word::kValueHigh] = static_cast<std::uint32_t>(request.value >> 32);
        words[Word::kLength] = static_cast<std::uint32_t>(request.length);
        words[Word::kResult] = static_cast<std::uint32_t>(request.n);
        words[Word::kError] = 0xDEAD;
        server->WriteRecord(words);
        Answer answer;
        answer.handled = thread->target()->HandleFileServerRequest(id, answer.status, answer.stop);
        const std::vector<std::uint32_t> back = server->ReadRecord();
        answer.result = static_cast<int>(back[Word::kResult]);
        answer.error = static_cast<int>(back[Word::kError]);
        return answer;
    }
    // A path operation on the text.
    Answer PathCall(int operation, const std::string& path, int length = 0, int argument = 0) {
        WriteText(kPath, path);
        Request request;
        request.operation = operation;
        request.address = kPath;
        request.address2 = kBuffer;
        request.length = length;
        request.argument = argument;
        return Call(request);
    }
    int Open(const std::string& path, int flags) {
        const Answer answer = PathCall(1, path, flags, 0x600);
        EXPECT_EQ(answer.error, 0) << path;
        return answer.result;
    }
    Answer Transfer(int operation, int descriptor, std::uint32_t address, int length, int n = 0) {
        Request request;
        request.operation = operation;
        request.argument = descriptor;
        request.address = address;
        request.length = length;
        request.n = n;
        return Call(request);
    }
    std::string Host(const std::string& name) { return root + "/" + name; }

    test_support::scratch_directory locks;
    test_support::scratch_directory scratch;
    facade_board::mips_models models;
    CVORN facade;
    facade_board::scan_answers ui;
    STPID id;
    std::unique_ptr<LockedRef<CGenericThread>::Held> held;
    CGenericThread* thread = nullptr;
    std::shared_ptr<FileServerFileSystem> files;
    record_file_server* server = nullptr;
    std::unique_ptr<ThreadConnection> connection;
    std::string root;
    captured_output output;
};

TEST_F(FileServerRequestTest, FilesAreWrittenReadAndSeekedOnTheHost) {
    const int descriptor = Open("data.bin", 0x20 | 0x2);
    ASSERT_GT(descriptor, 2);
    EXPECT_TRUE(output.channels[16].find("Request to open file '/data.bin' access 22 (id =" +
                                         std::to_string(descriptor) + ")\n") == 0)
        << output.channels[16];
    // 3 MiB from the target in pieces, compared with the host file.
    std::string pattern(3 * 1024 * 1024, '\0');
    for (std::size_t n = 0; n < pattern.size(); ++n) {
        pattern[n] = static_cast<char>((n * 7) ^ (n >> 11));
    }
    Write(kBuffer, pattern.data(), pattern.size());
    Answer answer = Transfer(4, descriptor, kBuffer, static_cast<int>(pattern.size()));
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(answer.result, static_cast<int>(pattern.size()));
    EXPECT_TRUE(Contents(Host("data.bin")) == pattern);
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), static_cast<off_t>(pattern.size()));

    // lseek back four bytes, then a read of 100 with 4 left: 4 bytes and 96 zeros.
    Request seek;
    seek.operation = 5;
    seek.argument = descriptor;
    seek.value = static_cast<std::uint32_t>(-4);
    seek.length = 1;
    answer = Call(seek);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(answer.result, static_cast<int>(pattern.size() - 4));
    const std::vector<std::uint8_t> filler(100, 0xEE);
    Write(kSmallBuffer, filler.data(), filler.size());
    answer = Transfer(3, descriptor, kSmallBuffer, 100);
    EXPECT_EQ(answer.result, 4);
    EXPECT_EQ(answer.status, 1);
    std::vector<std::uint8_t> expected(100, 0);
    std::copy(pattern.end() - 4, pattern.end(), expected.begin());
    EXPECT_EQ(Read(kSmallBuffer, 100), expected);
    // Origin 3 is refused.
    seek.length = 3;
    answer = Call(seek);
    EXPECT_EQ(answer.error, EINVAL);
    EXPECT_EQ(answer.result, -1);

    // pread leaves the position where it was.
    const off_t before = ::lseek(descriptor, 0, SEEK_CUR);
    answer = Transfer(21, descriptor, kSmallBuffer, 8, 16);
    EXPECT_EQ(answer.result, 8);
    EXPECT_EQ(Read(kSmallBuffer, 8),
              std::vector<std::uint8_t>(pattern.begin() + 16, pattern.begin() + 24));
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), before);

    // fstat, then close; the host descriptor closes with it.
    Request fstat;
    fstat.operation = 17;
    fstat.argument = descriptor;
    fstat.address2 = kBuffer;
    answer = Call(fstat);
    EXPECT_EQ(answer.error, 0);
    const std::vector<std::uint8_t> block = Read(kBuffer, 60);
    EXPECT_EQ(block[16] | block[17] << 8 | block[18] << 16 | block[19] << 24,
              static_cast<int>(pattern.size()));
    Request close;
    close.operation = 2;
    close.argument = descriptor;
    answer = Call(close);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
    // Closing standard output answers 0 and leaves the host's open.
    close.argument = 1;
    answer = Call(close);
    EXPECT_EQ(answer.result, 0);
    EXPECT_NE(::fcntl(1, F_GETFD), -1);
}

TEST_F(FileServerRequestTest, CountsAreUnsignedAndLimitedToSixteenMebibytes) {
    const int descriptor = Open("limit.bin", 0x20 | 0x2);
    std::string data(16 * 1024 * 1024, 'x');
    Write(kBuffer, data.data(), data.size());
    const struct {
        int operation;
        int length;
        int error;
        int result;
    } cases[] = {
        {4, 16 * 1024 * 1024 + 1, ENOSPC, -1},
        {4, -1, ENOSPC, -1},
        {4, -16, ENOSPC, -1},
        {3, -5, ENOSPC, -1},
        {3, 16 * 1024 * 1024 + 1, ENOSPC, -1},
        {22, -1, ENOSPC, -1},
        {21, -1, ENOSPC, -1},
        {4, 16 * 1024 * 1024, 0, 16 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.operation) + " " + std::to_string(c.length));
        const Answer answer = Transfer(c.operation, descriptor, kBuffer, c.length);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(answer.result, c.result);
    }
    struct stat status {};
    ASSERT_EQ(::stat(Host("limit.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 16 * 1024 * 1024);
    // getcwd into a negative size, one equal to the text and one more.
    Request cwd;
    cwd.operation = 6;
    cwd.address = kBuffer;
    for (const int length : {-1, 1, 2}) {
        cwd.length = length;
        const Answer answer = Call(cwd);
        EXPECT_EQ(answer.error, length == 2 ? 0 : ERANGE) << length;
        EXPECT_EQ(answer.result, length == 2 ? static_cast<int>(kBuffer) : 0) << length;
    }
    // A path length above 8192.
    WriteText(kPath, "p");
    Request open;
    open.operation = 1;
    open.address = kPath;
    open.length = 0x20;
    for (const int n : {8193, -1}) {
        open.n = n;
        const Answer answer = Call(open);
        EXPECT_EQ(answer.error, ENAMETOOLONG) << n;
    }
    EXPECT_EQ(::access(Host("p").c_str(), F_OK), -1);
}

TEST_F(FileServerRequestTest, BuffersPastTheEndOfTheAddressSpaceMoveNothing) {
    const int descriptor = Open("end.bin", 0x20 | 0x2);
    ASSERT_EQ(::write(descriptor, "0123456789", 10), 10);
    ASSERT_EQ(::lseek(descriptor, 2, SEEK_SET), 2);
    for (const int operation : {3, 4, 21, 22}) {
        SCOPED_TRACE(operation);
        const Answer answer = Transfer(operation, descriptor, 0xFFFFFF00, 0x200);
        EXPECT_EQ(answer.error, EFAULT);
        EXPECT_EQ(answer.result, -1);
        EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 2);
        EXPECT_EQ(Contents(Host("end.bin")), "0123456789");
    }
    // Low memory is untouched by a write that would have wrapped.
    EXPECT_EQ(Transfer(4, descriptor, 0xFFFFFFF0, 0x20).error, EFAULT);
    EXPECT_EQ(Contents(Host("end.bin")), "0123456789");
}

TEST_F(FileServerRequestTest, ModesGiveAtMostOwnerAllAndOthersReadAndRun) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    Answer answer = PathCall(8, "dir", 07777);
    EXPECT_EQ(answer.error, 0);
    struct stat status {};
    ASSERT_EQ(::stat(Host("dir").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0755u & ~mask);
    answer = PathCall(13, "dir", 07777);
    EXPECT_EQ(answer.error, 0);
    ASSERT_EQ(::stat(Host("dir").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    answer = PathCall(13, "dir", 0500);
    ASSERT_EQ(::stat(Host("dir").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0500u);
    ::chmod(Host("dir").c_str(), 0700);
    // rmdir of a file, unlink of a directory.
    ::close(Open("file", 0x20));
    EXPECT_EQ(PathCall(9, "file").error, ENOTDIR);
    EXPECT_EQ(PathCall(19, "dir").error, EISDIR);
    EXPECT_EQ(PathCall(9, "dir").error, 0);
    EXPECT_EQ(::access(Host("dir").c_str(), F_OK), -1);
    // link, then stat through the new name; a newline in a path names a space.
    WriteText(kPath2, "file");
    WriteText(kPath, "other\nname");
    Request link;
    link.operation = 27;
    link.address = kPath;
    link.address2 = kPath2;
    EXPECT_EQ(Call(link).error, 0);
    ASSERT_EQ(::stat(Host("other name").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 2u);
    answer = PathCall(16, "other name");
    EXPECT_EQ(answer.error, 0);
    const std::vector<std::uint8_t> block = Read(kBuffer, 60);
    EXPECT_EQ(block[8] | block[9] << 8, 2);
    EXPECT_EQ(static_cast<unsigned>(block[4] | block[5] << 8 | block[6] << 16 | block[7] << 24),
              static_cast<unsigned>(status.st_mode));
    EXPECT_EQ(PathCall(19, "other name").error, 0);
    EXPECT_EQ(PathCall(16, "missing").error, ENOENT);
}

TEST_F(FileServerRequestTest, EscapesFromTheRootAreRefusedAndTouchNothing) {
    const std::vector<std::string> outside = xq_test::DirectoryNames(scratch.path());
    const char* const escapes[] = {"../x", "a/../../x", "../root2/x", "C:x",   "C:\\x",
                                   "c:/x", "aux:x",     "dev:/x",     "/../x", "a/b/../../../x"};
    ::mkdir(Host("a").c_str(), 0700);
    for (const char* path : escapes) {
        SCOPED_TRACE(path);
        for (const int operation : {1, 8, 10, 16}) {
            const Answer answer = PathCall(operation, path, 0x20, 0x600);
            EXPECT_EQ(answer.error, ENOENT) << operation;
            EXPECT_EQ(answer.result, -1) << operation;
        }
        EXPECT_EQ(xq_test::DirectoryNames(scratch.path()), outside);
        EXPECT_EQ(xq_test::DirectoryNames(root), (std::vector<std::string>{".", "..", "a"}));
    }
}

TEST_F(FileServerRequestTest, FindsListTheDirectoryAndHandOutTheLowestFreeHandle) {
    ::close(Open("a.c", 0x20));
    ::close(Open("B.txt", 0x20));
    ::mkdir(Host("sub").c_str(), 0700);
    const auto name = [&]() {
        const std::vector<std::uint8_t> block = Read(kBuffer, 268);
        return std::string(reinterpret_cast<const char*>(block.data() + 8));
    };
    Answer answer = PathCall(10, "*.*");
    EXPECT_EQ(answer.status, 1);
    const int handle = answer.result;
    ASSERT_GE(handle, 0);
    std::vector<std::string> names = {name()};
    Request next;
    next.operation = 11;
    next.argument = handle;
    next.address = kBuffer;
    for (;;) {
        answer = Call(next);
        if (answer.error != 0) {
            break;
        }
        names.push_back(name());
        if (names.back() == "sub") {
            const std::vector<std::uint8_t> block = Read(kBuffer, 8);
            EXPECT_EQ(block[4], 0x10);
        }
    }
    EXPECT_EQ(answer.error, ENOENT);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2),
              (std::vector<std::string>{".", ".."}));
    std::vector<std::string> rest(names.begin() + 2, names.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"B.txt", "a.c", "sub"}));

    // Letter case is ignored; a pattern that matches nothing fails with ENOENT.
    answer = PathCall(10, "b.TXT");
    EXPECT_EQ(name(), "B.txt");
    const int second = answer.result;
    EXPECT_EQ(PathCall(10, "*.none").error, ENOENT);
    answer = PathCall(10, "a*");
    const int third = answer.result;
    EXPECT_EQ(std::vector<int>({handle, second, third}), std::vector<int>({0, 1, 2}));
    Request close;
    close.operation = 12;
    close.argument = second;
    EXPECT_EQ(Call(close).result, 0);
    EXPECT_EQ(PathCall(10, "*").result, 1);
    EXPECT_EQ(Call(close).error, 0);
    EXPECT_EQ(Call(close).error, EBADF);
}

TEST_F(FileServerRequestTest, PositionedTransfersNeverSeekTheHostsStandardStreams) {
    // The host's standard output is a pipe here, which cannot seek.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(pipeEnds[1], 1);
    WriteText(kBuffer, "hello");
    const Answer answer = Transfer(22, 1, kBuffer, 5, 100);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(answer.result, 5);
    EXPECT_EQ(output.channels[2], "hello");
}

TEST_F(FileServerRequestTest, TheCurrentDirectoryAndStandardStreamsAreTheTargets) {
    char hostDirectory[4096] = {};
    ASSERT_NE(::getcwd(hostDirectory, sizeof hostDirectory), nullptr);
    ::mkdir(Host("sub").c_str(), 0700);
    ::close(Open("sub/inner", 0x20));
    ::close(Open("plain", 0x20));
    EXPECT_EQ(PathCall(7, "plain").error, ENOTDIR);
    EXPECT_EQ(PathCall(7, "missing").error, ENOENT);
    EXPECT_EQ(thread->target()->GetFileServerSettings().currentDirectory, "/");
    EXPECT_EQ(PathCall(7, "sub").error, 0);
    EXPECT_EQ(thread->target()->GetFileServerSettings().currentDirectory, "/sub");
    // The host process stays where it was; relative paths now start in the new directory.
    char after[4096] = {};
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, hostDirectory);
    EXPECT_EQ(PathCall(16, "inner").error, 0);
    Request cwd;
    cwd.operation = 6;
    cwd.address = kSmallBuffer;
    cwd.length = 5;
    EXPECT_EQ(Call(cwd).result, static_cast<int>(kSmallBuffer));
    EXPECT_EQ(Read(kSmallBuffer, 5), (std::vector<std::uint8_t>{'/', 's', 'u', 'b', 0}));
    cwd.length = 4;
    EXPECT_EQ(Call(cwd).error, ERANGE);
    // Escaping from the new directory is refused as from the root.
    EXPECT_EQ(PathCall(1, "../../x", 0x20, 0x600).error, ENOENT);

    // Writes to 1 and 2 go to the script's channels, nothing to the host's streams.
    output.channels.clear();
    WriteText(kSmallBuffer, "out err");
    EXPECT_EQ(Transfer(4, 1, kSmallBuffer, 3).result, 3);
    EXPECT_EQ(Transfer(4, 2, kSmallBuffer + 4, 3).result, 3);
    EXPECT_EQ(output.channels[2], "out");
    EXPECT_EQ(output.channels[4], "err");
    // fstat of standard input writes a block of zeros; isatty of 0 to 2 answers 1.
    const std::vector<std::uint8_t> filler(60, 0xEE);
    Write(kSmallBuffer, filler.data(), filler.size());
    Request fstat;
    fstat.operation = 17;
    fstat.address2 = kSmallBuffer;
    EXPECT_EQ(Call(fstat).error, 0);
    EXPECT_EQ(Read(kSmallBuffer, 60), std::vector<std::uint8_t>(60, 0));
    Request isatty;
    isatty.operation = 14;
    for (const int descriptor : {0, 1, 2}) {
        isatty.argument = descriptor;
        EXPECT_EQ(Call(isatty).result, 1) << descriptor;
    }
    // A read with a null buffer touches nothing; 15 and 18 are not implemented.
    EXPECT_EQ(Transfer(3, 0, 0, 4).error, EFAULT);
    Request none;
    for (const int operation : {15, 18}) {
        none.operation = operation;
        EXPECT_EQ(Call(none).error, EINVAL) << operation;
    }
    // Without the verbose setting the trace stays silent; errors are always reported.
    thread->target()->GetFileServerSettings().verbose = false;
    output.channels.clear();
    ::close(Open("quiet", 0x20));
    EXPECT_EQ(output.channels.count(16), 0u);
    EXPECT_EQ(PathCall(16, "nothing").error, ENOENT);
    EXPECT_EQ(output.channels[32], "FileServerError : Failed to stat " + root +
                                       "/sub/nothing : errno = 2 : " + std::strerror(ENOENT) +
                                       "\n");
}

TEST_F(FileServerRequestTest, UnknownOperationsStopTheThread) {
    Request request;
    request.operation = 40;
    Answer answer = Call(request);
    EXPECT_TRUE(answer.handled);
    EXPECT_TRUE(answer.stop);
    EXPECT_EQ(answer.error, EINVAL);
    EXPECT_EQ(output.channels[32],
              "FileServerError : Warning:: Debugger received unknown command packet.\n : errno "
              "= 22 : " +
                  std::string(std::strerror(EINVAL)) + "\n");
    // With no request waiting the handler declines.
    int status = 9;
    bool stop = true;
    EXPECT_FALSE(thread->target()->HandleFileServerRequest(id, status, stop));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(stop);
}

// A script's reader of standard input: the same text for every thread.
class text_input : public TargetNotifier::InputProvider {
public:
    explicit text_input(std::string text) : text_(std::move(text)) {}
    std::string ReadInput(const STPID&, std::uint32_t count) override {
        counts.push_back(count);
        return text_;
    }
    std::vector<std::uint32_t> counts;

private:
    std::string text_;
};

TEST_F(FileServerRequestTest, LogLinesFormatOneIntegerWithinTheTextLimit) {
    struct Case {
        const char* format;
        std::uint64_t value;
        const char* text;
        int error;
    };
    const Case cases[] = {
        {"abcdef %d\n", 42, "abcdef 42\n", 0},
        {"all %d", ~std::uint64_t(0), "all 18446744073709551615", 0},
        {"%08X|", 0xBEEF, "0000BEEF|", 0},
        {"%-6x|", 0xBEEF, "beef  |", 0},
        {"100%%", 5, "100%%", 0},
        {"ends in %", 5, "ends in %", 0},
        {"%s", 1, nullptr, EINVAL},
        {"%ld", 1, nullptr, EINVAL},
        {"%x %x", 1, nullptr, EINVAL},
        // Wider or more precise than the text may be: refused, never made whole.
        {"%4097d", 1, nullptr, EINVAL},
        {"%.5000d", 1, nullptr, EINVAL},
        {"%999999999d", 1, nullptr, EINVAL},
        {"%4096d", 7, nullptr, 0},
    };
    for (const Case& c : cases) {
        output.channels.clear();
        WriteText(kSmallBuffer, c.format);
        Request request;
        request.operation = 28;
        request.address = kSmallBuffer;
        request.value = c.value;
        const Answer answer = Call(request);
        EXPECT_TRUE(answer.handled) << c.format;
        EXPECT_EQ(answer.error, c.error) << c.format;
        if (c.error != 0) {
            EXPECT_EQ(answer.result, -1) << c.format;
            EXPECT_EQ(output.channels.count(2), 0u) << c.format;
            continue;
        }
        const std::string expected =
            c.text != nullptr ? std::string(c.text) : std::string(4095, ' ') + "7";
        EXPECT_EQ(output.channels[2], expected) << c.format;
        EXPECT_EQ(answer.result, static_cast<int>(expected.size())) << c.format;
    }
    EXPECT_EQ(file_server::FormatLogText("%x", 0xab), "ab");
    EXPECT_THROW(file_server::FormatLogText("%d %d", 1), FileServerError);
}

TEST_F(FileServerRequestTest, ArgumentsBootFailuresAndScriptsAnswerOnTheirChannels) {
    Request argc;
    argc.operation = 30;
    EXPECT_EQ(Call(argc).result, 1);
    Request argnlen;
    argnlen.operation = 31;
    argnlen.length = 1;
    EXPECT_EQ(Call(argnlen).error, EINVAL);
    output.channels.clear();
    Request boot;
    boot.operation = 34;
    boot.length = 7;
    Answer answer = Call(boot);
    EXPECT_TRUE(answer.stop);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(output.channels[32], "Boot failure, reason = 7");
    output.channels.clear();
    boot.length = 2;
    Call(boot);
    EXPECT_EQ(output.channels[32], "Boot failure. Incompatible core configuration detected.");
    output.channels.clear();
    Request script;
    script.operation = 24;
    script.address = kSmallBuffer;
    EXPECT_EQ(Call(script).error, 0);
    EXPECT_EQ(output.channels[32],
              "Error: Fileserver cannot run script, no script engine defined\n");
    // The exit closes the thread's files and says so, without an answer to the target.
    const int descriptor = Open("left_open", 0x20 | 0x2);
    output.channels.clear();
    Request exit;
    exit.operation = 26;
    exit.length = 3;
    answer = Call(exit);
    EXPECT_TRUE(answer.stop);
    EXPECT_EQ(answer.error, 0xDEAD);
    EXPECT_EQ(output.channels[8], "Thread has exited - return code = 3\n");
    EXPECT_EQ(output.channels[16], "Closing file handles " + std::to_string(descriptor) +
                                       " due to thread " +
                                       std::to_string(thread->description().index) + " exit\n");
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

TEST_F(FileServerRequestTest, StandardInputComesFromTheScriptZeroFilled) {
    text_input input("hello");
    facade.notifier().SetInputProvider(&input);
    const std::vector<std::uint8_t> filler(10, 0xEE);
    Write(kSmallBuffer, filler.data(), filler.size());
    const Answer answer = Transfer(3, 0, kSmallBuffer, 10);
    facade.notifier().SetInputProvider(nullptr);
    EXPECT_EQ(answer.result, 5);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(input.counts, std::vector<std::uint32_t>{10});
    EXPECT_EQ(Read(kSmallBuffer, 10),
              (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0}));
    // Nobody gives input: the thread stops.
    EXPECT_TRUE(Transfer(3, 0, kSmallBuffer, 10).stop);
    // A thread that waits on nothing takes no answer and nothing is written.
    Write(kSmallBuffer, filler.data(), filler.size());
    EXPECT_FALSE(thread->target()->SetFileServerStdinput(id, "typed", true));
    thread->target()->HandleFileServerAssert(id, 1);
    EXPECT_EQ(Read(kSmallBuffer, 10), filler);
}

TEST_F(FileServerRequestTest, TheMemoryRangeIsTheLargestRegionInsideTheBounds) {
    MemoryMapPtr map = thread->GetMemoryMap(0);
    ASSERT_TRUE(map);
    const std::uint32_t kind = thread->addressKind();
    const std::uint64_t high = kind == TargetAddress::kind_64 ? 0xFFFFFFFF00000000u : 0;
    const auto at = [&](std::uint64_t value) { return TargetAddress(high | value, kind); };
    const auto range = [&](std::vector<std::pair<std::uint64_t, std::uint64_t>> regions) {
        map->Clear();
        for (const auto& region : regions) {
            map->AddValidRange(MemoryAccessRequest(3, at(region.first), at(region.second), 4, 0));
        }
        FileServerRequest request;
        request.operation = 29;
        file_server::FileServerOutcome outcome;
        EXPECT_TRUE(
            file_server::RunEnvironmentOperation(*thread->target(), *thread, request, outcome));
        EXPECT_TRUE(outcome.complete);
        return std::make_pair(request.address.value, request.address2.value);
    };
    // The bounds as the thread holds its addresses (sign-extended on a 64-bit thread).
    const auto bounds = [&](std::uint64_t low, std::uint64_t end) {
        return std::make_pair(at(low).value, at(end).value);
    };
    // 16 KiB and, above it, 64 KiB: the larger, its end one past its last byte.
    EXPECT_EQ(range({{0x80010000, 0x80013FFF}, {0x80100000, 0x8010FFFF}}),
              bounds(0x80100000, 0x80110000));
    // Two of one size: the first.
    EXPECT_EQ(range({{0x80010000, 0x80013FFF}, {0x80100000, 0x80103FFF}}),
              bounds(0x80010000, 0x80014000));
    // Clipped to the bounds.
    EXPECT_EQ(range({{0x00000000, 0x8000FFFF}, {0x9FFE0000, 0xBFFFFFFF}}),
              bounds(0x9FFE0000, 0xA0000000));
    // None inside: both at the low bound.
    EXPECT_EQ(range({{0x00001000, 0x00001FFF}}), bounds(0x80000000, 0x80000000));
}

// An assert handler that answers as told and keeps what it heard.
class answering_asserts : public AssertNotify {
public:
    NOTIFICATION_STATUS Notify(const STPID&, const TargetAddress& address,
                               const std::string& message, const std::string& file,
                               std::int32_t line) override {
        heard.push_back(address.ToString() + " '" + message + "' '" + file + "' " +
                        std::to_string(line));
        return answer;
    }
    NOTIFICATION_STATUS answer = 1;
    std::vector<std::string> heard;
};

TEST_F(FileServerRequestTest, AssertsAtAnAddressAreAskedUnlessPassedOver) {
    answering_asserts handler;
    facade.notifier().AddAssertHandler(&handler);
    Request assertion;
    assertion.operation = 23;
    assertion.address = 0x80001234;
    const std::string at = TargetAddress(0x80001234, 1).ToString();
    // Answer 2 passes over this address from now on.
    handler.answer = 2;
    Answer answer = Call(assertion);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(output.channels[16], "_ASSERT() encountered at address " + at + ".\n");
    output.channels.clear();
    Call(assertion);
    EXPECT_EQ(handler.heard, std::vector<std::string>{at + " '' '' -1"});
    EXPECT_EQ(output.channels[16], "_ASSERT() suppressed at address " + at + ".\n\n");
    EXPECT_TRUE(FileServer::HasSuppressedAsserts(*thread));
    // Cleared: asked again.
    FileServer::ClearSuppressedAsserts(*thread);
    handler.answer = 1;
    Call(assertion);
    EXPECT_EQ(handler.heard.size(), 2u);
    // With assert handling off nobody is asked.
    thread->target()->GetFileServerSettings().asserts = false;
    output.channels.clear();
    EXPECT_FALSE(Call(assertion).stop);
    thread->target()->GetFileServerSettings().asserts = true;
    facade.notifier().RemoveAssertHandler(&handler);
    EXPECT_EQ(handler.heard.size(), 2u);
    EXPECT_EQ(output.channels[16], "_ASSERT() suppressed at address " + at + ".\n\n");
}

// The MIPS thread's own server answers in v0 and v1; a thread whose registers cannot be
// written (the demonstration comms write none) takes no answer, whatever the request.
TEST_F(FileServerRequestTest, TheMipsServerReportsAnAnswerItCouldNotWrite) {
    auto* mips = dynamic_cast<CThreadMIPS*>(thread);
    ASSERT_NE(mips, nullptr);
    EXPECT_THROW(mips->WriteRegisterByNumber(2, integer_variant(std::uint32_t(1))), std::exception);
    MipsFileServer server(*mips, files.get());
    FileServerRequest request;
    request.operation = 1;
    request.result = 5;
    EXPECT_FALSE(server.CompleteRequest(request));
    request.error = 110;
    EXPECT_FALSE(server.CompleteRequest(request));
    request.operation = 29;
    EXPECT_FALSE(server.CompleteRequest(request));
    // Exception reports that name no context, or a type of none, read nothing.
    request.operation = 33;
    request.address = TargetAddress(0, 1);
    EXPECT_EQ(server.ReportException(request),
              "A UHI exception has been reported but the saved context is NULL");
    request.address = TargetAddress(0x81000000, 1);
    request.length = 4;
    EXPECT_EQ(server.ReportException(request),
              "A UHI exception has been reported but the abi is of a unknown type 4");
    // A 64-bit context (n64) read from the demonstration memory: ten lines of registers and
    // state.
    request.length = 2;
    const std::string report = server.ReportException(request);
    EXPECT_EQ(report.rfind("UHI reported '", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 11) << report;
    EXPECT_EQ(server.SetCommandLine("a 'b c' d"), "");
    EXPECT_EQ(server.GetArguments(), (std::vector<std::string>{"a", "b c", "d"}));
}

TEST(MipsFileServerTables, FlagsErrorsStatsAndCommandLines) {
    EXPECT_EQ(MipsFileServer::TranslateOpenFlags(0x0601), 0x261);
    EXPECT_EQ(MipsFileServer::TranslateOpenFlags(0x0808 | 0x2), 0x612);
    EXPECT_EQ(MipsFileServer::TranslateOpenFlags(0xF000), 0x200);
    const std::pair<int, std::uint32_t> errors[] = {
        {2, 2},   {35, 45},  {36, 91},   {37, 46},   {38, 88},   {39, 90},   {40, 92},
        {74, 77}, {75, 139}, {100, 115}, {101, 114}, {107, 128}, {110, 116}, {111, 111}};
    for (const auto& entry : errors) {
        EXPECT_EQ(MipsFileServer::TargetErrno(entry.first), entry.second) << entry.first;
    }
    struct stat status {};
    status.st_dev = 0x0102;
    status.st_ino = 0x0304;
    status.st_mode = 0x000081A4;
    status.st_nlink = 1;
    status.st_size = 0x0102030405LL;
    status.st_mtime = 0x11223344;
    const std::vector<std::uint8_t> little = MipsFileServer::UhiStatBlock(status, false);
    const std::vector<std::uint8_t> big = MipsFileServer::UhiStatBlock(status, true);
    ASSERT_EQ(little.size(), 104u);
    EXPECT_EQ(std::vector<std::uint8_t>(little.begin(), little.begin() + 8),
              (std::vector<std::uint8_t>{0x02, 0x01, 0x04, 0x03, 0xA4, 0x81, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(big.begin() + 16, big.begin() + 24),
              (std::vector<std::uint8_t>{0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05}));
    EXPECT_EQ(std::vector<std::uint8_t>(big.begin() + 40, big.begin() + 48),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(std::vector<std::uint8_t>(little.begin() + 72, little.end()),
              std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(MipsFileServer::SplitCommandLine("first 'two words'\tthird\n"),
              (std::vector<std::string>{"first", "two words", "third"}));
    EXPECT_EQ(MipsFileServer::SplitCommandLine(" \"a b\"c  "), (std::vector<std::string>{"a bc"}));
}

} // namespace
