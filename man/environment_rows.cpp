// Writes the manual page: the template with its lists of variables made
// from the rule table, so that the page names each row as the launcher
// applies it.
//     environment-rows TEMPLATE PAGE

#define DORVANE_MANUAL_WORDS
#include "rules.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// roff for a row's words: *bold* names, _italic_ files (an underscore opens
// one only at a word's start); a name never hyphenated, a backslash printed
// as itself and a dash in a name as a minus sign.
std::string roff(const char *words)
{
    std::string out;
    bool bold = false;
    bool italic = false;
    for (const char *c = words; *c != '\0'; ++c) {
        if (*c == '*' && !italic) {
            out += (bold = !bold) ? "\\fB\\%" : "\\fR";
        } else if (*c == '_' && !bold && (italic || c == words || c[-1] == ' ' || c[-1] == '(')) {
            out += (italic = !italic) ? "\\fI" : "\\fR";
        } else if (*c == '\\') {
            out += "\\e";
        } else if (*c == '-' && bold) {
            out += "\\-";
        } else {
            out += *c;
        }
    }
    return out;
}

// roff text as lines of at most line_bytes, broken at blanks; a line that
// would begin with a control character is escaped.
constexpr std::size_t line_bytes = 79;

std::string filled(const std::string &text)
{
    std::string out;
    std::string line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > line_bytes) {
            out += line + "\n";
            line.clear();
        }
        if (line.empty() && (word[0] == '.' || word[0] == '\'')) {
            line = "\\&";
        }
        line += line.empty() || line == "\\&" ? word : " " + word;
    }
    return out + line + "\n";
}

std::string name(const char *text)
{
    std::string marked(1, '*');
    marked.append(text).push_back('*');
    return roff(marked.c_str());
}

// "A, B and C", as each item is added.
std::string listed(const std::string &so_far, unsigned i, unsigned count, const std::string &next)
{
    return so_far + (i == 0 ? "" : i + 1 == count ? " and " : ", ") + next;
}

// An entry whose value holds blanks is told in words.
std::string entry(const char *text)
{
    const char *value = value_of(text);
    const auto count = static_cast<unsigned>(std::string(value).size());
    std::string words;
    for (unsigned i = 0; i < count; ++i) {
        const char c = value[i];
        const char *said = c == ' ' ? "a blank" : c == '\t' ? "a tab" : c == '\n' ? "a newline" : nullptr;
        if (said == nullptr) {
            return name(text);
        }
        words = listed(words, i, count, said);
    }
    return words.empty() ? name(text) : name(std::string(text, value).c_str()) + " followed by " + words;
}

// The patterns of the rows as a list item's tag, on lines of their own.
std::string tag(const rule *const *rows, unsigned count)
{
    std::string out = ".TP\n";
    std::string line;
    for (unsigned i = 0; i < count; ++i) {
        const std::string pattern = name(rows[i]->pattern) + (i + 1 < count ? "," : "");
        if (!line.empty() && line.size() + 1 + pattern.size() > line_bytes) {
            out += line + "\n.TQ\n";
            line.clear();
        }
        line += line.empty() ? pattern : " " + pattern;
    }
    return out + line + "\n";
}

// The rows that belong in one list: whether a row does, and whether two
// rows share an item.
using belongs = bool (*)(const rule &row);
using together = bool (*)(const rule &one, const rule &other);

bool renamed(const rule &row)
{
    return row.action == treatment::rename && row.unsafe_value == nullptr;
}

bool renamed_for_some_values(const rule &row)
{
    return row.action == treatment::rename && row.unsafe_value != nullptr;
}

bool replaced(const rule &row)
{
    return row.action == treatment::replace;
}

bool same_group(const rule &one, const rule &other)
{
    return one.group == other.group;
}

bool same_value_test(const rule &one, const rule &other)
{
    return one.unsafe_value != nullptr && one.unsafe_value == other.unsafe_value;
}

