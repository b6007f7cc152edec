#!/usr/bin/python3
"""The options of each command, as its --help lists them, as the bash
completion offers them and as its manual page describes them: the three
lists must be the same, so that an option added to one and not to the
others fails here. vemlox-shard is held mode by mode.

Usage: option_lists_test.py SOURCE_DIR VEMLOX VEMLOX_REPORT VEMLOX_SHARD VEMLOX_CHECK
"""
import re
import subprocess
import sys

LONG = re.compile(r"--[A-Za-z][A-Za-z-]*")
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def usage(program):
    out = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        fail(f"{program} --help exits with {out.returncode}")
    return out.stdout


def long_names(text):
    return set(LONG.findall(text))


# --- the usage texts --------------------------------------------------------

def vemlox_usage(text):
    """vemlox: one option a line, "\\t--name"; a value option's help is in [...]."""
    names, values = set(), set()
    for line in text.splitlines():
        m = re.match(r"\t(--[A-Za-z]+)\s*(\[|:)", line)
        if m:
            names.add(m.group(1))
            if m.group(2) == "[":
                values.add(m.group(1))
    return names, values


def option_lines(text):
    """The companions: an option line starts with two spaces and a dash, or
    six before a long option that has a short one above it."""
    names = set()
    for line in text.splitlines():
        if re.match(r"(  |      )-", line):
            head = re.split(r"\s{2,}", line.strip())[0]
            names |= long_names(head)
    return names


def shard_usage(text):
    """vemlox-shard: the synopsis names each mode's options, and each mode's
    paragraph ("work: ...", "split --workers: ...") lists them; the options
    of a paragraph without a mode are every mode's."""
    modes, common = {}, set()
    paragraphs = text.split("\n\n")
    mode = None
    for line in paragraphs[0].splitlines():
        m = re.search(r"vemlox-shard (\w+)", line)
        if m:
            mode = m.group(1)
            line = line[m.end():]
        modes.setdefault(mode, set()).update(long_names(line))
    for paragraph in paragraphs[1:]:
        m = re.match(r"(\w+)( --[\w-]+)?:", paragraph)
        names = option_lines(paragraph)
        if m and m.group(1) in modes:
            modes[m.group(1)] |= names
        elif not m:
            common |= names
    return modes, common


# --- the completion ---------------------------------------------------------

def functions(script):
    """The bash functions of the completion script by name."""
    found = {}
    for m in re.finditer(r"^(_\w+)\(\) \{\n(.*?)^\}", script, re.S | re.M):
        found[m.group(1)] = m.group(2)
    return found


def offered(body):
    """The options that _vemlox_words offers in `body`, and every option it
    names anywhere (case arms of the options that take a value)."""
    words = set()
    for m in re.finditer(r'_vemlox_words "([^"]*)"', body):
        words |= {w for w in m.group(1).split() if LONG.fullmatch(w)}
    return words, long_names(body)


def shard_branches(body):
    """The case arms of _vemlox_shard, by mode, and the words offered at
    the mode's place."""
    arms = {}
    parts = re.split(r"^        (\w+)\)$", body, flags=re.M)
    for i in range(1, len(parts), 2):
        arms[parts[i]] = parts[i + 1]
    m = re.search(r'\(\(COMP_CWORD == 1\)\).*?_vemlox_words "([^"]*)"', body, re.S)
    first = m.group(1).split() if m else []
    return arms, first


# --- the manual pages -------------------------------------------------------

def man_options(page):
    """The options of a manual page, by section: the tag line after each .TP."""
    sections, section, previous = {}, None, ""
    for line in page.splitlines():
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
        elif previous == ".TP" and line.startswith(".B"):
            names = long_names(line.replace("\\-", "-").replace("\\%", ""))
            if names:
                sections.setdefault(section, set()).update(names)
        previous = line
    return sections


# The sections of vemlox-shard(1) that describe each mode's options.
SHARD_SECTIONS = {
    "SPLIT INTO CHUNKS": "split",
    "SPLIT INTO SHARDS": "split",
    "PLAN A CAMPAIGN": "plan",
    "RUN THE CHUNKS": "work",
    "STATUS": "status",
    "MERGE": "merge",
    "COMMON OPTIONS": None,
}


def same(what, lists):
    """Each list of `lists` (name -> set) is the same; says what one lacks."""
    union = set().union(*lists.values())
    for name, names in lists.items():
        missing = union - names
        if missing:
            fail(f"{what}: {name} lacks {' '.join(sorted(missing))}")


def main():
    source, vemlox, report, shard, check = sys.argv[1:6]
    script = open(f"{source}/docs/completion/vemlox.bash").read()
    completion = functions(script)

    def man(command):
        return man_options(open(f"{source}/docs/man/{command}.1").read())

    # vemlox: the options and which of them take a value.
    names, values = vemlox_usage(usage(vemlox))
    words, mentioned = offered(completion["_vemlox"])
    same("vemlox", {"--help": names, "the completion": words, "vemlox(1) OPTIONS": man("vemlox").get("OPTIONS", set())})
    m = re.search(r"case \$\{COMP_WORDS\[i\]\} in\s*\n\s*([-|\w]+)\) \(\(i\+\+\)\)", completion["_vemlox"])
    skipped = set(m.group(1).split("|")) if m else set()
    same("vemlox's options that take a value", {"--help": values, "the completion's skip over values": skipped})
    if mentioned - names:
        fail(f"vemlox: the completion names {' '.join(sorted(mentioned - names))}, which --help does not")

    # vemlox-report and vemlox-check: one list each.
    for command, program, function in (("vemlox-report", report, "_vemlox_report"),
                                       ("vemlox-check", check, "_vemlox_check")):
        names = option_lines(usage(program))
        words, mentioned = offered(completion[function])
        same(command, {"--help": names, "the completion": words,
                       f"{command}(1) OPTIONS": man(command).get("OPTIONS", set())})
        if mentioned - names:
            fail(f"{command}: the completion names {' '.join(sorted(mentioned - names))}, which --help does not")

    # vemlox-shard: mode by mode, and the options every mode has.
    modes, common = shard_usage(usage(shard))
    arms, first = shard_branches(completion["_vemlox_shard"])
    pages = {}
    for section, names in man("vemlox-shard").items():
        if section not in SHARD_SECTIONS:
            fail(f"vemlox-shard(1): section {section} describes options of no known mode: "
                 f"{' '.join(sorted(names))} (add it to SHARD_SECTIONS)")
            continue
        pages.setdefault(SHARD_SECTIONS[section], set()).update(names)
    same("vemlox-shard's modes", {"--help": set(modes), "the completion": set(first) - {"--help", "--version"},
                                  "the completion's case arms": set(arms) - {"*"}})
    same("vemlox-shard's common options", {"--help": common, "vemlox-shard(1) COMMON OPTIONS": pages.get(None, set()),
                                           "the completion of the mode": {w for w in first if w.startswith("--")}})
    for mode, names in modes.items():
        words, mentioned = offered(arms.get(mode, ""))
        # Every mode's completion offers --help as well.
        same(f"vemlox-shard {mode}", {"--help": names, "the completion": words - common,
                                      "vemlox-shard(1)": pages.get(mode, set())})
        if mentioned - names - common:
            fail(f"vemlox-shard {mode}: the completion names {' '.join(sorted(mentioned - names - common))}, "
                 "which --help does not")

    if failures:
        sys.exit(1)
    print("ok: the usage texts, the completion and the manual pages list the same options")


main()
