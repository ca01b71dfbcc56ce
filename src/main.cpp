/*
 * Runs the launch steps in order, from reading the effective ids to the exec, with leading dashes
 * stripped from argv[0].
 */
#include "dorvane.h"

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const gid_t group = getegid();
    const uid_t user = geteuid();
    char *name = require_program_name(argc, argv);
    check_script(name, user);
    limit_core_dumps();
    default_child_signal();
    take_group(group);
    set_environment(name);
    umask(script_umask);
    argv[0] = strip_dashes(name);
    exec_script(argv);
}
