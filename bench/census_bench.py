"""The census's cost on one processor: the scan of a growing share of this
machine's files (every 16th, 8th, 4th, then with --whole all of them), the
files it reads as ELF, and its time.

    census_bench.py SOURCE_DIR [--whole]
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(sys.argv[1], "census"))
import gated_names  # noqa: E402


def main():
    why = gated_names.unreadable()
    if why is not None:
        print("SKIP: the census " + why)
        return 77
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    paths = sorted(gated_names.candidates(gated_names.machine_directories()))
    shares = [16, 8, 4] + ([1] if "--whole" in sys.argv[2:] else [])
    print("%d files on this machine; one processor" % len(paths), flush=True)
    print("%-8s %8s %8s %10s %10s" % ("share", "files", "ELF", "seconds", "files/s"))
    for every in shares:
        chosen = paths[::every]
        elf = sum(1 for p in chosen if gated_names.elf_machine(p) == gated_names.X86_64)
        started = time.monotonic()
        gated_names.scan(chosen, workers=1)
        seconds = time.monotonic() - started
        print("%-8s %8d %8d %10.1f %10.0f" % ("1/%d" % every, len(chosen), elf, seconds, len(chosen) / seconds), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
