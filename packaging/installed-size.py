#!/usr/bin/env python3
"""What installing a .deb costs on a minimal Debian 12: its Installed-Size
plus that of every package it pulls in (Pre-Depends and Depends, followed
recursively, the first of alternatives) that a debootstrap minbase system
(Essential and Priority required, and apt) does not have. Reads apt's
package lists; --recommends also follows Recommends, as apt does by default.

    packaging/installed-size.py [--recommends] build-package/dist/*.deb
"""
import re
import subprocess
import sys

FIELD = re.compile(r'^([A-Za-z-]+):[ \t]*(.*)$', re.M)


def records(text):
    for block in text.split('\n\n'):
        fields = dict(FIELD.findall(re.sub(r'\n[ \t]+', ' ', block)))
        if 'Package' in fields:
            yield fields


def relations(fields, names):
    for name in names:
        for part in fields.get(name, '').split(','):
            alternatives = [a.split()[0].split(':')[0] for a in part.split('|') if a.strip()]
            if alternatives:
                yield alternatives


def main(argv):
    names = ['Pre-Depends', 'Depends'] + (['Recommends'] if '--recommends' in argv else [])
    debs = [a for a in argv if not a.startswith('--')]
    available, provided = {}, {}
    for f in records(subprocess.run(['apt-cache', 'dumpavail'], capture_output=True, text=True, check=True).stdout):
        if f.get('Architecture') in ('amd64', 'all'):
            available.setdefault(f['Package'], f)
            for p in f.get('Provides', '').split(','):
                if p.strip():
                    provided.setdefault(p.split()[0], f['Package'])
    ours = {}
    for deb in debs:
        f = dict(FIELD.findall(subprocess.run(['dpkg-deb', '-f', deb], capture_output=True, text=True,
                                              check=True).stdout))
        ours[f['Package']] = f

    def closure(roots, have):
        seen, todo = set(), list(roots)
        while todo:
            name = todo.pop()
            name = name if name in available or name in ours else provided.get(name, name)
            if name in seen or name in have or (name not in available and name not in ours):
                continue
            seen.add(name)
            for alternatives in relations(ours.get(name) or available[name], names):
                if not any(a in seen or a in have for a in alternatives):
                    todo.append(alternatives[0])
        return seen

    minbase = closure([n for n, f in available.items()
                       if f.get('Essential') == 'yes' or f.get('Priority') == 'required'] + ['apt'], set())
    for package in ours:
        pulled = closure([package], minbase)
        size = sum(int((ours.get(n) or available[n]).get('Installed-Size', 0)) for n in pulled)
        print(f'{package}: {int(ours[package]["Installed-Size"])} KiB itself, {len(pulled) - 1} packages '
              f'beside it, {size} KiB = {size / 1024:.1f} MiB in all')


if __name__ == '__main__':
    main(sys.argv[1:])
