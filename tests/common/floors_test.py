#!/usr/bin/env python3
"""The floors of common/: every file includes only files of its own floor or lower ones.

Each unit (a header with its sources, the POSIX, Win32 and Linux-only halves one unit) includes
units of common/ only downwards: the include graph between units has no cycle. The arithmetic
(common/arithmetic/) includes nothing of common/ but itself and the failure codes, so that it
links alone. Fails naming the cycle or the include that breaks a floor.
   floors_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
INCLUDE = re.compile(r'#include "(common/[^"]+)"')
ARITHMETIC_MAY_INCLUDE = re.compile(r'common/(arithmetic/.*|failure_codes\.h)$')


def unit(path):
    return re.sub(r'(_posix|_win32|_linux)?\.(h|cpp)$', '', path)


includes = {}
failures = []
for source in sorted((root / 'common').rglob('*')):
    if source.suffix not in ('.h', '.cpp'):
        continue
    name = source.relative_to(root).as_posix()
    for included in INCLUDE.findall(source.read_text()):
        if name.startswith('common/arithmetic/') and not ARITHMETIC_MAY_INCLUDE.match(included):
            failures.append(f'{name} includes {included}, above the arithmetic')
        if unit(included) != unit(name):
            includes.setdefault(unit(name), set()).add(unit(included))

state = {}  # unit: 'open' while its includes are being followed, 'done' after


def follow(name, path):
    if state.get(name) == 'open':
        failures.append('a cycle: ' + ' -> '.join(path[path.index(name):] + [name]))
        return
    if state.get(name) == 'done':
        return
    state[name] = 'open'
    for included in sorted(includes.get(name, ())):
        follow(included, path + [name])
    state[name] = 'done'


for name in sorted(includes):
    follow(name, [])
print('\n'.join(failures) or f'{len(includes)} units of common/ on their floors')
sys.exit(1 if failures else 0)
