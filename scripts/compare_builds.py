#!/usr/bin/env python3
"""Runs kovra and quorl of two builds on the same inputs and compares what each run leaves: the
exit code, the bytes of the output file (or its absence) and the bytes of standard output, the
report's place apart (it names an address in each build's own code). The inputs are the examples
in examples/ and seeded random ones: kovra shapes of every magnitude, sign and spelling, invalid
texts and overflows among them, and quorl grids of every density, with short, long and missing
rows, carriage returns, byte 26 and headers out of range.

  compare_builds.py REFERENCE_BUILD OTHER_BUILD [--emulator COMMAND] [--unit-traps] [--cases N]
                    [--seed S] [--timeout SECONDS]

A build is a build tree holding kovra/kovra and quorl/quorl, or kovra/kovra.exe and
quorl/quorl.exe; --emulator runs the other build's programs through COMMAND (qemu-i386, or
scripts/wine_run.sh for a Windows build). Besides the random inputs, a few that end in each of
kovra's traps (205, 207) are always compared. Where the other build's floating-point unit raises no
trap (qemu's user-mode emulator only flags the x87's exceptions), a run that traps in the reference
would never end there: such inputs are counted and left out, and the script says so. --unit-traps
says that it raises them (a processor, the x86 guest of scripts/guest/): every input is compared,
and a run that does not end within the timeout (60 s by default) is a difference. Exits 1 on any
difference, printing each one.
"""
import argparse
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TRAP_CODES = {200, 205, 207}
# kovra inputs whose runs end in a trap: overflows in reading, scaling and the search (205), and
# infinity meeting an invalid operation (207).
TRAP_INPUTS = [b"1e400 1\n", b"1e5119 1\n", b"x 1e400\n", b"1e103 1e103\n", b"1e5120 1\n",
               b"1 -1e5120\n"]
# "Runtime error NNNN at XXXXXXXX": the place differs from build to build, the rest may not.
REPORT_PLACE = re.compile(rb"( at )[0-9A-F]{8}")


def run(command, program, data, timeout):
    """One run in a scratch directory: (exit code, output file bytes or None, standard output)."""
    with tempfile.TemporaryDirectory(prefix="kq-compare-") as scratch:
        with open(os.path.join(scratch, program + ".in"), "wb") as f:
            f.write(data)
        try:
            done = subprocess.run(command, cwd=scratch, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, timeout=timeout, check=False)
        except subprocess.TimeoutExpired:
            return ("timeout", None, b"")
        out_path = os.path.join(scratch, program + ".out")
        out = open(out_path, "rb").read() if os.path.exists(out_path) else None
        return (done.returncode, out, REPORT_PLACE.sub(rb"\1........", done.stdout))


def real_text(rng):
    """A real as a person or a careless program might write it."""
    kind = rng.randrange(10)
    if kind == 0:
        return str(rng.randint(-10**6, 10**6))
    if kind == 1:
        return "%.*f" % (rng.randrange(0, 12), rng.uniform(-1000, 1000))
    if kind == 2:
        return "%.*e" % (rng.randrange(0, 20), rng.uniform(-10, 10) * 10.0 ** rng.randint(-30, 30))
    if kind == 3:  # near the ends of the double and extended ranges: overflows and underflows
        return "%de%d" % (rng.randint(1, 99), rng.choice([308, 309, 400, 4931, 4932, 5119, 5120,
                                                          -308, -324, -400, -4950, -5000]))
    if kind == 4:
        return "".join(rng.choice("0123456789") for _ in range(rng.randrange(15, 26)))
    if kind == 5:
        return "0." + "".join(rng.choice("0123456789") for _ in range(rng.randrange(1, 25)))
    if kind == 6:
        return rng.choice(["1e", "x", "3,5", ".", "-", "1.2.3", "e5", "--1", "1e+", "+.5"])
    if kind == 7:
        return "%g" % (rng.uniform(0, 2) * 10.0 ** rng.randint(100, 160))
    return "%.*g" % (rng.randrange(1, 18), rng.uniform(0, 50))


def kovra_input(rng):
    separator = rng.choice([" ", "  ", "\t", "\n", " \r\n"])
    ending = rng.choice(["\n", "\r\n", "", " junk\n", "\x1a1 1"])
    return (real_text(rng) + separator + real_text(rng) + ending).encode()


