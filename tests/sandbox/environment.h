// What a whole environment is expected to be once the launcher has added its
// fixed entries: shared by the in-process tests and those of the process.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

// The entries as the walk leaves them, then each added entry whose name they
// do not hold already, in order: one they hold stays where it is, as putenv
// leaves it.
inline std::vector<std::string> then_added(std::vector<std::string> entries, const std::vector<std::string> &added)
{
    for (const std::string &entry : added) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(entries.begin(), entries.end(), [&](const std::string &e) { return e.rfind(name, 0) == 0; })) {
            entries.push_back(entry);
        }
    }
    return entries;
}
