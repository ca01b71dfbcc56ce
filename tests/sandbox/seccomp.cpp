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
#include <span>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned audit_arch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned audit_arch = AUDIT_ARCH_I386;
#elif defined(__arm__) && defined(__ARMEL__)
constexpr unsigned audit_arch = AUDIT_ARCH_ARM;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
constexpr unsigned audit_arch = AUDIT_ARCH_PPC64LE;
#elif defined(__s390x__)
constexpr unsigned audit_arch = AUDIT_ARCH_S390X;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned audit_arch = AUDIT_ARCH_RISCV64;
#elif defined(__mips64) && defined(__MIPSEL__)
constexpr unsigned audit_arch = AUDIT_ARCH_MIPSEL64;
#else
constexpr unsigned audit_arch = 0;
#endif

// Every number by which the C library may make the call: 32-bit x86 and ARM
// have a 16-bit setregid beside the setregid32 that the C library uses.
constexpr std::array group_change_calls{
    static_cast<unsigned>(SYS_setregid),
#ifdef SYS_setregid32
    static_cast<unsigned>(SYS_setregid32),
#endif
};

} // namespace

bool seccomp_supported()
{
    return audit_arch != 0;
}

namespace {

bool install_filter(std::vector<sock_filter> &program)
{
    sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
    if (geteuid() != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0) {
        return false;
    }
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

// Makes every later call by one of these numbers fail with EPERM.
bool block_calls(std::span<const unsigned> calls)
{
    const auto count = static_cast<unsigned char>(calls.size());
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, audit_arch, 0, static_cast<unsigned char>(count + 1)));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (unsigned char i = 0; i < count; ++i) {
        // A match jumps to the refusal, past the calls still to compare.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], static_cast<unsigned char>(count - i), 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    return install_filter(program);
}

} // namespace

bool block_setregid()
{
    return block_calls(group_change_calls);
}

bool block_resource_limits()
{
    static constexpr std::array calls{
        static_cast<unsigned>(SYS_prlimit64),
#ifdef SYS_getrlimit
        static_cast<unsigned>(SYS_getrlimit),
#endif
#ifdef SYS_ugetrlimit
        static_cast<unsigned>(SYS_ugetrlimit),
#endif
#ifdef SYS_setrlimit
        static_cast<unsigned>(SYS_setrlimit),
#endif
    };
    return block_calls(calls);
}

// The C library reads and sets limits through prlimit64: a call that carries
// a new limit fails, one that only reads passes.
bool block_setting_resource_limits()
{
#ifdef SYS_setrlimit
    constexpr unsigned setrlimit_call = SYS_setrlimit;
#else
    constexpr unsigned setrlimit_call = SYS_prlimit64;
#endif
    // Both halves of the third argument, so that the byte order does not matter.
    constexpr unsigned new_limit = offsetof(seccomp_data, args[2]);
    std::vector<sock_filter> program{
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, audit_arch, 0, 7),
        /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prlimit64, 0, 4),
        /* 4 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, new_limit),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 4),
        /* 6 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, new_limit + 4),
        /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 2),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, setrlimit_call, 1, 0),
        /* 9 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 10 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    return install_filter(program);
}

bool block_signal_dispositions()
{
    static constexpr std::array calls{
        static_cast<unsigned>(SYS_rt_sigaction),
#ifdef SYS_sigaction
        static_cast<unsigned>(SYS_sigaction),
#endif
#ifdef SYS_signal
        static_cast<unsigned>(SYS_signal),
#endif
    };
    return block_calls(calls);
}