// The rows of one item share their group's words, or their value test's.
std::string words_for(const rule *const *rows, unsigned count)
{
    const rule &first = *rows[0];
    const value_test *test = first.unsafe_value;
    if (first.action == treatment::rename) {
        return test == nullptr ? roff(first.group->manual)
                               : roff(test->unsafe) + ", since " + roff(test->effect) + " (" + name(test->kept) +
                                     " is kept)";
    }
    if (test == nullptr) {
        return "becomes " + entry(first.replacement);
    }
    std::string replacements;
    for (unsigned i = 0; i < count; ++i) {
        replacements = listed(replacements, i, count, entry(rows[i]->replacement));
    }
    return roff(test->unsafe) + (count == 1 ? ", becomes " : ", become ") + replacements + ", since " +
           roff(test->effect) + "; every other value is kept (" + name(test->kept) + " is kept)";
}

// An item for each run of rows that share it, naming those of the run that
// belong in the list.
std::string list(belongs in_list, together share)
{
    std::string out = ".RS\n";
    const rule *const end = rules + rule_count;
    for (const rule *row = rules; row != end;) {
        const rule *members[rule_count];
        unsigned count = 0;
        const rule *next = row;
        for (; next != end && (next == row || share(*row, *next)); ++next) {
            if (in_list(*next)) {
                members[count++] = next;
            }
        }
        if (count > 0) {
            out += tag(members, count) + filled(words_for(members, count));
        }
        row = next;
    }
    return out + ".RE\n";
}

// The names the allow-list keeps, in a sentence: "the LC_ names" for a
// pattern that names no one variable.
std::string kept_names_said()
{
    std::string said;
    const auto count = static_cast<unsigned>(sizeof kept_names / sizeof kept_names[0]);
    for (unsigned i = 0; i < count; ++i) {
        const std::string pattern = kept_names[i].pattern;
        const bool one_name = pattern.back() == '=';
        said = listed(said, i, count,
                      one_name ? pattern.substr(0, pattern.size() - 1) : "the " + pattern + " names");
    }
    return filled(said + ",");
}

// The page lists each group once, so its rows must stand together; a row
// without a group would have no words. (The comparison of the groups'
// addresses is no constant expression in a build with the sanitizers, so
// this is asked here rather than of the compiler.)
const char *misplaced_row()
{
    for (const rule &row : rules) {
        if (row.group == nullptr) {
            return row.pattern;
        }
        for (const rule *earlier = rules; earlier + 1 < &row; ++earlier) {
            if (earlier->group == row.group && (earlier + 1)->group != row.group) {
                return row.pattern;
            }
        }
    }
    return nullptr;
}

struct marker {
    const char *line;
    belongs in_list;
    together share;
    bool found;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: environment-rows TEMPLATE PAGE\n";
        return 2;
    }
    if (const char *pattern = misplaced_row()) {
        std::cerr << "environment-rows: the row " << pattern
                  << " has no group, or stands apart from the other rows of its group\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    marker markers[] = {
        {".\\\" The renamed variables.", renamed, same_group, false},
        {".\\\" The variables renamed for some values.", renamed_for_some_values, same_value_test, false},
        {".\\\" The replaced variables.", replaced, same_value_test, false},
    };
    std::ostringstream page;
    for (std::string line; std::getline(in, line);) {
        // Only a page of a launcher built with the allow-list has it.
        if (line == ".\\\" The kept names.") {
            page << kept_names_said();
            continue;
        }
        bool listed_here = false;
        for (marker &m : markers) {
            if (line == m.line) {
                page << list(m.in_list, m.share);
                m.found = listed_here = true;
            }
        }
        if (!listed_here) {
            page << line << '\n';
        }
    }
    // The environment's page has every list, the launcher's none.
    const bool any = std::any_of(std::begin(markers), std::end(markers), [](const marker &m) { return m.found; });
    for (const marker &m : markers) {
        if (any && !m.found) {
            std::cerr << argv[1] << ": no line " << m.line << "\n";
            return 1;
        }
    }
    std::ofstream out(argv[2]);
    out << page.str();
    out.close();
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
