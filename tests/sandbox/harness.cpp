#include "harness.h"
#include "seccomp.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

[[noreturn]] void child_fail(const char *what)
{
    const int e = errno;
    dprintf(2, "harness: %s: %s\n", what, std::strerror(e));
    _exit(127);
}

std::vector<char *> c_vector(std::vector<std::string> &strings)
{
    std::vector<char *> v;
    for (std::string &s : strings) {
        v.push_back(s.data());
    }
    v.push_back(nullptr);
    return v;
}

[[noreturn]] void start_child(run_options options, const std::array<int, 3> &pipes_w)
{
    // Built before any limit applies.
    std::vector<char *> argv = c_vector(options.argv);
    std::vector<char *> envp = c_vector(options.env);
    char *no_args[] = {nullptr};
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(pipes_w[0], 1) < 0 || dup2(pipes_w[1], 2) < 0 ||
        dup2(pipes_w[2], 3) < 0) {
        child_fail("dup2");
    }
    if (close_range(4, ~0U, 0) < 0) {
        child_fail("close_range");
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) < 0) {
        child_fail("chdir");
    }
    for (const int signal : options.ignored_signals) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (sigaction(signal, &ignore, nullptr) < 0) {
            child_fail("sigaction");
        }
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blocked_signals) {
        sigaddset(&blocked, signal);
    }
    if (sigprocmask(SIG_SETMASK, &blocked, nullptr) < 0) {
        child_fail("sigprocmask");
    }
    if (options.umask) {
        umask(*options.umask);
    }
    if ((options.block_setregid && !block_setregid()) || (options.block_limits && !block_resource_limits()) ||
        (options.block_limit_setting && !block_setting_resource_limits()) ||
        (options.block_signals && !block_signal_dispositions())) {
        child_fail("seccomp");
    }
    if (options.gid) {
        if (setgroups(0, nullptr) < 0 || setresgid(*options.gid, *options.gid, *options.gid) < 0) {
            child_fail("setresgid");
        }
    }
    const uid_t effective = options.euid.value_or(options.uid.value_or(0));
    if (options.uid && setresuid(*options.uid, effective, effective) < 0) {
        child_fail("setresuid");
    }
    if (options.close_standard_fds) {
        close(0);
        close(1);
        close(2);
    }
    // Last, so that a small data limit binds the launcher, not the harness.
    for (const auto &[resource, limit] : options.limits) {
        if (setrlimit(resource, &limit) < 0) {
            child_fail("setrlimit");
        }
    }
    execve(options.program.c_str(), options.argv_null ? no_args : argv.data(), envp.data());
    child_fail("execve");
}

} // namespace

bool run_result::exited_with(int code) const
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

run_result run(const run_options &options)
{
    std::array<std::array<int, 2>, 3> pipes{};
    for (auto &p : pipes) {
        if (pipe2(p.data(), O_CLOEXEC) < 0) {
            std::perror("pipe2");
            std::abort();
        }
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (pid == 0) {
        start_child(options, {pipes[0][1], pipes[1][1], pipes[2][1]});
    }
    run_result result;
    const std::array<std::string *, 3> sinks{&result.out, &result.err, &result.report};
    std::array<pollfd, 3> polls{};
    for (size_t i = 0; i < 3; ++i) {
        close(pipes[i][1]);
        polls[i] = {pipes[i][0], POLLIN, 0};
    }
    for (size_t open_pipes = 3; open_pipes > 0;) {
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("poll");
            std::abort();
        }
        for (size_t i = 0; i < 3; ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) {
                continue;
            }
            std::array<char, 65536> buffer{};
            const ssize_t n = read(polls[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<size_t>(n));
            } else {
                close(polls[i].fd);
                polls[i].fd = -1;
                --open_pipes;
            }
        }
    }
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

