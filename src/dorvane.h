#ifndef DORVANE_H
#define DORVANE_H

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "rules.h"

#ifndef DORVANE_SCRIPT
#define DORVANE_SCRIPT "/usr/bin/dorvane.py"
#endif
// The installed name, for the one message that has no argument 0 to show.
#ifndef DORVANE_NAME
#define DORVANE_NAME "dorvane"
#endif

inline constexpr char script_path[] = DORVANE_SCRIPT;
inline constexpr char no_program_name_message[] = DORVANE_NAME ": no program name\n";
static_assert(script_path[0] == '/', "the script path must be absolute");

// "%s: could not add A, B and C to the environment\n", naming the fixed
// entries in their order; counts the bytes where out is null.
constexpr unsigned write_fixed_entries_refusal(char *out)
{
    unsigned length = 0;
    const auto put = [&](const char *text, char end) {
        for (; *text != end; ++text, ++length) {
            if (out != nullptr) {
                *out++ = *text;
            }
        }
    };
    put("%s: could not add ", '\0');
    const char *const *last = fixed_entry_texts + (sizeof fixed_entry_texts / sizeof fixed_entry_texts[0]) - 1;
    for (const char *const &entry : fixed_entry_texts) {
        if (&entry != fixed_entry_texts) {
            put(&entry == last ? " and " : ", ", '\0');
        }
        put(entry, '=');
    }
    put(" to the environment\n", '\0');
    if (out != nullptr) {
        *out = '\0';
    }
    return length + 1;
}

consteval text<write_fixed_entries_refusal(nullptr)> compose_fixed_entries_refusal()
{
    text<write_fixed_entries_refusal(nullptr)> refusal{};
    write_fixed_entries_refusal(refusal.bytes);
    return refusal;
}

inline constexpr auto fixed_entries_refusal = compose_fixed_entries_refusal();

inline constexpr mode_t script_umask = 077;
inline constexpr mode_t forbidden_write_bits = S_IWGRP | S_IWOTH;
inline constexpr int failure_status = 1;
// Too small for a core file, and the kernel's mark for "no core" to a pipe
// handler; soft and hard, so the script cannot raise it.
inline constexpr rlim_t core_size_limit = 1;

// A hard limit of 0 cannot be raised, and stops file cores as well.
constexpr rlimit core_limit(const rlimit &current)
{
    return current.rlim_max >= core_size_limit ? rlimit{core_size_limit, core_size_limit} : rlimit{0, 0};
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

// False when the fixed entries could not be added.
[[nodiscard]] bool scrub_environment();

// The steps of the launch; each refusal writes its message and calls refuse.
[[noreturn]] void refuse();
char *require_program_name(int argc, char **argv);
void check_script(const char *name, uid_t effective_user);
void limit_core_dumps();
void default_child_signal();
void take_group(gid_t group);
void set_environment(const char *name);
[[noreturn]] void exec_script(char **argv);

#endif
