// Runs a program under single-stepping and counts the cpuid instructions it
// executes before its first exec or exit: on a virtual machine each one
// leaves to the hypervisor, which is where most of a C library's start-up
// time goes there. x86-64 only.
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("usage: cpuid_count PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0); // stopped at its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    long steps = 0;
    long cpuids = 0;
    for (;;) {
        user_regs_struct regs{};
        ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        errno = 0;
        const long word = ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void *>(regs.rip), nullptr);
        if (errno == 0 && (word & 0xffff) == 0xa20f) {
            ++cpuids;
        }
        ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr);
        ++steps;
        if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            break;
        }
    }
    std::printf("%ld instructions, %ld of them cpuid\n", steps, cpuids);
    kill(pid, SIGKILL);
    return 0;
}
