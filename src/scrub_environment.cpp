#include "dorvane.h"
#include "rules.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

bool scrub_environment()
{
    char **const environment = environ;
    if (environment != nullptr) {
        if constexpr (keeps_only_named) {
            // In place: the kept entries move up over the removed ones, in
            // their order.
            char **kept = environment;
            for (char **slot = environment; *slot != nullptr; ++slot) {
                if (is_kept(*slot)) {
                    *kept++ = *slot;
                }
            }
            *kept = nullptr;
        } else {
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
    }
    return std::ranges::all_of(fixed_entries, [](char *entry) { return putenv(entry) == 0; });
}
