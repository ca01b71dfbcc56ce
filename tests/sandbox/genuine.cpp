// The launcher's steps without the group change: a set-group-ID start of the
// script whose real and effective groups stay apart, so that the kernel and
// every library down the chain see a set-ID program. The differential test
// runs the same script through both and compares what each reaches.
#include "dorvane.h"

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const uid_t user = geteuid();
    char *name = require_program_name(argc, argv);
    check_script(name, user);
    limit_core_dumps();
    default_child_signal();
    set_environment(name);
    umask(script_umask);
    argv[0] = strip_dashes(name);
    exec_script(argv);
}
