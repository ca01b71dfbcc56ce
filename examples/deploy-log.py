#!/usr/bin/python3 -I
# The README's log appender, for dorvane: appends one checked line, stamped
# with the time and the caller's name, to /var/log/deploy.log, which only the
# group may write. It never creates the log, follows no link to it, and
# writes the line whole or not at all (a caller's file size limit, or a full
# disk, would otherwise leave half a line for the next one to be glued onto),
# so that the log keeps one entry a line.
#
# A file that a script creates belongs to the caller, with mode 0600 under
# the launcher's mask 077. One that the group's other programs must read
# needs the group and its bits given after it is made:
#     fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o640)
#     os.fchown(fd, -1, os.getegid())
#     os.fchmod(fd, 0o640)
#
#   dorvane "released 2.4"
#   dorvane -- "-1: rolled back"      (a message that begins with a dash)
import fcntl
import os
import pwd
import sys
import time

LOG = "/var/log/deploy.log"
LONGEST = 200
USAGE = "usage: dorvane MESSAGE (or dorvane -- MESSAGE, for one that begins with -): appends MESSAGE to %s" % LOG


def main(argv):
    args = argv[1:]
    if args in (["--help"], ["-h"]):
        print(USAGE)
        return 0
    # An option is never a message: "--help" would otherwise be logged.
    if args[:1] == ["--"]:
        args = args[1:]
    elif args[:1] and args[0].startswith("-"):
        args = []
    if len(args) != 1:
        print(USAGE, file=sys.stderr)
        return 2
    message = args[0]
    # One line of printable text: no newline or control character can forge
    # a second line, or a stamp of someone else's.
    if not message or len(message) > LONGEST or not message.isprintable():
        print("dorvane: the message must be one line of printable text, at most %d characters" % LONGEST,
              file=sys.stderr)
        return 2
    # The real user is the caller; the name comes from the system, not from
    # the caller's environment.
    try:
        user = pwd.getpwuid(os.getuid()).pw_name
    except KeyError:
        user = str(os.getuid())
    line = "%s %s %s\n" % (time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), user, message)
    try:
        fd = os.open(LOG, os.O_WRONLY | os.O_APPEND | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError as e:
        print("dorvane: cannot open %s: %s" % (LOG, e.strerror), file=sys.stderr)
        return 1
    data = line.encode()
    try:
        # Other callers wait, so that a cut line can be taken back before
        # anyone appends after it.
        fcntl.flock(fd, fcntl.LOCK_EX)
        end = os.fstat(fd).st_size
        try:
            written = os.write(fd, data)
        except OSError as e:
            written, why = 0, e.strerror
        else:
            why = "the line was cut short (a file size limit?)"
        if written != len(data):
            os.ftruncate(fd, end)
            print("dorvane: cannot append to %s: %s; nothing was logged" % (LOG, why), file=sys.stderr)
            return 1
    finally:
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
