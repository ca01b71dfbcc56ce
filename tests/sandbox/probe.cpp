// Stands in for the script: reports what it was started with, as
// NUL-separated key/value records on descriptor 3 when the caller opened it,
// else on standard output.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

std::string report;

void put(const char *key, const std::string &value)
{
    report += key;
    report += '\0';
    report += value;
    report += '\0';
}

std::string descriptor(int fd)
{
    std::array<char, 64> link{};
    std::array<char, 256> target{};
    std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link.data(), target.data(), target.size());
    if (n < 0) {
        return "closed";
    }
    const int flags = fcntl(fd, F_GETFL);
    const char *access = (flags & O_ACCMODE) == O_RDONLY ? "r" : (flags & O_ACCMODE) == O_WRONLY ? "w" : "rw";
    return std::string(target.data(), static_cast<size_t>(n)) + " " + access;
}

std::string limit(rlim_t value)
{
    return value == RLIM_INFINITY ? "unlimited" : std::to_string(value);
}

std::string signal_list(bool (*selected)(int signal))
{
    std::string list;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (selected(signal)) {
            if (!list.empty()) {
                list += ',';
            }
            list += std::to_string(signal);
        }
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        put("arg", argv[i]);
    }
    for (char **e = environ; *e != nullptr; ++e) {
        put("env", *e);
    }
    gid_t rgid = 0, egid = 0, sgid = 0;
    uid_t ruid = 0, euid = 0, suid = 0;
    getresgid(&rgid, &egid, &sgid);
    getresuid(&ruid, &euid, &suid);
    put("gids", std::to_string(rgid) + " " + std::to_string(egid) + " " + std::to_string(sgid));
    put("uids", std::to_string(ruid) + " " + std::to_string(euid) + " " + std::to_string(suid));
    put("umask", std::to_string(umask(0)));
    put("secure", std::to_string(getauxval(AT_SECURE)));
    const int out = fcntl(3, F_GETFD) >= 0 ? 3 : 1;
    for (int fd = 0; fd < 3; ++fd) {
        put("fd", descriptor(fd));
    }
    put("opened", std::to_string(open("/dev/null", O_RDONLY)));
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    std::string limits = limit(core.rlim_cur);
    limits += ' ';
    limits += limit(core.rlim_max);
    put("core", limits);
    put("ignored", signal_list([](int signal) {
        struct sigaction action {};
        return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
    }));
    put("blocked", signal_list([](int signal) {
        sigset_t mask;
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        return sigismember(&mask, signal) == 1;
    }));
    for (size_t done = 0; done < report.size();) {
        const ssize_t n = write(out, report.data() + done, report.size() - done);
        if (n <= 0) {
            return 2;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}
