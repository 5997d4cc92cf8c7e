#!/usr/bin/env python3
"""Keeps the source layout true: every #include between folders of src/ must
be an edge of the table below, and the table itself must have no cycle.

A folder lists the folders it may include. Adding an edge is a design
decision: put it here, in the same change, and check that the table still
reads top-down.
"""
import os
import re
import sys

ALLOWED = {
    'platform': [],
    'base': ['platform'],
    'crypt': ['platform', 'base'],
    'tasks': ['platform', 'base', 'crypt'],
    'remote': ['platform', 'base'],
    'ftp/wire': ['platform', 'base'],
    'ftp': ['platform', 'base', 'crypt', 'tasks', 'remote', 'ftp/wire'],
    'sftp/wire': ['platform', 'base'],
    'sftp': ['platform', 'base', 'tasks', 'remote', 'sftp/wire'],
    'protocols': ['platform', 'base', 'crypt', 'tasks', 'remote', 'ftp', 'sftp'],
    'html': ['platform', 'base', 'tasks'],
    'engine': ['platform', 'base', 'crypt', 'tasks', 'remote', 'protocols', 'html'],
    'app': ['platform', 'base', 'crypt', 'tasks', 'ftp', 'engine'],
    'cli': ['platform', 'base', 'crypt', 'tasks', 'ftp', 'engine', 'app'],
    'ui': ['platform', 'base', 'crypt', 'tasks', 'ftp', 'html', 'engine', 'app', 'cli'],
    'main.cpp': ['app', 'cli', 'ui', 'sftp'],
    'cli_main.cpp': ['cli', 'sftp'],
}
# Made by the build from app/ProgramVersion.h.in; it holds constants only.
GENERATED = {'ProgramVersion.h'}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(path):
    parts = path.split('/')
    if len(parts) == 1:
        return path
    if parts[0] in ('ftp', 'sftp') and len(parts) > 2 and parts[1] == 'wire':
        return parts[0] + '/wire'
    return parts[0]


def find_cycle(graph):
    state = {}

    def visit(node, trail):
        state[node] = 'open'
        for nxt in graph.get(node, []):
            if state.get(nxt) == 'open':
                return trail + [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [node])
                if found:
                    return found
        state[node] = 'done'
        return None

    for node in graph:
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main(src):
    problems = []
    cycle = find_cycle(ALLOWED)
    if cycle:
        problems.append('the table has a cycle: ' + ' -> '.join(cycle))
    for node, targets in ALLOWED.items():
        for target in targets:
            if target not in ALLOWED:
                problems.append(f'the table names an unknown folder: {node} -> {target}')
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp', '.h.in')):
                continue
            path = os.path.relpath(os.path.join(root, name), src).replace(os.sep, '/')
            here = folder_of(path)
            if here not in ALLOWED:
                problems.append(f'{path}: folder "{here}" is not in the table')
                continue
            with open(os.path.join(root, name), encoding='utf-8') as handle:
                text = handle.read()
            for included in INCLUDE.findall(text):
                if included in GENERATED:
                    continue
                if '/' not in included:
                    problems.append(f'{path}: include "{included}" without its folder')
                    continue
                there = folder_of(included)
                if there != here and there not in ALLOWED[here]:
                    problems.append(f'{path}: {here} -> {there} ("{included}") is not an allowed edge')
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'src')))