def quorl_input(rng):
    n = rng.choice([0, 1, 2, 3, rng.randrange(1, 40), rng.randrange(1, 400)])
    m = rng.choice([0, 1, 2, rng.randrange(1, 70), rng.randrange(1, 300), rng.randrange(60, 1200)])
    density = rng.random()
    header = rng.choice(["%d %d\n", "%d\n%d\n", "  %d %d  trailing words\r\n", "$%x %d\n"])
    if header.startswith("$"):
        text = "$%x %d\n" % (n, m)
    else:
        text = header % (n, m)
    if rng.randrange(40) == 0:
        text = rng.choice(["2147483648 4\n", "1 1000002\n", "x 3\n", "3.0 4\n"])
    rows = []
    for _ in range(n):
        width = m if rng.randrange(6) else rng.randrange(0, m + 5)
        row = "".join("1" if rng.random() < density else rng.choice("0 .x") for _ in range(width))
        rows.append(row + rng.choice(["\n", "\n", "\r\n", "\r\r\n"]))
    if rows and rng.randrange(20) == 0:
        rows.insert(rng.randrange(len(rows)), "\x1a")
    if rows and rng.randrange(10) == 0:
        del rows[rng.randrange(len(rows)):]
    return (text + "".join(rows)).encode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("reference")
    parser.add_argument("other")
    parser.add_argument("--emulator", default=None)
    parser.add_argument("--unit-traps", action="store_true",
                        help="the other build's unit raises its traps: compare every input")
    parser.add_argument("--cases", type=int, default=300, help="random inputs per program")
    parser.add_argument("--seed", type=int, default=31)
    parser.add_argument("--timeout", type=int, default=60, help="seconds a run may take")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    prefix = shlex.split(args.emulator) if args.emulator else []
    if prefix and os.sep in prefix[0]:
        prefix[0] = os.path.abspath(prefix[0])  # the runs start in scratch directories

    def command(build, program):
        path = os.path.abspath(os.path.join(build, program, program))
        return [path if os.path.exists(path) else path + ".exe"]

    rng = random.Random(args.seed)
    cases = []
    for program in ("kovra", "quorl"):
        with open(os.path.join(root, "examples", program + ".in"), "rb") as f:
            cases.append((program, "example", f.read()))
    cases += [("kovra", "trap %d" % i, data) for i, data in enumerate(TRAP_INPUTS)]
    cases += [("kovra", "random %d" % i, kovra_input(rng)) for i in range(args.cases)]
    cases += [("quorl", "random %d" % i, quorl_input(rng)) for i in range(args.cases)]

    # Does the other build's floating-point unit trap? kovra on an overflow answers at once where
    # it does, and never ends where it does not.
    traps = args.unit_traps or run(prefix + command(args.other, "kovra"), "kovra", b"1e400 1\n",
                                   timeout=5)[0] != "timeout"

    def compare(case):
        program, name, data = case
        expected = run(command(args.reference, program), program, data, timeout=args.timeout)
        if not traps and expected[0] in TRAP_CODES:
            return ("left out", case, expected, None)
        got = run(prefix + command(args.other, program), program, data, timeout=args.timeout)
        return ("same" if got == expected else "different", case, expected, got)

    # Each difference is printed as soon as it is known, so that a run stopped from outside (a
    # timeout around a slow emulator) still names the cases found so far.
    results = []
    with ThreadPoolExecutor(max_workers=2) as pool:
        for result in pool.map(compare, cases):
            results.append(result)
            verdict, (program, name, data), expected, got = result
            if verdict == "different":
                print("%s, %s input %r:\n  reference %r\n  other     %r" %
                      (program, name, data[:120], expected, got), flush=True)
    differences = [r for r in results if r[0] == "different"]
    left_out = [r for r in results if r[0] == "left out"]
    codes = {}
    for _, (program, _, _), expected, _ in results:
        codes.setdefault(program, set()).add(expected[0])
    for program in ("kovra", "quorl"):
        print("%s: exit codes met %s" % (program, sorted(codes.get(program, ()), key=str)))
    if left_out:
        print("%d inputs that trap in the reference left out: the other build's unit raises no "
              "trap (%r on 1e400 did not end in 5 s)" % (len(left_out), args.emulator or "it"))
    compared = len(results) - len(left_out)
    print("%d compared, %d the same, %d different" %
          (compared, compared - len(differences), len(differences)))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
