#!/usr/bin/env python3
"""Differential check of archwarden's command-line parser against CPython's argparse.

The test program prints the command tree; this script builds one argparse parser per command
from it, generates command lines for each (options shuffled, values joined by "=" or given
apart, bare values, positionals among options, "--", "-", wrong words, repeats, unknown
options), and asks both parsers. They must agree on whether a line is taken and, when it is, on
every value. The relations argparse has no form for (an option that requires another, required
unless another is given, an option that overrides its partner) are checked here
from the tree after argparse has parsed. DIFFERENCES.md beside this script lists what the two
parsers do differently by design; the generator leaves those shapes out.

Usage: differential.py <cli_tree_dump> [--lines-per-command N] [--seed S]
"""
import argparse
import json
import random
import re
import subprocess
import sys

SEP = "\x1f"
NUMBER = re.compile(r"^\+?[0-9]+$")


class Refused(Exception):
    pass


class RaisingParser(argparse.ArgumentParser):
    def error(self, message):
        raise Refused(message)


def number_type(option):
    def convert(text):
        if not NUMBER.match(text):
            raise argparse.ArgumentTypeError("not a number")
        value = int(text)
        if value < option["min"] or value > option["max"]:
            raise argparse.ArgumentTypeError("out of range")
        return str(value)
    return convert


def word_type(option):
    def convert(text):
        pieces = text.split(option["delimiter"]) if option["delimiter"] else [text]
        for piece in pieces:
            if piece not in option["words"]:
                raise argparse.ArgumentTypeError("not a word")
        return pieces
    return convert


def text_type(option):
    def convert(text):
        return text.split(option["delimiter"]) if option["delimiter"] else [text]
    return convert


class Once(argparse.Action):
    """Stores one value and refuses a second occurrence, as our parser does."""

    def __call__(self, parser, namespace, values, option_string=None):
        if self.dest in namespace._given:
            raise Refused(f"{option_string} given twice")
        namespace._given[self.dest] = len(namespace._order)
        namespace._order.append(self.dest)
        setattr(namespace, self.dest, values)


class OnceFlag(argparse.Action):
    def __init__(self, option_strings, dest, **kwargs):
        super().__init__(option_strings, dest, nargs=0, **kwargs)

    def __call__(self, parser, namespace, values, option_string=None):
        if self.dest in namespace._given:
            raise Refused(f"{option_string} given twice")
        namespace._given[self.dest] = len(namespace._order)
        namespace._order.append(self.dest)
        setattr(namespace, self.dest, True)


