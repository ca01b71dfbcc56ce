// Writes the launcher's rule as data for the census: one row of the table a
// line, and, for a launcher built with the allow-list, what it keeps. Made
// from the same header as the launcher, so the two cannot differ.
//     census-rule OUT rule
//     census-rule OUT allow-list [NAME...]

#include "rules.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

const char *treatment_word(const rule &row)
{
    const bool some_values = row.unsafe_value != nullptr;
    if (row.action == treatment::rename) {
        return some_values ? "rename-unsafe" : "rename";
    }
    return some_values ? "replace-unsafe" : "replace";
}

} // namespace

int main(int argc, char **argv)
{
    const bool allow_list = argc >= 3 && std::strcmp(argv[2], "allow-list") == 0;
    if (argc < 3 || (!allow_list && (argc != 3 || std::strcmp(argv[2], "rule") != 0))) {
        std::cerr << "usage: census-rule OUT rule | census-rule OUT allow-list [NAME...]\n";
        return 2;
    }
    std::ofstream out(argv[1]);
    out << "# The launcher's treatment of the environment, from its rule table: each\n"
           "# row's treatment and pattern (a pattern ending in = names one variable,\n"
           "# any other begins names); -unsafe rows apply to some values only.\n"
        << "environment " << argv[2] << "\n";
    for (const rule &row : rules) {
        out << treatment_word(row) << ' ' << row.pattern << '\n';
    }
    if (allow_list) {
        for (const kept_name &name : kept_names) {
            out << (name.unsafe_value == nullptr ? "keep " : "keep-safe ") << name.pattern << '\n';
        }
        for (int i = 3; i < argc; ++i) {
            out << "keep " << argv[i] << "=\n";
        }
    }
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
