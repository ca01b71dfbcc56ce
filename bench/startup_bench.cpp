// Whole-process starts: the launcher, installed set-group-ID and run by an
// unprivileged user, against its script started directly by that user.
// Arms are measured in interleaved rounds, many starts a round, and reported
// as medians and as the median of the per-round ratios, since the machines
// this runs on are shared and noisy. Needs root, to install and to drop.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The default identity needs no passwd entry, since setresgid and setresuid take bare numbers;
// set_up_comparison replaces it when sudo or doas can be measured.
constexpr uid_t numeric_user = 64721;
constexpr gid_t numeric_user_group = 64722;
constexpr gid_t launcher_group = 64723;
const std::string bench_user = "dorvane-bench";
const std::string sudoers_file = "/etc/sudoers.d/dorvane-bench";
const std::string doas_conf = "/etc/doas.conf";
const std::string script = BENCH_SCRIPT_PATH;

// mode and built come from one item of BENCH_LAUNCHERS; installed stays empty until main has
// copied the binary beside the script.
struct launcher {
    std::string mode;
    std::string built;
    std::string installed;

    std::string label() const
    {
        if (mode == "floor") {
            return "floor: execve only, no C library";
        }
        std::string text = "dorvane, ";
        text += mode;
        return text;
    }
};

// argv[0] is also the path that time_starts spawns, so it must be a full path: posix_spawn does
// not search PATH.
struct arm {
    std::string name;
    std::vector<std::string> argv;
};

// Starts are counted per arm, environment size and round: by default the tiny program is started
// 15 * 100 = 1500 times for each arm and size.
struct settings {
    int rounds = 15;
    int tiny_starts = 100;
    int python_starts = 5;
    bool compare = false;
};

struct identity {
    uid_t uid = numeric_user;
    gid_t gid = numeric_user_group;
};

// Exits through std::exit, so the tear-down registered with atexit still runs after a failure.
[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "startup_bench: %s\n", what.c_str());
    std::exit(1);
}

bool run(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The pointers lead into the strings' own buffers, so the strings must outlive the result and not
// be resized; exec needs the closing null.
std::vector<char *> c_vector(std::vector<std::string> &strings)
{
    std::vector<char *> v;
    for (std::string &s : strings) {
        v.push_back(s.data());
    }
    v.push_back(nullptr);
    return v;
}

// Mean seconds a start over `starts` starts one after the other; a start
// that does not exit 0 stops the run, since it would time something else.
double time_starts(arm &a, std::vector<std::string> &env, int starts)
{
    std::vector<char *> argv = c_vector(a.argv);
    std::vector<char *> envp = c_vector(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps what a started program prints out of the results table; its stderr stays visible.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double start = now();
    for (int i = 0; i < starts; ++i) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            die("cannot start " + a.name);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            die(a.name + " did not exit with 0 (wait status " + std::to_string(status) + ")");
        }
    }
    const double elapsed = now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return elapsed / starts;
}

// Sorts its own copy and needs at least one value. For 3, 1, 2, 10 the sorted middle pair is 2 and
// 3, which gives 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// No pattern in the rules is a prefix of these names, so the launcher walks every entry and
// renames none.
std::vector<std::string> environment(int entries)
{
    std::vector<std::string> env;
    for (int i = 0; i < entries; ++i) {
        env.push_back("BENCH_VARIABLE_" + std::to_string(i) + "=/usr/local/share/some/value");
    }
    return env;
}

// The user id goes last, because without root the groups could no longer be changed. Setting the
// real, effective and saved ids together leaves no way back.
void drop_to(const identity &who)
{
    if (setgroups(0, nullptr) < 0 || setresgid(who.gid, who.gid, who.gid) < 0 ||
        setresuid(who.uid, who.uid, who.uid) < 0) {
        die("cannot become the unprivileged user");
    }
}

std::string format_ms(double seconds)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.3f ms", seconds * 1e3);
    return text.data();
}