class Collect(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        namespace._given[self.dest] = len(namespace._order)
        namespace._order.append(self.dest)
        current = getattr(namespace, self.dest, None) or []
        setattr(namespace, self.dest, current + values)


def build_parser(command):
    parser = RaisingParser(prog=command["path"], allow_abbrev=False, add_help=False)
    by_id = {o["id"]: o for o in command["options"]}
    exclusive = {}
    for group in command["groups"]:
        g = parser.add_mutually_exclusive_group(required=group["required"])
        for member in group["members"]:
            exclusive[member] = g
    for o in command["options"]:
        if o["conflicts"] and o["id"] not in exclusive and o["conflicts"] not in exclusive:
            g = parser.add_mutually_exclusive_group()
            exclusive[o["id"]] = g
            exclusive[o["conflicts"]] = g
    for o in command["options"]:
        kind = o["kind"]
        if kind == "unsigned":
            convert = number_type(o)
        elif o["words"]:
            convert = word_type(o)
        else:
            convert = text_type(o)
        if o["positional"]:
            kwargs = {"type": convert, "default": None}
            if kind == "text-list":
                del kwargs["type"]
                kwargs["nargs"] = "*"
                kwargs["action"] = Collect
                kwargs["default"] = []
            elif not o["required"] or o["required_unless"]:
                kwargs["nargs"] = "?"
            parser.add_argument(o["id"], **kwargs)
            continue
        names = ["--" + o["long"]] + (["-" + o["short"]] if o["short"] else [])
        target = exclusive.get(o["id"], parser)
        kwargs = {"dest": o["id"], "default": None}
        if o["required"] and o["id"] not in exclusive:
            kwargs["required"] = True
        if kind == "flag":
            target.add_argument(*names, action=OnceFlag, **kwargs)
            continue
        kwargs["type"] = convert
        if kind in ("word-list", "text-list"):
            kwargs["action"] = Collect
        else:
            kwargs["action"] = Once
        if o["bare"] is not None:
            kwargs["nargs"] = "?"
            kwargs["const"] = [o["bare"]] if kind != "unsigned" else o["bare"]
        target.add_argument(*names, **kwargs)
    return parser


def argparse_verdict(command, words):
    """None when refused, else the values by option id as the test program writes them."""
    parser = build_parser(command)
    namespace = argparse.Namespace()
    namespace._given = {}
    namespace._order = []
    try:
        parsed = parser.parse_intermixed_args(words, namespace=namespace)
    except Refused:
        return None
    given = set(parsed._given)
    # An option that overrides a partner: of the two, the later one counts.
    for o in command["options"]:
        partner = o["overrides"]
        if partner and o["id"] in given and partner in given:
            earlier = o["id"] if parsed._given[o["id"]] < parsed._given[partner] else partner
            given.discard(earlier)
            setattr(parsed, earlier, None)
    values = {}
    for o in command["options"]:
        value = getattr(parsed, o["id"], None)
        if o["positional"]:
            if o["kind"] == "text-list":
                value = [piece for piece in (value or [])]
                if value:
                    given.add(o["id"])
            elif value is not None:
                given.add(o["id"])
                value = value[0] if isinstance(value, list) else value
        if o["kind"] == "flag":
            values[o["id"]] = bool(value)
        elif o["kind"] in ("word-list", "text-list"):
            values[o["id"]] = list(value or [])
        else:
            if isinstance(value, list):
                value = value[0]
            if value is None and o["default"] is not None:
                value = o["default"]
            values[o["id"]] = value
    # The relations argparse cannot declare.
    for o in command["options"]:
        if o["required"] and o["required_unless"] and o["id"] not in given \
                and o["required_unless"] not in given:
            return None
        if o["requires"] and o["id"] in given and o["requires"] not in given:
            return None
    return values


def normalise(command, values):
    out = {}
    for o in command["options"]:
        value = values[o["id"]]
        if o["kind"] == "unsigned" and value is not None:
            value = str(int(value))
        if o["kind"] == "word-list":
            value = list(value)
        out[o["id"]] = value
    return out


SAMPLE_TEXTS = ["a", "src/x.ts", "b,c", "-", "", "HEAD~1", "x=y", "allowed[0]", "a b"]
SAMPLE_NUMBERS = ["0", "7", "010", "+3", "4294967295", "4294967296", "18446744073709551616",
                  "x", "0x10", ""]


def sample_value(rng, o):
    if o["kind"] == "unsigned":
        return rng.choice(SAMPLE_NUMBERS)
    if o["words"]:
        words = list(o["words"])
        pick = rng.random()
        if pick < 0.1:
            return rng.choice(words).upper()
        if pick < 0.2 and o["delimiter"]:
            return ",".join(rng.choice(words) for _ in range(rng.randint(2, 3)))
        return rng.choice(words)
    return rng.choice(SAMPLE_TEXTS)


def generate(rng, command):
    """One command line (the words after the command path)."""
    words = []
    named = [o for o in command["options"] if not o["positional"]]
    positionals = [o for o in command["options"] if o["positional"]]
    chosen = rng.sample(named, k=rng.randint(0, min(len(named), 5))) if named else []
    for o in chosen:
        repeats = 2 if rng.random() < 0.08 else 1
        for _ in range(repeats):
            name = "--" + o["long"]
            if o["short"] and rng.random() < 0.4:
                name = "-" + o["short"]
            if o["kind"] == "flag":
                words.append(name)
                continue
            if o["bare"] is not None and rng.random() < 0.3:
                words.append(name)
                continue
            if rng.random() < 0.05:
                words.append(name)  # a value left out
                continue
            value = sample_value(rng, o)
            form = rng.random()
            if form < 0.4 or (value.startswith("-") and value != "-"):
                if name.startswith("--"):
                    words.append(name + "=" + value)
                else:
                    words.append(name + value if value and form < 0.2 else name + "=" + value)
            else:
                words.extend([name, value])
    bare_count = rng.randint(0, 3) if positionals else (1 if rng.random() < 0.1 else 0)
    for _ in range(bare_count):
        words.insert(rng.randint(0, len(words)), rng.choice(["p1", "p2", "lib", "-"]))
    if rng.random() < 0.08:
        words.insert(rng.randint(0, len(words)), "--no-such-option")
    if rng.random() < 0.08 and positionals:
        words.extend(["--", rng.choice(["p3", "-", "a=b"])])
    # Keep only the shapes both parsers are meant to read alike (see DIFFERENCES.md).
    if any(w.startswith("-") and w != "-" and w[1:2].isdigit() for w in words):
        return None
    if any(w.startswith("-") and " " in w for w in words):
        return None
    return words


def leaves(tree):
    stack = [tree]
    while stack:
        node = stack.pop()
        if node["path"] and not (node["subcommands"] and node["subcommand_need"] == 2):
            yield node
        stack.extend(node["subcommands"])


def main():
    args = argparse.ArgumentParser()
    args.add_argument("dump")
    args.add_argument("--lines-per-command", type=int, default=300)
    args.add_argument("--seed", type=int, default=25)
    options = args.parse_args()
    tree = json.loads(subprocess.run([options.dump, "--tree"], check=True, capture_output=True,
                                     text=True).stdout)
    rng = random.Random(options.seed)
    cases = []
    for command in leaves(tree):
        made = 0
        while made < options.lines_per_command:
            words = generate(rng, command)
            if words is None:
                continue
            cases.append((command, words))
            made += 1
    lines = "".join(SEP.join(command["path"].split(" ") + words) + "\n"
                    for command, words in cases)
    result = subprocess.run([options.dump, "--parse"], input=lines, check=True,
                            capture_output=True, text=True)
    answers = [json.loads(line) for line in result.stdout.splitlines()]
    assert len(answers) == len(cases), (len(answers), len(cases))
    failures = 0
    accepted = 0
    for (command, words), ours in zip(cases, answers):
        theirs = argparse_verdict(command, words)
        line = " ".join([command["path"]] + [repr(w) for w in words])
        if ours["ok"] != (theirs is not None):
            failures += 1
            if failures <= 20:
                print(f"verdicts differ for {line}: ours {ours}, argparse {theirs}")
            continue
        if not ours["ok"]:
            continue
        accepted += 1
        if ours["path"] != command["path"]:
            failures += 1
            print(f"{line}: ours chose {ours['path']}")
            continue
        mine = normalise(command, ours["values"])
        other = normalise(command, theirs)
        if mine != other:
            failures += 1
            if failures <= 20:
                print(f"values differ for {line}:\n  ours     {mine}\n  argparse {other}")
    print(f"argparse differential: {len(cases)} command lines, {accepted} accepted by both, "
          f"{failures} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
