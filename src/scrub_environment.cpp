#include "dorvane.h"
#include "rules.h"

#include <stdlib.h>
#include <unistd.h>

namespace {

void follow_the_rule(char **environment)
{
    for (char **slot = environment; *slot != nullptr; ++slot) {
        const rule *row = find_rule(*slot);
        if (row == nullptr) {
            continue;
        }
        if (row->action == treatment::rename) {
            **slot = rename_mark;
        } else {
            *slot = row->replacement;
        }
    }
}

// In place: the kept entries move up over the removed ones, in their order.
void keep_only_named(char **environment)
{
    char **kept = environment;
    for (char **slot = environment; *slot != nullptr; ++slot) {
        if (is_kept(*slot)) {
            *kept++ = *slot;
        }
    }
    *kept = nullptr;
}

} // namespace

bool scrub_environment()
{
    if (environ != nullptr) {
        if constexpr (keeps_only_named) {
            keep_only_named(environ);
        } else {
            follow_the_rule(environ);
        }
    }
    return putenv(path_entry) == 0 && putenv(no_user_site_entry) == 0 && putenv(less_secure_entry) == 0;
}
