#!/usr/bin/python3 -I
# An example script for dorvane: says which groups it runs with.
import grp
import os


def name(gid):
    try:
        return grp.getgrgid(gid).gr_name
    except KeyError:
        return str(gid)


print("real group:", name(os.getgid()), "- effective group:", name(os.getegid()))
