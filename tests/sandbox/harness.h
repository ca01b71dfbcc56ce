#ifndef DORVANE_TEST_HARNESS_H
#define DORVANE_TEST_HARNESS_H

#include "environment.h"
#include "seccomp.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Numeric identities for the tests that run as root; none needs an entry in
// the user database.
inline constexpr uid_t test_user = 64701;
inline constexpr gid_t test_user_group = 64702;
inline constexpr gid_t test_launcher_group = 64703;
inline constexpr uid_t other_user = 64704;

struct run_options {
    std::string program = LAUNCHER_PATH;
    std::vector<std::string> argv{"dorvane"};
    std::vector<std::string> env;
    bool argv_null = false;      // hand execve an empty argument vector
    std::optional<uid_t> uid;    // run as this user (root only)
    std::optional<uid_t> euid;   // with uid: a different effective and saved user
    std::optional<gid_t> gid;
    std::optional<mode_t> umask;
    bool close_standard_fds = false;
    bool block_setregid = false; // seccomp filter: setregid fails with EPERM
    bool block_limits = false;   // likewise getrlimit and setrlimit
    bool block_limit_setting = false; // likewise setrlimit alone
    bool block_signals = false;  // likewise sigaction
    std::vector<std::pair<int, rlimit>> limits; // setrlimit before the exec
    std::vector<int> ignored_signals;
    std::vector<int> blocked_signals;
    std::string cwd;
};

struct run_result {
    int status = -1; // as from waitpid
    std::string out;
    std::string err;
    std::string report; // what the probe wrote on descriptor 3

    bool exited_with(int code) const;
};

run_result run(const run_options &options);

struct probe_report {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string gids; // "real effective saved"
    std::string uids;
    std::string umask;
    std::string secure;
    std::vector<std::string> fds; // descriptors 0 to 2: "target access" or "closed"
    std::string opened;           // the descriptor a fresh open got
    std::string core;             // "soft hard" core limit
    std::string ignored;          // ignored signals, by number, comma-separated
    std::string blocked;          // the signal mask, likewise
};

// Empty when the report is malformed or was never written.
std::optional<probe_report> parse_report(const std::string &raw);

bool is_root();
// Raises this process's hard core size limit as far as it may (sudo, for
// one, hands its command a hard limit of 0) and returns the hard limit now in
// force, which the runs it starts inherit.
rlim_t raise_core_limit();
// Empty when the tests can run the launcher as another user; else why not.
std::string other_user_obstacle();
// "real effective saved", as the probe reports user and group ids.
std::string id_triple(unsigned real, unsigned effective, unsigned saved);

// Runs a shell command line (test set-up only) and says whether it succeeded.
bool shell(const std::string &command);
// Runs one and returns what it printed, a line each, without the newlines.
std::vector<std::string> output_lines(const std::string &command);

// What the launcher adds to the environment after its walk, in its order, as
// the script sees them: written here once, so that every test that states a
// whole environment checks the same bytes.
inline const std::vector<std::string> added_entries{
    "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin", "PYTHONNOUSERSITE=1", "LESSSECURE=1", "SYSTEMD_PAGERSECURE=1",
    "VISUAL=editor", "PERL5OPT=-T", "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null"};
inline const std::string &fixed_path = added_entries[0];
// The entries as the walk leaves them, then the added ones (environment.h).
inline std::vector<std::string> then_added(std::vector<std::string> entries)
{
    return then_added(std::move(entries), added_entries);
}

// The script path that the launcher under test was built with, and the
// directory that holds it.
inline const std::string script = TEST_SCRIPT_PATH;
std::string script_dir();

// Makes the script directory exist, belong to us with mode 0755, and hold
// nothing at the script path.
void prepare_script_dir();
void remove_script();
void remove_script_dir();
void copy_to_script(const std::string &source, mode_t mode);
void write_script(const std::string &text, mode_t mode);
void chown_script(uid_t owner);

// Copies the launcher under test into a fresh directory that every user can
// reach, owned by root and, given a group, set-group-ID to it. Empty, with
// why set, where that cannot work here.
std::string install_launcher(std::optional<gid_t> group, std::string &why);
void remove_installation(const std::string &launcher);

// A fresh directory under /tmp, with the given owner and mode 0755.
std::string make_temp_dir(const char *stem, uid_t owner);
void write_file(const std::string &path, const std::string &text, mode_t mode);
std::string read_file(const std::string &path);
void copy_file(const std::string &source, const std::string &target, mode_t mode);

#endif
