// Starts a program and prints the peak resident memory the kernel recorded
// for it, in KiB. Kept static and small, and starting it with vfork, because
// that peak also counts the memory the child had before its exec: this
// program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("usage: peak_rss PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    const pid_t pid = vfork();
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
        std::perror("peak_rss");
        return 2;
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}