std::string format_ratio(double r)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.3f", r);
    return text.data();
}

// One subject (the script in place), every environment size: a row each.
// The arms are a copy, since starting them hands out their strings writable.
void measure(const std::string &subject, std::vector<arm> arms, const settings &s, int starts)
{
    for (const int entries : {0, 1000, 10000}) {
        std::vector<std::string> env = environment(entries);
        std::vector<std::vector<double>> times(arms.size());
        std::vector<std::vector<double>> ratios(arms.size());
        for (int round = 0; round < s.rounds; ++round) {
            std::vector<double> t(arms.size());
            for (size_t k = 0; k < arms.size(); ++k) {
                // Each round begins one arm further on, so no arm keeps the same place: with 3
                // arms the orders are 0 1 2, then 1 2 0, then 2 0 1.
                const size_t i = (k + static_cast<size_t>(round)) % arms.size();
                t[i] = time_starts(arms[i], env, starts);
            }
            // The ratios wait for the whole round, because the rotation may time arm 0, their
            // divisor, last.
            for (size_t i = 0; i < arms.size(); ++i) {
                times[i].push_back(t[i]);
                ratios[i].push_back(t[i] / t[0]);
            }
        }
        std::string row = "| " + subject + " | " + std::to_string(entries) + " | " + format_ms(median(times[0]));
        // The bracket need not equal the quotient of the two medians: direct times 1, 2, 4 against
        // 2, 2, 12 have medians 2 and 2, but ratios 2, 1, 3 with median 2.
        for (size_t i = 1; i < arms.size(); ++i) {
            row += " | " + format_ms(median(times[i])) + " (" + format_ratio(median(ratios[i])) + ")";
        }
        std::printf("%s |\n", row.c_str());
        std::fflush(stdout);
    }
}

// Dropping root cannot be undone, so it happens in a child; the parent stays root for later
// installs and the clean-up.
void in_child_as(const identity &who, const std::function<void()> &work)
{
    // Text still buffered here would be copied into the child and printed twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        die("fork");
    }
    if (pid == 0) {
        drop_to(who);
        work();
        std::fflush(stdout);
        // _exit skips the atexit handlers and does not flush stdio, hence the flush before it.
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        die("a measurement failed");
    }
}

