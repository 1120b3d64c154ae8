/*
 * Makes chosen system calls fail with EPERM by installing small seccomp filter programs. Each
 * program loads fields of the call's seccomp_data, compares them and ends in one of two returns,
 * allow or EPERM. The two numbers closing a jump count the instructions to skip when the
 * comparison holds and when it does not, so adding or removing an instruction means recounting the
 * jumps that cross it. An installed filter cannot be removed and is inherited by children.
 */
#include "refuse_calls.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>

namespace xq_test {

namespace {

// PR_SET_NO_NEW_PRIVS comes first because the kernel otherwise refuses a filter from a process
// without CAP_SYS_ADMIN.
void install(sock_fprog& filter) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        throw std::runtime_error("seccomp filter refused");
    }
}

constexpr unsigned nr = offsetof(seccomp_data, nr);
constexpr unsigned arch = offsetof(seccomp_data, arch);
// The low halves of the second and third arguments (little-endian).
constexpr unsigned second = offsetof(seccomp_data, args) + sizeof(__u64);
constexpr unsigned third = offsetof(seccomp_data, args) + 2 * sizeof(__u64);

} // namespace

// Call numbers differ between architectures, so the number is compared once the architecture is
// known to be x86-64. A call other than setsockopt skips four instructions and lands on the second
// allow; a matching option skips one and lands on EPERM.
void refuse_socket_option(int level, int option) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arch),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setsockopt, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, second),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(level), 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, third),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(option), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    install(filter);
}

// A call other than fcntl skips two instructions to the ioctl test, where the call number is still
// loaded. F_SETFL is refused whatever flags it carries.
void refuse_blocking_mode_switch() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arch),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, second),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETFL, 4, 3),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, second),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FIONBIO, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    install(filter);
}

} // namespace xq_test
