#!/usr/bin/env python3
"""Runs kovra and quorl of two builds on the same inputs and compares what each run leaves: the
exit code, the bytes of the output file (or its absence) and the bytes of standard output, the
report's place apart (it names an address in each build's own code). The inputs are the examples
in examples/ and seeded random ones: kovra shapes of every magnitude, sign and spelling, invalid
texts and overflows among them, and quorl grids of every density, with short, long and missing
rows, carriage returns, byte 26 and headers out of range.

  compare_builds.py REFERENCE_BUILD OTHER_BUILD [--emulator PROGRAM] [--cases N] [--seed S]

A build is a build tree holding kovra/kovra and quorl/quorl; --emulator runs the other build's
programs through PROGRAM (qemu-i386). Where the other build's floating-point unit raises no trap
(qemu's user-mode emulator only flags the x87's exceptions), a run that traps in the reference
would never end there: such inputs are counted and left out, and the script says so. Exits 1 on
any difference, printing each one.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TRAP_CODES = {200, 205, 207}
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
    parser.add_argument("--cases", type=int, default=300, help="random inputs per program")
    parser.add_argument("--seed", type=int, default=31)
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    prefix = [args.emulator] if args.emulator else []

    def command(build, program):
        return [os.path.abspath(os.path.join(build, program, program))]

    rng = random.Random(args.seed)
    cases = []
    for program in ("kovra", "quorl"):
        with open(os.path.join(root, "examples", program + ".in"), "rb") as f:
            cases.append((program, "example", f.read()))
    cases += [("kovra", "random %d" % i, kovra_input(rng)) for i in range(args.cases)]
    cases += [("quorl", "random %d" % i, quorl_input(rng)) for i in range(args.cases)]

    # Does the other build's floating-point unit trap? kovra on an overflow answers at once where
    # it does, and never ends where it does not.
    probe = run(prefix + command(args.other, "kovra"), "kovra", b"1e400 1\n", timeout=5)
    traps = probe[0] != "timeout"

    def compare(case):
        program, name, data = case
        expected = run(command(args.reference, program), program, data, timeout=60)
        if not traps and expected[0] in TRAP_CODES:
            return ("left out", case, expected, None)
        got = run(prefix + command(args.other, program), program, data, timeout=60)
        return ("same" if got == expected else "different", case, expected, got)

    with ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(compare, cases))
    differences = [r for r in results if r[0] == "different"]
    left_out = [r for r in results if r[0] == "left out"]
    for _, (program, name, data), expected, got in differences:
        print("%s, %s input %r:\n  reference %r\n  other     %r" %
              (program, name, data[:120], expected, got))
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