void write_file(const std::string &path, const std::string &text, mode_t mode)
{
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the mode changes.
    std::ofstream(path, std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

// Each flag is set only after its item is in place. The tear-down removes what is flagged, and
// main adds the sudo and doas arms by the same flags.
struct comparison {
    bool user_made = false;
    bool sudo = false;
    bool doas = false;
};

// What the run added to the system, undone at exit however the run ends.
comparison added;
// Forked children inherit the exit handler and the flags; comparing process ids keeps a child that
// dies from removing what the parent still uses.
pid_t owner = 0;
void tear_down_comparison();

// Makes a real user (sudo will not serve one without a passwd entry) and
// rules that need no password, for whichever of sudo and doas is installed.
comparison &set_up_comparison(identity &who)
{
    comparison &c = added;
    owner = getpid();
    // Registered before anything is created, so that a failure halfway through the set-up is
    // undone too.
    std::atexit(tear_down_comparison);
    const bool have_sudo = access("/usr/bin/sudo", X_OK) == 0;
    // An existing doas.conf rules doas out, so the file written below replaces nobody's
    // configuration and can be deleted afterwards.
    const bool have_doas = access("/usr/bin/doas", X_OK) == 0 && access(doas_conf.c_str(), F_OK) != 0;
    if (!have_sudo && !have_doas) {
        return c;
    }
    // A user left from before is reused, and kept at the end because user_made stays false.
    if (getpwnam(bench_user.c_str()) == nullptr) {
        if (!run("useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + bench_user)) {
            die("cannot add the user " + bench_user);
        }
        c.user_made = true;
    }
    const passwd *pw = getpwnam(bench_user.c_str());
    if (pw == nullptr) {
        die("no user " + bench_user);
    }
    who = {pw->pw_uid, pw->pw_gid};
    if (have_sudo) {
        // Lets the user run the script as itself with the launcher's group. That group has no
        // entry in the group database, which is why runas_allow_unknown_id is needed.
        write_file(sudoers_file,
                   "Defaults:" + bench_user + " runas_allow_unknown_id\n" + bench_user + " ALL=(" + bench_user +
                       ":#" + std::to_string(launcher_group) + ") NOPASSWD: " + script + "\n",
                   0440);
        c.sudo = true;
    }
    if (have_doas) {
        // doas has no option to choose a group, so its arm runs the script as root, while the sudo
        // arm changes only the group.
        write_file(doas_conf, "permit nopass " + bench_user + " as root cmd " + script + "\n", 0400);
        c.doas = true;
    }
    return c;
}

void tear_down_comparison()
{
    const comparison &c = added;
    if (getpid() != owner) {
        return;
    }
    if (c.sudo) {
        fs::remove(sudoers_file);
    }
    if (c.doas) {
        fs::remove(doas_conf);
    }
    if (c.user_made) {
        run("userdel " + bench_user);
    }
}

// Splits a list of mode=path items at the commas. For "a=/x,b=/y" the first item ends at 4 and the
// second starts at 5; there find returns npos, min makes that the length 9, and at becomes 10,
// which ends the loop.
std::vector<launcher> built_launchers()
{
    std::vector<launcher> v;
    const std::string list = BENCH_LAUNCHERS;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, end - at);
        const size_t eq = item.find('=');
        v.push_back({item.substr(0, eq), item.substr(eq + 1), ""});
        at = end + 1;
    }
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Sets the round count outright, so a --rounds given after --quick wins and one given
        // before it is lost.
        if (a == "--quick") {
            s.rounds = 5;
            s.tiny_starts = 20;
            s.python_starts = 2;
        } else if (a == "--compare") {
            s.compare = true;
        } else if (a == "--rounds" && i + 1 < argc) {
            // atoi gives 0 for text that is no number; the lower bound of 1 keeps median from
            // getting an empty vector.
            s.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            die("usage: startup_bench [--quick] [--rounds N] [--compare]");
        }
    }
    if (geteuid() != 0) {
        die("needs root, to install the launcher set-group-ID and to run it as another user");
    }
    const fs::path dir = fs::path(script).parent_path();
    // Empties the script's whole directory, so the configured path must lie in one that holds
    // nothing else. Its parent must exist, as create_directory makes only the last level.
    fs::remove_all(dir);
    fs::create_directory(dir);
    chmod(dir.c_str(), 0755);

    std::vector<launcher> launchers = built_launchers();
    for (launcher &l : launchers) {
        l.installed = (dir / ("dorvane-" + l.mode)).string();
        fs::copy_file(l.built, l.installed);
        // The mode must follow the owner: on Linux chown clears the set-group-ID bit of an
        // executable, even for root.
        if (chown(l.installed.c_str(), 0, launcher_group) < 0 || chmod(l.installed.c_str(), 02755) < 0) {
            die("cannot install " + l.installed);
        }
    }
    identity who;
    // Must come before the measurements, since it may change who. Without --compare, added still
    // has all its flags false and no further arms appear.
    const comparison &c = s.compare ? set_up_comparison(who) : added;

    // The direct start has to stay arm 0, because measure divides by it.
    std::vector<arm> arms{{"direct", {script}}};
    std::string header = "| script | entries | direct";
    for (const launcher &l : launchers) {
        arms.push_back({l.label(), {l.installed}});
        header += " | " + l.label();
    }
    if (c.sudo) {
        // -n makes sudo fail instead of waiting for a password.
        arms.push_back({"sudo", {"/usr/bin/sudo", "-n", "-g", "#" + std::to_string(launcher_group), script}});
        header += " | sudo -n -g";
    }
    if (c.doas) {
        arms.push_back({"doas", {"/usr/bin/doas", "-n", script}});
        header += " | doas -n";
    }
    std::printf("Median time a start; in brackets, the median ratio to the direct start.\n"
                "%d rounds, arms interleaved; %d starts a round for the tiny program, %d for Python.\n\n",
                s.rounds, s.tiny_starts, s.python_starts);
    std::printf("%s |\n|---|---|---", header.c_str());
    for (size_t i = 1; i < arms.size(); ++i) {
        std::printf("|---");
    }
    std::printf("|\n");

    // The launchers exec a path fixed when they are built, so the subject is changed by replacing
    // the file there. Owned by root with mode 0755, it passes check_script.
    fs::copy_file(TINY_PATH, script);
    chmod(script.c_str(), 0755);
    in_child_as(who, [&] { measure("tiny static program", arms, s, s.tiny_starts); });
    if (access("/usr/bin/python3", X_OK) == 0) {
        write_file(script, "#!/usr/bin/python3 -I\npass\n", 0755);
        in_child_as(who, [&] { measure("python3 -I, empty", arms, s, s.python_starts); });
    } else {
        std::printf("(no /usr/bin/python3: the Python rows are left out)\n");
    }

    // The tiny program at the script path: the launcher's peak is then the
    // larger of its own and that program's, which peak_rss shows alone.
    fs::copy_file(TINY_PATH, script, fs::copy_options::overwrite_existing);
    std::printf("\nPeak resident memory, as the kernel records it for the started process:\n\n");
    in_child_as(who, [&] {
        const auto peak = [](const std::string &program) {
            // popen hands this to a shell, so neither path may contain spaces or characters
            // special to it.
            const std::string command = std::string(PEAK_RSS_PATH) + " " + program;
            FILE *p = popen(command.c_str(), "r");
            long kib = -1;
            if (p == nullptr || std::fscanf(p, "%ld", &kib) != 1) {
                die("cannot measure " + program);
            }
            pclose(p);
            return kib;
        };
        std::printf("- the tiny program started directly: %ld KiB\n", peak(script));
        for (const launcher &l : launchers) {
            std::printf("- %s, starting it: %ld KiB\n", l.label().c_str(), peak(l.installed));
        }
    });

#ifdef CPUID_COUNT_PATH
    // Where a C library's start-up goes on a virtual machine: every cpuid
    // instruction it runs to learn the processor leaves to the hypervisor.
    std::printf("\nInstructions each runs up to its exec of the script, counted by single-stepping:\n\n");
    // Runs as root, not through in_child_as: under a tracer without privilege the kernel would
    // ignore the set-group-ID bit at exec. A launcher that yields no line is left out.
    for (const launcher &l : launchers) {
        const std::string command = std::string(CPUID_COUNT_PATH) + " " + l.installed;
        FILE *p = popen(command.c_str(), "r");
        std::array<char, 128> line{};
        if (p != nullptr && std::fgets(line.data(), line.size(), p) != nullptr) {
            std::printf("- %s: %s", l.label().c_str(), line.data());
        }
        if (p != nullptr) {
            pclose(p);
        }
    }
    const double start = now();
    for (int i = 0; i < 1000; ++i) {
        unsigned a = 0, b = 0, d = 0, e = 0;
        // volatile keeps the compiler from dropping an instruction whose results go unused; cpuid
        // overwrites all four registers, so all are named.
        asm volatile("cpuid" : "=a"(a), "=b"(b), "=c"(d), "=d"(e) : "a"(7), "c"(0));
    }
    // Seconds for 1000 runs times 1e6 / 1000 is microseconds for one: 0.025 s gives 25 us.
    std::printf("\nOne cpuid instruction here: %.2f us\n", (now() - start) * 1e3);
#endif

    fs::remove_all(dir);
    return 0;
}
