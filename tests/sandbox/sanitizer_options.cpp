// Linked into the sanitized launcher under test. A set-group-ID process is
// not dumpable, so LeakSanitizer cannot stop it to look for leaks at exit and
// fails the run instead; there it is switched off, everywhere else it stays.
#include <sys/auxv.h>

extern "C" const char *__asan_default_options()
{
    return getauxval(AT_SECURE) != 0 ? "detect_leaks=0" : "";
}
