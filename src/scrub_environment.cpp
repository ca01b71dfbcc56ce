#include "dorvane.h"
#include "rules.h"

#include <stdlib.h>
#include <unistd.h>

bool scrub_environment()
{
    for (char **slot = environ; slot != nullptr && *slot != nullptr; ++slot) {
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
    return putenv(path_entry) == 0 && putenv(no_user_site_entry) == 0 && putenv(less_secure_entry) == 0;
}
