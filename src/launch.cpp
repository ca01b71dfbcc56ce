/*
 * Carries out the steps of a launch, from checking argument 0 and the script's file to replacing
 * the process with the script. The header's constexpr functions decide; the code here makes the
 * system calls and reports failures on standard error. A step that refuses prints its message
 * before refuse ends the process, so it returns only on success. require_program_name has to run
 * before exec_script, whose failure message prints argv[0].
 */
#include "dorvane.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

[[noreturn]] void refuse()
{
    std::exit(failure_status);
}

char *require_program_name(int argc, char **argv)
{
    char *name = program_name(argc, argv);
    if (name == nullptr) {
        std::fputs(no_program_name_message, stderr);
        refuse();
    }
    return name;
}

void check_script(const char *name, uid_t effective_user)
{
    struct stat status {};
    // stat follows symbolic links, so the owner and mode judged are those of the link's target.
    if (stat(script_path, &status) < 0) {
        std::perror("stat");
        refuse();
    }
    // Ownership is judged first: a file that fails both tests is reported only as having the wrong
    // owner. Mode 0775 gives writable, since 0775 & 022 is 020.
    switch (judge_script(status, effective_user)) {
    case verdict::acceptable:
        return;
    case verdict::wrong_owner:
        std::fprintf(stderr, "%s: %s has the wrong owner\n", name, script_path);
        break;
    case verdict::writable:
        std::fprintf(stderr, "%s: %s is writable by group or others\n", name, script_path);
        break;
    }
    std::fputs("The script should be owned by root,\n"
               "and shouldn't be writeable by anyone.\n",
               stderr);
    refuse();
}

// A set-ID start leaves no core: the kernel makes such a process
// undumpable, which the exec of a script with equal groups undoes.
void limit_core_dumps()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) < 0) {
        std::perror("getrlimit");
        refuse();
    }
    // The hard limit is never raised, which would need privilege: an unlimited one becomes 1, and
    // 0 stays 0.
    limit = core_limit(limit);
    if (setrlimit(RLIMIT_CORE, &limit) < 0) {
        std::perror("setrlimit");
        refuse();
    }
}

// An ignored SIGCHLD would make every child's status read as 0.
void default_child_signal()
{
    if (std::signal(SIGCHLD, SIG_DFL) == SIG_ERR) {
        std::perror("signal");
        refuse();
    }
}

void take_group(gid_t group)
{
    if (setregid(group, group) < 0) {
        std::perror("setregid");
    }
}

void set_environment(const char *name)
{
    if (!scrub_environment()) {
        std::fprintf(stderr, fixed_entries_refusal.bytes, name);
        refuse();
    }
}

[[noreturn]] void exec_script(char **argv)
{
    execv(script_path, argv);
    // Reached only when execv fails, as success does not return.
    std::fprintf(stderr, "%s: could not execute the script\n", argv[0]);
    refuse();
}