std::optional<probe_report> parse_report(const std::string &raw)
{
    probe_report r;
    size_t at = 0;
    while (at < raw.size()) {
        const size_t key_end = raw.find('\0', at);
        if (key_end == std::string::npos) {
            return std::nullopt;
        }
        const size_t value_end = raw.find('\0', key_end + 1);
        if (value_end == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = raw.substr(at, key_end - at);
        std::string value = raw.substr(key_end + 1, value_end - key_end - 1);
        at = value_end + 1;
        if (key == "arg") {
            r.argv.push_back(value);
        } else if (key == "env") {
            r.env.push_back(value);
        } else if (key == "gids") {
            r.gids = value;
        } else if (key == "uids") {
            r.uids = value;
        } else if (key == "umask") {
            r.umask = value;
        } else if (key == "secure") {
            r.secure = value;
        } else if (key == "fd") {
            r.fds.push_back(value);
        } else if (key == "opened") {
            r.opened = value;
        } else if (key == "core") {
            r.core = value;
        } else if (key == "ignored") {
            r.ignored = value;
        } else if (key == "blocked") {
            r.blocked = value;
        } else {
            return std::nullopt;
        }
    }
    if (r.gids.empty() || r.opened.empty()) {
        return std::nullopt;
    }
    return r;
}

bool is_root()
{
    return geteuid() == 0;
}

rlim_t raise_core_limit()
{
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &limit) < 0 && getrlimit(RLIMIT_CORE, &limit) < 0) {
        std::perror("getrlimit");
        std::abort();
    }
    return limit.rlim_max;
}

std::string other_user_obstacle()
{
    if (!is_root()) {
        return "needs root, to run the launcher as another user";
    }
#ifdef DORVANE_COVERAGE
    return "coverage build: a launcher run as another user cannot write its counts into the build tree";
#else
    // A root directory of mode 0700 (some chroots) lets no other user reach
    // any file at all, the launcher's copy in /tmp included.
    for (const char *dir : {"/", "/tmp"}) {
        struct stat st {};
        if (stat(dir, &st) < 0 || (st.st_mode & S_IXOTH) == 0) {
            return std::string(dir) + " is not searchable by other users here, so nothing can run as one";
        }
    }
    return {};
#endif
}

std::string id_triple(unsigned real, unsigned effective, unsigned saved)
{
    return std::to_string(real) + " " + std::to_string(effective) + " " + std::to_string(saved);
}

bool shell(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

std::vector<std::string> output_lines(const std::string &command)
{
    std::vector<std::string> lines;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return lines;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), p) != nullptr) {
        std::string line = buffer.data();
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    pclose(p);
    return lines;
}

namespace fs = std::filesystem;

std::string script_dir()
{
    return fs::path(script).parent_path().string();
}

void remove_script()
{
    std::error_code ignored;
    fs::remove_all(script, ignored);
}

void remove_script_dir()
{
    std::error_code ignored;
    fs::remove_all(script_dir(), ignored);
}

void prepare_script_dir()
{
    const std::string dir = script_dir();
    if (mkdir(dir.c_str(), 0755) < 0 && errno != EEXIST) {
        std::perror(dir.c_str());
        std::abort();
    }
    struct stat st {};
    // A directory in /tmp that someone else made is not ours to use.
    if (lstat(dir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        std::fprintf(stderr, "%s is not a directory of ours\n", dir.c_str());
        std::abort();
    }
    chmod(dir.c_str(), 0755);
    remove_script();
}

void copy_to_script(const std::string &source, mode_t mode)
{
    remove_script();
    copy_file(source, script, mode);
}

void write_script(const std::string &text, mode_t mode)
{
    remove_script();
    write_file(script, text, mode);
}

void chown_script(uid_t owner)
{
    if (lchown(script.c_str(), owner, static_cast<gid_t>(-1)) < 0) {
        std::perror("lchown");
        std::abort();
    }
}

std::string make_temp_dir(const char *stem, uid_t owner)
{
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) < 0 ||
        chown(pattern.c_str(), owner, static_cast<gid_t>(-1)) < 0) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

std::string install_launcher(std::optional<gid_t> group, std::string &why)
{
    why = other_user_obstacle();
    if (!why.empty()) {
        return {};
    }
    const std::string dir = make_temp_dir("dorvane-install", 0);
    struct statvfs vfs {};
    if (group && statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID) != 0) {
        fs::remove_all(dir);
        why = "/tmp is mounted nosuid, so a set-group-ID launcher cannot run there";
        return {};
    }
    const std::string launcher = dir + "/dorvane";
    fs::copy_file(LAUNCHER_PATH, launcher);
    if (chown(launcher.c_str(), 0, group.value_or(0)) < 0 || chmod(launcher.c_str(), group ? 02755 : 0755) < 0) {
        std::perror("install");
        std::abort();
    }
    return launcher;
}

void remove_installation(const std::string &launcher)
{
    if (!launcher.empty()) {
        std::error_code ignored;
        fs::remove_all(fs::path(launcher).parent_path(), ignored);
    }
}

void write_file(const std::string &path, const std::string &text, mode_t mode)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void copy_file(const std::string &source, const std::string &target, mode_t mode)
{
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    chmod(target.c_str(), mode);
}
