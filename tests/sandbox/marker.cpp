// Loaded by an attack that works, this records the group it ran with in the
// file that MARKER names.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

__attribute__((constructor)) static void mark()
{
    const char *path = std::getenv("MARKER");
    if (path == nullptr) {
        return;
    }
    if (FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "module %u\n", static_cast<unsigned>(getegid()));
        std::fclose(f);
    }
}

// Lets OpenSSL take this for a provider; refusing to start is enough.
extern "C" int OSSL_provider_init(const void *, const void *, const void **, void **)
{
    return 0;
}
