#include "dorvane.h"

#include <cstdlib>
#include <unistd.h>

void scrub_environment()
{
    for (char **slot = environ; slot != nullptr && *slot != nullptr; ++slot) {
        const rule *r = find_rule(*slot);
        if (r == nullptr) {
            continue;
        }
        if (r->action == treatment::rename) {
            **slot = rename_mark;
        } else {
            *slot = r->replacement;
        }
    }
    putenv(path_entry);
    putenv(no_user_site_entry);
}
