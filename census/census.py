"""The census: which of the names that this system's programs and libraries
gate reach the launcher's script unchanged. A set-ID start would have kept
each such name from them (or kept them from running at all); through the
launcher, whose group change makes the script's start an ordinary one, they
read it. A name is settled where the launcher's rule renames or replaces it,
where the C library removes it itself, or where the decisions keep it with a
reason that names the package that gates it.

The scan is gated_names's; the rule is the launcher's table as data, written
by the build from the same header; the decisions are a file of stanzas (its
header says what each kind is).
"""
import collections
import os
import sys

import gated_names

Rule = collections.namedtuple("Rule", "allow_list rows kept")
Kept = collections.namedtuple("Kept", "names gated_by reason")
Refusal = collections.namedtuple("Refusal", "refuses verdict")
Decisions = collections.namedtuple("Decisions", "removed kept refusals")

RULE_WORDS = ("rename", "rename-unsafe", "replace", "replace-unsafe")
KEEP_WORDS = ("keep", "keep-safe")


def read_rule(path):
    """The rule as the build wrote it: 'environment rule|allow-list', then a
    row a line, TREATMENT PATTERN, and an allow-list's 'keep PATTERN' lines."""
    allow_list, rows, kept = None, [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if len(words) != 2:
                raise ValueError("%s:%d: not a word and a pattern: %s" % (path, number, line.rstrip("\n")))
            if words[0] == "environment" and words[1] in ("rule", "allow-list") and allow_list is None:
                allow_list = words[1] == "allow-list"
            elif words[0] in RULE_WORDS:
                rows.append(words[1])
            elif words[0] in KEEP_WORDS and allow_list:
                kept.append((words[1], words[0] == "keep-safe"))
            else:
                raise ValueError("%s:%d: not a line of the rule: %s" % (path, number, line.rstrip("\n")))
    if allow_list is None or not rows:
        raise ValueError("%s: no environment line or no rows" % path)
    return Rule(allow_list, tuple(rows), tuple(kept))


def stanzas(path):
    """[(line number, {field: value})] of a file of stanzas: 'Field: value'
    lines, a line that begins with a blank continuing the one before, a
    blank line between stanzas, '#' lines left out."""
    found, current, field = [], None, None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                current = field = None
            elif line[0] in " \t":
                if field is None:
                    raise ValueError("%s:%d: a continuation line without a field" % (path, number))
                current[field] += " " + line.strip()
            else:
                name, colon, value = line.partition(":")
                if not colon or not name or " " in name:
                    raise ValueError("%s:%d: not a field: %s" % (path, number, line))
                if current is None:
                    current = {}
                    found.append((number, current))
                if name in current:
                    raise ValueError("%s:%d: %s stands twice in a stanza" % (path, number, name))
                current[name] = value.strip()
                field = name
    return found


def read_decisions(path):
    removed, kept, refusals = set(), {}, {}
    shapes = {
        "Removed-By-The-C-Library": {"Removed-By-The-C-Library"},
        "Kept": {"Kept", "Gated-By", "Reason"},
        "Refuses": {"Refuses", "Verdict"},
        "Does-Not-Refuse": {"Does-Not-Refuse", "Verdict"},
    }
    for number, stanza in stanzas(path):
        kind = next(iter(stanza))
        if kind not in shapes or set(stanza) != shapes[kind]:
            raise ValueError("%s:%d: a stanza has the fields %s, not those of one kind (%s)"
                             % (path, number, ", ".join(stanza), "; ".join(", ".join(sorted(s)) for s in
                                                                          shapes.values())))
        if kind == "Removed-By-The-C-Library":
            removed.update(stanza[kind].split())
        elif kind == "Kept":
            k = Kept(tuple(stanza["Kept"].split()), frozenset(stanza["Gated-By"].split()), stanza["Reason"])
            for name in k.names:
                if name in kept:
                    raise ValueError("%s:%d: %s is kept twice" % (path, number, name))
                kept[name] = k
        else:
            package = stanza[kind]
            if package in refusals:
                raise ValueError("%s:%d: %s is judged twice" % (path, number, package))
            refusals[package] = Refusal(kind == "Refuses", stanza["Verdict"])
    return Decisions(frozenset(removed), kept, refusals)


def package_of(package):
    """A library's package without the ABI's mark (t64) of Debian 13."""
    return package[:-3] if package.endswith("t64") else package


def reaches(name, rule):
    """Whether the launcher passes the name to the script, whatever its value
    (a row or a kept name with a value test counts as handling it)."""
    entry = name + "="
    if rule.allow_list:
        return any(entry.startswith(pattern) and not safe_only for pattern, safe_only in rule.kept)
    return not any(entry.startswith(pattern) for pattern in rule.rows)


def from_package(path, package):
    return "%s, which no package ships," % path if package == "-" else "%s of %s" % (path, package)


def problem(gate, name, path, package, rule, decisions, script):
    """What is wrong with one finding of the scan, in a sentence, or None."""
    if gate in ("unread", "unreadable"):
        return None
    refusal = decisions.refusals.get(package_of(package))
    if gate == "refuses" and name == "*":
        if refusal is None:
            return "%s refuses a set-ID start, and through the launcher reads what it would not" % (
                from_package(path, package))
        return None
    if gate == "refuses" and refusal is not None and not refusal.refuses:
        return None
    if not reaches(name, rule) or name in decisions.removed:
        return None
    kept = decisions.kept.get(name)
    if kept is None:
        return "%s reaches %s unchanged, and %s gates it (%s)" % (name, script, from_package(path, package), gate)
    if package_of(package) not in kept.gated_by:
        return "%s reaches %s unchanged for a reason that does not cover %s, which gates it (%s)" % (
            name, script, from_package(path, package), gate)
    return None


def problems(findings, rule, decisions, script):
    """The sentences for findings of (gate, name, path, package), each once,
    in order."""
    said = {}
    for finding in findings:
        sentence = problem(*finding, rule, decisions, script)
        if sentence is not None:
            said.setdefault(sentence)
    return list(said)


def read_findings(path):
    """The scan's lines, GATE NAME FILE PACKAGE, from a file; where a line
    leaves the package out, dpkg is asked for the one that ships the file."""
    findings = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if len(words) not in (3, 4):
                raise ValueError("%s:%d: not a line of GATE NAME FILE [PACKAGE]: %s" % (path, number, line.rstrip()))
            findings.append(tuple(words))
    owners = gated_names.packages(sorted({os.path.realpath(w[2]) for w in findings if len(w) == 3}))
    return [w if len(w) == 4 else w + (owners.get(os.path.realpath(w[2]), "-"),) for w in findings]


def scanned(directories):
    found = gated_names.scan(sorted(gated_names.candidates(directories)), progress=sys.stderr.isatty())
    owners = gated_names.packages(found)
    return [(gate, name, path, owners.get(path, "-")) for path in sorted(found) for gate, name in found[path]]


# Why the scan left a file unread.
UNREADABLE = {
    "too-large": "it is larger than %d bytes" % gated_names.MAX_BYTES,
    "timed-out": "objdump or readelf took longer than %d seconds over it" % gated_names.TOOL_SECONDS,
    "malformed": "its ELF structures could not be read",
}


def unread_files(findings):
    """A sentence for each file the scan left unread."""
    return ["%s was not read: %s" % (from_package(path, package), UNREADABLE.get(why, why))
            for gate, why, path, package in findings if gate == "unreadable"]


USAGE = "usage: %s [DIRECTORY...] | %s --found FILE"


def main(argv, name, rule_path, decisions_path, script):
    """The command: 0 where every name is settled, 1 where one reaches the
    script, 2 where it cannot tell."""
    def fail(why):
        print("%s: %s" % (name, why), file=sys.stderr)
        return 2

    if argv[:1] == ["--found"] and len(argv) == 2:
        found_path, directories = argv[1], None
    elif any(a.startswith("-") for a in argv):
        print(USAGE % (name, name), file=sys.stderr)
        return 2
    else:
        found_path, directories = None, argv
    try:
        rule = read_rule(rule_path)
        decisions = read_decisions(decisions_path)
        if found_path is not None:
            findings = read_findings(found_path)
        else:
            why = gated_names.unreadable()
            if why is not None:
                return fail("cannot read this system's files: the census " + why)
            missing = [d for d in directories if not os.path.isdir(d)]
            if missing:
                return fail("no such directory: " + missing[0])
            findings = scanned(directories or gated_names.machine_directories())
    except (OSError, ValueError) as e:
        return fail(str(e))
    for sentence in unread_files(findings):
        print("%s: %s" % (name, sentence), file=sys.stderr)
    sentences = problems(findings, rule, decisions, script)
    for sentence in sentences:
        print(sentence)
    if sentences:
        print("%s: what the lines above name is open through the launcher and closed at a set-ID start"
              % name, file=sys.stderr)
        return 1
    return 0
