// The floor for comparison: no C library at all, only execve of the script
// and, should that return, exit 1. It keeps none of the C library's
// set-group-ID protections and is never installed; x86-64 only.
#include <sys/syscall.h>

namespace {

long call3(long number, long a, long b, long c)
{
    long result = 0;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

} // namespace

extern "C" [[noreturn]] void floor_main(long *stack)
{
    char **argv = reinterpret_cast<char **>(stack + 1);
    char **envp = argv + stack[0] + 1;
    call3(SYS_execve, reinterpret_cast<long>(BENCH_SCRIPT_PATH), reinterpret_cast<long>(argv),
          reinterpret_cast<long>(envp));
    call3(SYS_exit_group, 1, 0, 0);
    __builtin_unreachable();
}

asm(".globl _start\n"
    "_start:\n"
    "    mov %rsp, %rdi\n"
    "    and $-16, %rsp\n"
    "    call floor_main\n");
