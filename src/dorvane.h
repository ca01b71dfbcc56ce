#ifndef DORVANE_H
#define DORVANE_H

#include <sys/stat.h>
#include <sys/types.h>

#ifndef DORVANE_SCRIPT
#define DORVANE_SCRIPT "/usr/bin/dorvane.py"
#endif

inline constexpr char script_path[] = DORVANE_SCRIPT;
static_assert(script_path[0] == '/', "the script path must be absolute");

inline constexpr mode_t script_umask = 077;
inline constexpr mode_t forbidden_write_bits = S_IWGRP | S_IWOTH;
inline constexpr int failure_status = 1;

// putenv and environ want char *: these are the strings the environment
// points at, not copies, so they must stay writable and alive until exec.
inline char ifs_entry[] = "IFS= \t\n";
inline char cdpath_entry[] = "CDPATH=.";
inline char env_entry[] = "ENV=:";
inline char path_entry[] = "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin";
// Python turns this on by itself while the real and effective groups differ;
// once they are made equal the script would otherwise load ~/.local code.
inline char no_user_site_entry[] = "PYTHONNOUSERSITE=1";

enum class treatment : unsigned char { rename, replace };

struct rule {
    const char *pattern;
    treatment action;
    char *replacement;
};

inline constexpr char rename_mark = 'X';

inline constexpr rule rules[] = {
    {"LD_", treatment::rename, nullptr},
    {"_RLD", treatment::rename, nullptr},
    {"PYTHON", treatment::rename, nullptr},
    {"IFS=", treatment::replace, ifs_entry},
    {"CDPATH=", treatment::replace, cdpath_entry},
    {"ENV=", treatment::replace, env_entry},
    {"OPENSSL_", treatment::rename, nullptr},
    {"BASH_FUNC_", treatment::rename, nullptr},
    {"BASH_ENV=", treatment::rename, nullptr},
    {"SHELLOPTS=", treatment::rename, nullptr},
    {"BASHOPTS=", treatment::rename, nullptr},
    {"PS4=", treatment::rename, nullptr},
    // The walk points every user PATH at the fixed one; putenv then adds it
    // when there was none.
    {"PATH=", treatment::replace, path_entry},
};

// Stops at the first differing byte, so nothing past the entry's NUL is read.
constexpr bool starts_with(const char *entry, const char *pattern)
{
    for (; *pattern != '\0'; ++entry, ++pattern) {
        if (*entry != *pattern) {
            return false;
        }
    }
    return true;
}

// No entry can then match two rows, and a renamed entry matches none.
constexpr bool rules_are_sound()
{
    for (const rule &row : rules) {
        if (row.pattern[0] == '\0' || row.pattern[0] == rename_mark) {
            return false;
        }
        for (const rule &other : rules) {
            if (&row != &other && starts_with(other.pattern, row.pattern)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rules_are_sound());

constexpr const rule *find_rule(const char *entry)
{
    for (const rule &row : rules) {
        if (starts_with(entry, row.pattern)) {
            return &row;
        }
    }
    return nullptr;
}

enum class verdict : unsigned char { acceptable, wrong_owner, writable };

constexpr verdict judge_script(const struct stat &status, uid_t effective_user)
{
    if (status.st_uid != 0 && status.st_uid != effective_user) {
        return verdict::wrong_owner;
    }
    if ((status.st_mode & forbidden_write_bits) != 0) {
        return verdict::writable;
    }
    return verdict::acceptable;
}

constexpr char *strip_dashes(char *name)
{
    while (*name == '-') {
        ++name;
    }
    return name;
}

// argc 0 leaves no name to print or to strip.
constexpr char *program_name(int argc, char **argv)
{
    return argc > 0 ? argv[0] : nullptr;
}

void scrub_environment();

// The steps of the launch; each refusal writes its message and calls refuse.
[[noreturn]] void refuse();
char *require_program_name(int argc, char **argv);
void check_script(const char *name, uid_t effective_user);
void take_group(gid_t group);
[[noreturn]] void exec_script(char **argv);

#endif
