#!/usr/bin/python3 -I
# An example script for dorvane: says which groups it runs with, as the
# programs it starts see them.
#
# Whatever it starts, it starts with an environment of its own: a program
# that runs with the group must not take its configuration, search paths or
# commands from the caller's variables or home. Python children get -I too.
# Some programs take the caller's home from the password file whatever HOME
# says: give them a file of the script's, or none (ssh -F, sqlite3 -init,
# s-nail -:/).
import grp
import subprocess

CHILD_ENVIRONMENT = {
    "PATH": "/usr/bin:/bin",
    # A directory of the group's for programs that keep state there;
    # nothing for this one.
    "HOME": "/nonexistent",
    "LANG": "C.UTF-8",
}


def run(argv):
    result = subprocess.run(argv, env=CHILD_ENVIRONMENT, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            text=True, check=True)
    return result.stdout.strip()


def name(gid):
    try:
        return grp.getgrgid(int(gid)).gr_name
    except KeyError:
        return gid


print("real group:", name(run(["/usr/bin/id", "-r", "-g"])), "- effective group:", name(run(["/usr/bin/id", "-g"])))
