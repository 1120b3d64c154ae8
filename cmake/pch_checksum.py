#!/usr/bin/env python3
"""Runs a compile command (clang's launcher for the targets with a precompiled header, see
xq_precompile_header in xq.cmake) and, when it builds a precompiled header, writes beside it
<header>.sum: a checksum of what the header was built from, which the compiler cache hashes in
place of the header itself for the files that use it (CCACHE_PCH_EXTSUM, set by
scripts/env.sh).

The compiled header names the files it was built from by their absolute paths, so that its bytes
differ in every checkout of the tree, and the cache served no file that uses it to a checkout at
another path. The checksum is taken over the same things that make the header, with the paths of
the tree written relative to its top:
- the compiler (its path, size and modification time, as the cache checks it);
- the command's arguments;
- the working folder;
- each file that the compiler read (its dependency file), by path and content.
Two headers with one checksum are the same but for those paths, and the objects compiled with
either are the same but for the name of the folder they were compiled in.

Usage: pch_checksum.py <source root> <command...>
"""

import hashlib
import os
import re
import shlex
import subprocess
import sys


def creates_pch(args):
    """The output file when the command compiles a precompiled header, else None."""
    if "-emit-pch" not in args or "-o" not in args:
        return None
    return args[args.index("-o") + 1]


def dependency_file(args):
    return args[args.index("-MF") + 1] if "-MF" in args else None


def read_dependencies(path):
    """The prerequisites of a make-style dependency file, in order."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read().replace("\\\n", " ")
    _, _, prerequisites = text.partition(": ")
    names = []
    current = ""
    escaped = False
    for char in prerequisites:
        if escaped:
            current += char
            escaped = False
        elif char == "\\":
            escaped = True
        elif char.isspace():
            if current:
                names.append(current)
            current = ""
        else:
            current += char
    if current:
        names.append(current)
    return names


def checksum(root, args, depfile):
    root = os.path.realpath(root)

    def relative(text):
        return re.sub(re.escape(root) + "(?=/|$)", "@ROOT@", text)

    digest = hashlib.sha256(b"xq precompiled header checksum 1\0")
    compilers = [a for a in args if os.path.basename(a) != "ccache"]
    compiler = os.path.realpath(compilers[0]) if os.path.sep in compilers[0] else compilers[0]
    info = os.stat(compiler) if os.path.exists(compiler) else None
    digest.update(f"compiler {compiler} {info and info.st_size} {info and info.st_mtime_ns}\0"
                  .encode())
    for arg in args:
        digest.update(f"arg {relative(arg)}\0".encode("utf-8", "surrogateescape"))
    digest.update(f"cwd {relative(os.getcwd())}\0".encode("utf-8", "surrogateescape"))
    for name in read_dependencies(depfile):
        path = os.path.realpath(name)
        with open(path, "rb") as f:
            content = hashlib.sha256(f.read()).hexdigest()
        digest.update(f"file {relative(path)} {content}\0".encode("utf-8", "surrogateescape"))
    return digest.hexdigest()


def main():
    root, args = sys.argv[1], sys.argv[2:]
    output = creates_pch(args)
    if output is None:
        os.execvp(args[0], args)
    # A checksum left from an earlier header must never stand for this one.
    sum_path = output + ".sum"
    if os.path.exists(sum_path):
        os.remove(sum_path)
    status = subprocess.call(args)
    if status != 0:
        return status
    depfile = dependency_file(args)
    if depfile is None:
        sys.exit("pch_checksum.py: no dependency file (-MF) in " + shlex.join(args))
    temporary = sum_path + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(checksum(root, args, depfile) + "\n")
    os.replace(temporary, sum_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
