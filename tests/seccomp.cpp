/*
 * Installs a seccomp filter that makes setregid fail with EPERM and lets other calls through. The
 * architecture is fixed at compile time; 0 means there is no filter for it, which
 * seccomp_supported reports.
 */
#include "seccomp.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace {

#if defined(__x86_64__)
constexpr unsigned audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned audit_arch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned audit_arch = AUDIT_ARCH_I386;
#else
constexpr unsigned audit_arch = 0;
#endif

} // namespace

bool seccomp_supported()
{
    return audit_arch != 0;
}

bool block_setregid()
{
    // Jump offsets count skipped instructions: from 1, a foreign architecture skips 3 to the allow
    // at 5; from 3, another call skips 1 to the same place.
    std::array<sock_filter, 6> program{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, audit_arch, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_setregid, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
    // An unprivileged process must set no_new_privs before the kernel accepts its filter.
    if (geteuid() != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0) {
        return false;
    }
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}
