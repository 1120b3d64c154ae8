#!/usr/bin/env python3
"""Writes the batch files that compile several test files of one program as one translation unit
(see xq_finish_tests in xq.cmake).

Usage: test_batches.py <source root> <input> <batch folder> <output> <files a batch holds at most>

The input has a line "group<TAB><name>" before the files of each group, "file<TAB><object><TAB>
<source>": files of one program that are compiled with the same options, definitions and
libraries, in their order. The output is a CMake file that lists the batches (xq_test_batches)
and, for each, its file (xq_test_batch_<name>_source) and the objects it replaces
(xq_test_batch_<name>_objects).

A batch first includes every header that its files include, then each file inside a namespace of
its own (xq_test_file_<n>), so that the names one file defines with internal linkage, its using
directives and its fixtures cannot meet another file's: each file's own #include lines then find
their headers included already. The macros a file defines are undefined after it. A file joins a
batch only if that is all it needs: one that opens a named namespace (it may define or specialise
something of another namespace) or declares a variable of another file (extern), includes a file of the tree that is not a guarded header or
cannot be found there, or includes a header after its first line of code, is compiled alone."""
import os
import re
import sys

root, input_list, folder, output, size = sys.argv[1:6]
root = os.path.realpath(root)
size = int(size)
include_line = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)
comment = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
named_namespace = re.compile(r'^\s*(inline\s+)?namespace\s+[A-Za-z_][\w:]*\s*\{', re.M)
defined_macro = re.compile(r'^\s*#\s*define\s+([A-Za-z_]\w*)', re.M)
guard = re.compile(r'^\s*#\s*(pragma\s+once|ifndef\s+\w+\s*\n\s*#\s*define\s)', re.M)


def relative(path):
    return os.path.relpath(path, root)


def resolve(name, including):
    for base in (os.path.dirname(including), root):
        path = os.path.realpath(os.path.join(base, name))
        if os.path.isfile(path):
            if path.startswith(root + os.sep) and '/build/' not in path[len(root):]:
                return path
            return None
    return None


def plan(source):
    """The lines a batch includes ahead of the file, and the macros it defines; None when the file
    must be compiled alone."""
    try:
        text = comment.sub('', open(source, errors='replace').read())
    except OSError:
        return None
    if (named_namespace.search(text) or re.search(r'\bmain\s*\(', text) or
            re.search(r'^\s*extern\s+(?!"C")', text, re.M)):
        return None
    lines = []
    last_include = 0
    for m in include_line.finditer(text):
        last_include = m.end()
        if m.group(1) == '<':
            lines.append('#include <%s>' % m.group(2))
            continue
        header = resolve(m.group(2), source)
        if header is None or not header.endswith(('.h', '.hpp')):
            return None
        header_text = open(header, errors='replace').read()
        if not guard.search(header_text):
            return None
        lines.append('#include "%s"' % relative(header))
    # Code ahead of an #include would be seen by the header only when the file is alone.
    head = re.sub(r'^\s*#.*$', '', text[:last_include], flags=re.M)
    if head.strip():
        return None
    return lines, defined_macro.findall(text)


groups = []
for line in open(input_list):
    fields = line.rstrip('\n').split('\t')
    if fields[0] == 'group':
        groups.append((fields[1], []))
    elif fields[0] == 'file' and groups:
        groups[-1][1].append((fields[1], fields[2]))

os.makedirs(folder, exist_ok=True)
written = set()
cmake = []
names = []
for group, files in groups:
    joinable = []
    for obj, source in files:
        p = plan(source)
        if p is not None:
            joinable.append((obj, source, p))
    count = (len(joinable) + size - 1) // size if len(joinable) > 1 else 0
    for k in range(count):
        # Files spread evenly over the group's batches.
        members = joinable[k * len(joinable) // count:(k + 1) * len(joinable) // count]
        if len(members) < 2:
            continue
        name = '%s_%d' % (group, k)
        head, body = [], []
        for n, (obj, source, (lines, macros)) in enumerate(members):
            for l in lines:
                if l not in head:
                    head.append(l)
            body.append('namespace xq_test_file_%d {\n#include "%s"\n}  // namespace xq_test_file_%d\n'
                        % (n, relative(source), n))
            body += ['#undef %s\n' % m for m in dict.fromkeys(macros)]
        text = ('// Test files compiled together; generated from the files by cmake/test_batches.py.\n'
                + ''.join(l + '\n' for l in head) + '\n' + ''.join(body))
        path = os.path.join(folder, name + '.cpp')
        written.add(path)
        if not os.path.exists(path) or open(path).read() != text:
            with open(path, 'w') as f:
                f.write(text)
        names.append(name)
        cmake.append('set(xq_test_batch_%s_source "%s")\n' % (name, path))
        cmake.append('set(xq_test_batch_%s_objects "%s")\n' % (name, ';'.join(m[0] for m in members)))
cmake.insert(0, 'set(xq_test_batches "%s")\n' % ';'.join(names))
for stale in os.listdir(folder):
    path = os.path.join(folder, stale)
    if path.endswith('.cpp') and path not in written:
        os.remove(path)
text = ''.join(cmake)
if not os.path.exists(output) or open(output).read() != text:
    with open(output, 'w') as f:
        f.write(text)
