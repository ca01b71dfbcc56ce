// Runs scrub_environment over environments made of arbitrary bytes: entries
// are separated by NUL, each in an allocation of exactly its own size, so a
// read past an entry's end is caught by AddressSanitizer.
#include "dorvane.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Aborting makes libFuzzer report the input as a crash and save it.
[[noreturn]] void broken(const char *what, size_t index)
{
    std::fprintf(stderr, "invariant broken at entry %zu: %s\n", index, what);
    std::abort();
}

const rule *matching_row(const std::string &entry)
{
    for (const rule &r : rules) {
        if (entry.compare(0, std::strlen(r.pattern), r.pattern) != 0) {
            continue;
        }
        if (r.unsafe_value == nullptr) {
            return &r;
        }
        const size_t equals = entry.find('=');
        return equals != std::string::npos && r.unsafe_value->finds(entry.c_str() + equals + 1) ? &r : nullptr;
    }
    return nullptr;
}

void check(const std::vector<std::string> &given, const std::vector<char *> &originals)
{
    size_t i = 0;
    for (; i < given.size(); ++i) {
        const char *now = environ[i];
        if (now == nullptr) {
            broken("the environment is shorter than the one given", i);
        }
        const std::string &was = given[i];
        const rule *r = matching_row(was);
        if (r == nullptr) {
            if (now != originals[i] || was != now) {
                broken("an entry that no rule matches was changed or moved", i);
            }
        } else if (r->action == treatment::rename) {
            if (now != originals[i] || now[0] != rename_mark || was.substr(1) != now + 1) {
                broken("a renamed entry differs from its original past the first byte", i);
            }
        } else if (now != r->replacement) {
            broken("a replaced slot does not point at its fixed entry", i);
        }
        if (const rule *still = matching_row(now); still != nullptr && still->action == treatment::rename) {
            broken("an entry still begins with a renamed pattern", i);
        }
    }
    // Each fixed entry follows, in order, unless a replacing row put it in
    // place; no other entry of its name reaches the script.
    for (char *fixed : fixed_entries) {
        const size_t name_length = static_cast<size_t>(std::strchr(fixed, '=') - fixed) + 1;
        bool in_place = false;
        for (size_t j = 0; j < given.size(); ++j) {
            if (environ[j] == fixed) {
                in_place = true;
            } else if (std::strncmp(environ[j], fixed, name_length) == 0) {
                broken("an entry of a fixed entry's name but not the fixed one reaches the script", j);
            }
        }
        if (!in_place) {
            if (environ[i] != fixed) {
                broken("a fixed entry was not added after the given ones, in its order", i);
            }
            ++i;
        }
    }
    if (environ[i] != nullptr) {
        broken("entries follow the fixed ones", i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> given;
    // The bytes "A=1", NUL, NUL, "B" give the entries "A=1", "" and "B". A NUL at the very end
    // adds no further entry, and empty input gives an empty environment.
    for (size_t at = 0; at < size;) {
        const void *end = std::memchr(data + at, '\0', size - at);
        const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(end) - (data + at)) : size - at;
        given.emplace_back(reinterpret_cast<const char *>(data + at), length);
        at += length + 1;
    }
    std::vector<char *> slots;
    for (const std::string &entry : given) {
        char *copy = static_cast<char *>(std::malloc(entry.size() + 1));
        std::memcpy(copy, entry.c_str(), entry.size() + 1);
        slots.push_back(copy);
    }
    // The walk rewrites the slots in place: keep the originals apart.
    const std::vector<char *> originals = slots;
    slots.push_back(nullptr);
    char **const saved = environ;
    environ = slots.data();
    if (!scrub_environment()) {
        broken("the fixed entries could not be added", 0);
    }
    check(given, originals);
    // Frees the array that putenv made, and makes the C library forget it.
    clearenv();
    // The entries may be freed only once environ no longer leads to them. They are freed through
    // originals, since replaced slots now point at static strings.
    environ = saved;
    for (char *entry : originals) {
        std::free(entry);
    }
    return 0;
}
