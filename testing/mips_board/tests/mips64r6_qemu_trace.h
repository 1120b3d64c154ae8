#pragma once

// Test helpers for running static MIPS64 Linux programs under QEMU user mode and on the board's
// interpreter: child processes without a shell, QEMU's per-instruction register trace
// (`-singlestep -d cpu,nochain`) read record by record from a pipe, the loadable segments of a
// 64-bit ELF executable, and the core with such a program loaded (its system calls served).
//
// The programs report their results by writing to file descriptor 3 (n64 `write`), which the
// helpers send to a file, and end through n64 `exit`.

#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "mips64r6_cpu.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace xq_testing::mips64_trace {

// n64 system call numbers the programs use.
constexpr std::uint64_t syscall_write = 5001;
constexpr std::uint64_t syscall_exit = 5058;
constexpr std::uint64_t syscall_exit_group = 5205;
// The descriptor programs write their results to.
constexpr int result_descriptor = 3;

// The core runs programs right after reset: kernel mode with Status.ERL set, where the bottom
// 2 GiB of the address space is unmapped and virtual == physical. The programs are linked at
// 0x10000000 for QEMU and the core alike.
constexpr std::uint64_t ram_base = 0x10000000;
constexpr std::uint64_t ram_size = 16u << 20;
constexpr const char* link_address = "-Wl,-Ttext-segment=0x10000000,--build-id=none";
// Largest single write a program may make to its result descriptor.
constexpr std::uint64_t max_write = 1u << 20;

inline std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A finished child: its exit code, or the signal that ended it.
struct child_status {
    bool exited = false;
    int exit_code = -1;
    int signal = 0;
};

inline child_status decode_status(int status) {
    child_status result;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Where a child's stdout, stderr and descriptor 3 go: an inherited descriptor (-1: /dev/null).
struct child_files {
    int out = -1;
    int err = -1;
    int fd3 = -1;
};

inline pid_t spawn(const std::vector<std::string>& arguments, const child_files& files) {
    if (arguments.empty())
        throw std::runtime_error("spawn: no program");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int targets[] = {1, 2, 3};
    const int sources[] = {files.out, files.err, files.fd3};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 0)
            posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
        else
            posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", O_RDWR, 0);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    return pid;
}

inline child_status wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    return decode_status(status);
}

