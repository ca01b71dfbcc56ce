// Preloaded by the census and the differential test: appends every name that
// a library asks secure_getenv for to the file that DORVANE_CENSUS names, and
// every name asked of getenv to the file that DORVANE_READS names.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

using lookup = char *(*)(const char *);

lookup next(const char *symbol)
{
    return reinterpret_cast<lookup>(dlsym(RTLD_NEXT, symbol));
}

char *real_getenv(const char *name)
{
    static const lookup real = next("getenv");
    return real != nullptr ? real(name) : nullptr;
}

void record(const char *log_variable, const char *name)
{
    const char *log = real_getenv(log_variable);
    if (log == nullptr) {
        return;
    }
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const size_t length = std::strlen(name);
        if (write(fd, name, length) == static_cast<ssize_t>(length)) {
            (void)!write(fd, "\n", 1);
        }
        close(fd);
    }
}

} // namespace

extern "C" char *secure_getenv(const char *name)
{
    static const lookup real = next("secure_getenv");
    record("DORVANE_CENSUS", name);
    return real != nullptr ? real(name) : nullptr;
}

extern "C" char *getenv(const char *name)
{
    record("DORVANE_READS", name);
    return real_getenv(name);
}
