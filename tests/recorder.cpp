// Preloaded by the census: appends every name that a library asks
// secure_getenv for to the file that DORVANE_CENSUS names.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" char *secure_getenv(const char *name)
{
    using lookup = char *(*)(const char *);
    static const auto real = reinterpret_cast<lookup>(dlsym(RTLD_NEXT, "secure_getenv"));
    if (const char *log = std::getenv("DORVANE_CENSUS"); log != nullptr) {
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const size_t length = std::strlen(name);
            if (write(fd, name, length) == static_cast<ssize_t>(length)) {
                (void)!write(fd, "\n", 1);
            }
            close(fd);
        }
    }
    return real != nullptr ? real(name) : nullptr;
}