inline int open_for_writing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    return fd;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command to its end with its output in `log` (stdout and stderr together).
inline child_status run(const std::vector<std::string>& arguments, const std::string& log) {
    const int fd = open_for_writing(log);
    child_status status;
    try {
        status = wait_for(spawn(arguments, {fd, fd, -1}));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return status;
}

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
class temp_directory {
public:
    temp_directory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/mips64_trace.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_directory() {
        std::vector<std::string> command = {"/bin/rm", "-rf", path_};
        try {
            wait_for(spawn(command, {}));
        } catch (...) {
        }
    }
    temp_directory(const temp_directory&) = delete;
    temp_directory& operator=(const temp_directory&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The general registers and PC before one instruction.
struct cpu_state {
    std::uint64_t pc = 0;
    std::array<std::uint64_t, 32> gpr{};
    // Set when the instruction runs in the delay slot of a branch (QEMU logs it as a record of
    // its own; a debugger's single step runs it together with its branch).
    bool in_delay_slot = false;
};

// Guest core dumps stay off: a program that ends on a signal is an expected outcome here.
inline void disable_core_dumps() {
    rlimit limit{0, 0};
    ::setrlimit(RLIMIT_CORE, &limit);
}

// QEMU user mode running a program one instruction per translation block, with the CPU state
// logged before each (into a pipe read here, never to disk). The program's descriptor 3 goes to
// `results`, QEMU's own messages to `messages`.
class qemu_trace {
public:
    qemu_trace(const std::string& qemu, const std::string& program, const std::string& results,
               const std::string& messages) {
        disable_core_dumps();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const int results_fd = open_for_writing(results);
        const int messages_fd = open_for_writing(messages);
        try {
            pid_ = spawn({qemu, "-cpu", "I6400", "-singlestep", "-d", "cpu,nochain", "-D",
                          "/dev/stdout", program},
                         {fds[1], messages_fd, results_fd});
        } catch (...) {
            ::close(fds[0]);
            ::close(fds[1]);
            ::close(results_fd);
            ::close(messages_fd);
            throw;
        }
        ::close(fds[1]);
        ::close(results_fd);
        ::close(messages_fd);
        input_ = ::fdopen(fds[0], "r");
    }
    ~qemu_trace() {
        if (input_ != nullptr)
            ::fclose(input_);
        if (pid_ > 0)
            wait_for(pid_);
    }
    qemu_trace(const qemu_trace&) = delete;
    qemu_trace& operator=(const qemu_trace&) = delete;

    // The state before the next instruction; false at the end of the trace. A record cut short
    // (or a line that does not parse) throws.
    bool next(cpu_state& state) {
        bool in_record = false;
        unsigned rows = 0;
        while (std::fgets(line_, sizeof line_, input_) != nullptr) {
            if (std::strncmp(line_, "pc=0x", 5) == 0) {
                if (in_record)
                    throw std::runtime_error("trace record without its registers");
                state.pc = parse_hex(line_ + 5);
                state.in_delay_slot = (hidden_flags(line_) & branch_flags) != 0;
                in_record = true;
                rows = 0;
                continue;
            }
            if (!in_record || std::strncmp(line_, "GPR", 3) != 0)
                continue;
            const unsigned first = parse_row_number(line_);
            if (first != rows * 4)
                throw std::runtime_error(std::string("unexpected trace line: ") + line_);
            parse_row(line_, state, first);
            if (++rows == 8)
                return true;
        }
        if (in_record)
            throw std::runtime_error("trace ends inside a record");
        return false;
    }

    // Reads what is left and waits for QEMU.
    child_status finish() {
        while (std::fgets(line_, sizeof line_, input_) != nullptr) {
        }
        ::fclose(input_);
        input_ = nullptr;
        const child_status status = wait_for(pid_);
        pid_ = -1;
        return status;
    }

private:
    // The branch field of QEMU's hidden flags (bits 11 to 13), set inside a delay slot.
    static constexpr std::uint64_t branch_flags = 0x3800;

    static std::uint64_t parse_hex(const char* text) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(text, &end, 16);
        if (end == text || errno != 0)
            throw std::runtime_error(std::string("bad number in trace: ") + text);
        return value;
    }
    // "pc=0x... HI=0x... LO=0x... ds FLAGS ...": the flags after " ds ".
    static std::uint64_t hidden_flags(const char* line) {
        const char* at = std::strstr(line, " ds ");
        if (at == nullptr)
            throw std::runtime_error(std::string("no flags in trace line: ") + line);
        return parse_hex(at + 4);
    }
    static unsigned parse_row_number(const char* line) {
        if (std::strlen(line) < 6 || line[5] != ':')
            throw std::runtime_error(std::string("unexpected trace line: ") + line);
        return static_cast<unsigned>((line[3] - '0') * 10 + (line[4] - '0'));
    }
    // "GPRnn: r0 0000000000000000 at ...": four name/value pairs.
    static void parse_row(const char* line, cpu_state& state, unsigned first) {
        const char* cursor = line + 6;
        for (unsigned i = 0; i < 4; ++i) {
            while (*cursor == ' ')
                ++cursor;
            while (*cursor != ' ' && *cursor != 0)
                ++cursor; // the register's name
            while (*cursor == ' ')
                ++cursor;
            char* end = nullptr;
            const unsigned long long value = std::strtoull(cursor, &end, 16);
            if (end != cursor + 16)
                throw std::runtime_error(std::string("unexpected trace line: ") + line);
            state.gpr[first + i] = value;
            cursor = end;
        }
    }

    pid_t pid_ = -1;
    std::FILE* input_ = nullptr;
    char line_[512];
};

// QEMU user mode running a program at full speed; descriptor 3 to `results`.
inline child_status run_qemu(const std::string& qemu, const std::string& program,
                             const std::string& results) {
    disable_core_dumps();
    const int fd = open_for_writing(results);
    child_status status;
    try {
        status = wait_for(spawn({qemu, "-cpu", "I6400", program}, {-1, -1, fd}));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return status;
}

// The loadable segments and entry point of a 64-bit MIPS ELF executable. Every offset and size
// is checked against the file before use.
struct elf64_segment {
    std::uint64_t virtual_address = 0;
    std::vector<std::uint8_t> data; // the rest up to memory_size is zero
    std::uint64_t memory_size = 0;
};

struct elf64_image {
    bool big_endian = false;
    std::uint64_t entry = 0;
    std::vector<elf64_segment> segments;
};

inline elf64_image parse_elf64(const std::vector<std::uint8_t>& bytes, const std::string& origin) {
    auto fail = [&](const std::string& why) { throw std::runtime_error(origin + ": " + why); };
    constexpr std::size_t header_size = 64;
    constexpr std::size_t program_header_size = 56;
    if (bytes.size() < header_size || bytes[0] != 0x7f || bytes[1] != 'E' || bytes[2] != 'L' ||
        bytes[3] != 'F')
        fail("not an ELF file");
    if (bytes[4] != 2)
        fail("not a 64-bit ELF file");
    if (bytes[5] != 1 && bytes[5] != 2)
        fail("unknown byte order");
    elf64_image image;
    image.big_endian = bytes[5] == 2;
    auto read = [&](std::size_t offset, unsigned size) {
        if (offset > bytes.size() || bytes.size() - offset < size)
            fail("header outside the file");
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            const std::uint64_t byte = bytes[offset + i];
            value |= image.big_endian ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        return value;
    };
    constexpr std::uint64_t machine_mips = 8;
    if (read(18, 2) != machine_mips)
        fail("not a MIPS executable");
    image.entry = read(24, 8);
    const std::uint64_t table = read(32, 8);
    const std::uint64_t entry_size = read(54, 2);
    const std::uint64_t count = read(56, 2);
    if (count != 0 && entry_size < program_header_size)
        fail("program headers too small");
    for (std::uint64_t i = 0; i < count; ++i) {
        if (table > bytes.size() || i > (bytes.size() - table) / entry_size)
            fail("program header outside the file");
        const std::size_t at = static_cast<std::size_t>(table + i * entry_size);
        constexpr std::uint64_t pt_load = 1;
        if (read(at, 4) != pt_load)
            continue;
        const std::uint64_t offset = read(at + 8, 8);
        const std::uint64_t file_size = read(at + 32, 8);
        elf64_segment segment;
        segment.virtual_address = read(at + 16, 8);
        segment.memory_size = read(at + 40, 8);
        if (file_size > segment.memory_size)
            fail("segment larger in the file than in memory");
        if (file_size != 0) { // an all-zero segment's offset may point past the file's end
            if (offset > bytes.size() || file_size > bytes.size() - offset)
                fail("segment outside the file");
            segment.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(offset + file_size));
        }
        image.segments.push_back(std::move(segment));
    }
    if (image.segments.empty())
        fail("no loadable segment");
    return image;
}

inline elf64_image read_elf64(const std::string& path) {
    const std::string text = read_file(path);
    if (text.empty())
        throw std::runtime_error(path + ": cannot read");
    return parse_elf64(std::vector<std::uint8_t>(text.begin(), text.end()), path);
}

// What became of a program after an instruction (or a run) on the core.
enum class outcome { running, exited, faulted };

// The board's core with a program loaded; n64 write (to descriptor 3) and exit are served here,
// as QEMU's user mode serves them.
class user_program {
public:
    user_program(bool big, const elf64_image& image)
        : memory_(std::make_shared<mips64::physical_memory>(big)),
          core_(mips64::i6400_profile(big), memory_) {
        memory_->map_ram(ram_base, ram_size);
        core_.reset();
        for (const elf64_segment& segment : image.segments) {
            const std::uint64_t start = segment.virtual_address;
            if (start < ram_base || segment.memory_size > ram_size ||
                start - ram_base > ram_size - segment.memory_size)
                throw std::runtime_error("segment at " + hex(start) + " outside the RAM");
            std::vector<std::uint8_t> bytes(segment.data);
            bytes.resize(segment.memory_size, 0);
            memory_->write(start, bytes.data(), bytes.size());
        }
        core_.stop_on_syscall = true;
        core_.stop_on_exception = true;
        core_.set_pc(image.entry);
    }

    void set_registers(const cpu_state& state) {
        for (unsigned i = 1; i < 32; ++i)
            core_.set_gpr(i, state.gpr[i]);
    }

    cpu_state state() const {
        cpu_state state;
        state.pc = core_.pc();
        for (unsigned i = 0; i < 32; ++i)
            state.gpr[i] = core_.gpr(i);
        return state;
    }

    // One instruction.
    outcome step() { return handle(core_.step()); }

    // To the program's end.
    outcome run() {
        for (;;) {
            const outcome result = handle(core_.run());
            if (result != outcome::running)
                return result;
        }
    }

    std::uint32_t word_at(std::uint64_t address) const {
        std::uint64_t value = 0;
        if (!memory_->load(address, 4, value))
            return 0;
        return static_cast<std::uint32_t>(value);
    }

    const std::string& results() const { return results_; }
    int exit_code() const { return exit_code_; }
    int exception_code() const { return exception_code_; }
    std::uint64_t instructions() const { return core_.instructions_retired(); }

private:
    outcome handle(const mips64::run_result& result) {
        switch (result.reason) {
        case mips64::stop::syscall:
            return system_call(result.pc);
        case mips64::stop::exception:
            exception_code_ = result.exception_code;
            return outcome::faulted;
        case mips64::stop::budget:
            return outcome::running;
        default:
            throw std::runtime_error("the core stopped at " + hex(result.pc) + " for reason " +
                                     std::to_string(static_cast<int>(result.reason)));
        }
    }

    outcome system_call(std::uint64_t pc) {
        constexpr unsigned v0 = 2, a0 = 4, a1 = 5, a2 = 6, a3 = 7;
        const std::uint64_t number = core_.gpr(v0);
        if (number == syscall_exit || number == syscall_exit_group) {
            exit_code_ = static_cast<int>(core_.gpr(a0) & 0xff);
            return outcome::exited;
        }
        if (number != syscall_write || core_.gpr(a0) != result_descriptor)
            throw std::runtime_error("unexpected system call " + std::to_string(number) + " at " +
                                     hex(pc));
        const std::uint64_t size = core_.gpr(a2);
        if (size > max_write)
            throw std::runtime_error("write of " + std::to_string(size) + " bytes at " + hex(pc));
        std::string bytes(size, '\0');
        if (!memory_->read(core_.gpr(a1), bytes.data(), size))
            throw std::runtime_error("write from outside the RAM at " + hex(pc));
        results_ += bytes;
        // As the kernel returns: the count in v0, a3 clear for success.
        core_.set_gpr(v0, size);
        core_.set_gpr(a3, 0);
        core_.set_pc(pc + 4);
        return outcome::running;
    }

    std::shared_ptr<mips64::physical_memory> memory_;
    mips64::cpu core_;
    std::string results_;
    int exit_code_ = -1;
    int exception_code_ = -1;
};

} // namespace xq_testing::mips64_trace
