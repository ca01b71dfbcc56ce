#!/usr/bin/python3 -I
# The README's log appender, for dorvane: appends one checked line, stamped
# with the time and the caller's name, to /var/log/deploy.log, which only the
# group may write. It never creates the log, follows no link to it, and
# writes the line in one call, so that lines of callers at the same time do
# not mix.
#
# A file that a script creates belongs to the caller, with mode 0600 under
# the launcher's mask 077. One that the group's other programs must read
# needs the group and its bits given after it is made:
#     fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o640)
#     os.fchown(fd, -1, os.getegid())
#     os.fchmod(fd, 0o640)
#
#   dorvane "released 2.4"
import os
import pwd
import sys
import time

LOG = "/var/log/deploy.log"
LONGEST = 200


def main(argv):
    if len(argv) != 2:
        print("usage: dorvane MESSAGE", file=sys.stderr)
        return 2
    message = argv[1]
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
    try:
        os.write(fd, line.encode())
    finally:
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
