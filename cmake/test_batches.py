#!/usr/bin/env python3
"""Writes the batch files that compile several test files of one program as one translation unit
(see xq_test_batches in xq.cmake).

Usage: test_batches.py <source root> <input> <batch folder> <output> <files a batch holds at most>

The input has a line "group<TAB><name>" before the files of each group, "file<TAB><object><TAB>
<source><TAB><definitions><TAB><include folders>": files of one program that are compiled with the
same options and include folders, in their order; a file's definitions (NAME or NAME=VALUE) and
the include folders its libraries hand it are separated by the character 31. The output is a CMake
file that lists the batches (xq_test_batches) and, for each, its file (xq_test_batch_<name>_source),
the objects it replaces (xq_test_batch_<name>_objects) and the definitions it is compiled with
(xq_test_batch_<name>_definitions).

A batch first includes every header that its files include, then each file inside a namespace of
its own (xq_test_file_<n>), so that the names one file defines with internal linkage, its using
directives and its fixtures cannot meet another file's: each file's own #include lines then find
their headers included already. The macros a file defines are undefined after it.

A file that opens a named namespace, always the same one (namespace xq_testing { namespace { ...
} }), has its own namespace inside that one: there, the file's namespace xq_testing is a namespace
of its own too, which sees the real one's names (a using directive) and is searched before it, so
that every name the file uses means what it means when the file is compiled alone.

A file's definitions are defined before it and undefined after it, but for those that a header of
the tree it includes (or a header that one includes, and so on) names: the headers are read once,
at the top of the batch, so a batch is compiled with those definitions, and only files that have
the same ones join it. The headers that test files share therefore look up the paths that only
some files are handed by the name of their macro when the tests run (xq_test_file_path), so that
files handed different paths join one batch: a name in a string literal is no use of a macro.

A file joins a batch only if that is all it needs: one that opens named namespaces of more than one
name, or one and defines operators, printers or specialisations (which belong to that namespace
itself: argument-dependent lookup would not find them in a namespace of the file's own), declares
a variable of another file (extern), includes a file of the tree that is not a guarded header or
cannot be found there, or includes a header after its first line of code, is compiled alone."""
import functools
import os
import re
import sys

root, input_list, folder, output, size = sys.argv[1:6]
root = os.path.realpath(root)
size = int(size)
include_line = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)
comment = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
named_namespace = re.compile(r'^\s*(inline\s+)?namespace\s+([A-Za-z_][\w:]*)\s*\{', re.M)
defined_macro = re.compile(r'^\s*#\s*define\s+([A-Za-z_]\w*)', re.M)
guard = re.compile(r'^\s*#\s*(pragma\s+once|ifndef\s+\w+\s*\n\s*#\s*define\s)', re.M)


separator = chr(31)
word = re.compile(r'[A-Za-z_]\w*')


def relative(path):
    return os.path.relpath(path, root)


# Some thousand test files include many of the same headers: each header is read, and each of its
# names found, once.
@functools.lru_cache(maxsize=None)
def resolve(name, including, folders):
    for base in [os.path.dirname(including), root] + list(folders):
        path = os.path.realpath(os.path.join(base, name))
        if os.path.isfile(path):
            if path.startswith(root + os.sep) and '/build/' not in path[len(root):]:
                return path
            return None
    return None


@functools.lru_cache(maxsize=None)
def read(path):
    return comment.sub('', open(path, errors='replace').read())


@functools.lru_cache(maxsize=None)
def guarded(header):
    return guard.search(open(header, errors='replace').read()) is not None


literal = re.compile(r'R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])+\'', re.S)


def code_words(text):
    """The words of code without comments, outside its character and string literals: the names
    of macros it can use (a header that looks up a path by its macro's name, "XQ_GDB", uses no
    macro)."""
    return word.findall(literal.sub('""', text))


@functools.lru_cache(maxsize=None)
def header_parts(header, folders):
    """The words of one header and the headers of the tree it includes."""
    text = read(header)
    included = [resolve(m.group(2), header, folders) for m in include_line.finditer(text)
                if m.group(1) == '"']
    return frozenset(code_words(text)), tuple(h for h in included if h is not None)


def header_words(headers, folders):
    """Every word of the tree's headers that the given headers include, themselves among them."""
    words = set()
    seen = set()
    pending = list(headers)
    while pending:
        header = pending.pop()
        if header in seen:
            continue
        seen.add(header)
        own, included = header_parts(header, folders)
        words |= own
        pending.extend(included)
    return words


def plan(source, folders):
    """The lines a batch includes ahead of the file, the macros it defines, the named namespace it
    opens (or None) and the words of the tree's headers it includes; None when the file must be
    compiled alone."""
    try:
        text = read(source)
    except OSError:
        return None
    if re.search(r'\bmain\s*\(', text) or re.search(r'^\s*extern\s+(?!"C")', text, re.M):
        return None
    opened = set(m.group(2) for m in named_namespace.finditer(text))
    if len(opened) > 1 or any(m.group(1) for m in named_namespace.finditer(text)):
        return None
    wrap = opened.pop() if opened else None
    # Operators and printers found by argument-dependent lookup, and specialisations, belong to
    # the namespace the file opens: inside a namespace of its own they would not be found.
    if wrap and re.search(r'\boperator\s*(==|!=|<<|<=|>=|<|>)|\bPrintTo\b|template\s*<\s*>', text):
        return None
    lines = []
    headers = []
    last_include = 0
    for m in include_line.finditer(text):
        last_include = m.end()
        if m.group(1) == '<':
            lines.append('#include <%s>' % m.group(2))
            continue
        header = resolve(m.group(2), source, folders)
        if header is None or not header.endswith(('.h', '.hpp')):
            return None
        if not guarded(header):
            return None
        lines.append('#include "%s"' % relative(header))
        headers.append(header)
    # Code ahead of an #include would be seen by the header only when the file is alone.
    head = re.sub(r'^\s*#.*$', '', text[:last_include], flags=re.M)
    if head.strip():
        return None
    return lines, defined_macro.findall(text), wrap, header_words(headers, folders)


def macro(definition):
    name, _, value = definition.partition('=')
    return name, (value if '=' in definition else '1')


def body(n, source, defines, macros, wrap):
    """The lines that compile one file of a batch, as the n-th file."""
    out = ['#define %s %s\n' % macro(d) for d in defines]
    inner = 'xq_test_file_%d' % n
    if wrap is None:
        out.append('namespace %s {\n#include "%s"\n}  // namespace %s\n' % (inner, relative(source), inner))
    else:
        parts = wrap.split('::')
        opening = ' '.join('namespace %s {' % p for p in parts)
        closing = ' '.join('}' * len(parts))
        mirror = ' '.join('namespace %s { using namespace ::%s;' % (p, '::'.join(parts[:i + 1]))
                          for i, p in enumerate(parts))
        out.append('%s namespace %s { %s %s } %s\n' % (opening, inner, mirror, closing, closing))
        out.append('%s namespace %s {\n#include "%s"\n} %s  // namespace %s\n'
                   % (opening, inner, relative(source), closing, inner))
    out += ['#undef %s\n' % m for m in dict.fromkeys(macros + [macro(d)[0] for d in defines])]
    return out


groups = []
for line in open(input_list):
    fields = line.rstrip('\n').split('\t')
    if fields[0] == 'group':
        groups.append((fields[1], []))
    elif fields[0] == 'file' and groups:
        definitions = [d for d in fields[3].split(separator) if d]
        folders = tuple(f for f in fields[4].split(separator) if f)
        groups[-1][1].append((fields[1], fields[2], definitions, folders))

os.makedirs(folder, exist_ok=True)
written = set()
cmake = []
names = []
for group, files in groups:
    # Files that share the definitions their headers name, in their order.
    kinds = {}
    for obj, source, definitions, folders in files:
        p = plan(source, folders)
        if p is None:
            continue
        lines, macros, wrap, words = p
        shared = tuple(d for d in definitions
                       if '$<' in d or not word.fullmatch(macro(d)[0]) or macro(d)[0] in words)
        defines = [d for d in definitions if d not in shared]
        kinds.setdefault(shared, []).append((obj, source, lines, macros, wrap, defines))
    index = 0
    for shared, joinable in kinds.items():
        count = (len(joinable) + size - 1) // size if len(joinable) > 1 else 0
        for k in range(count):
            # Files spread evenly over the batches.
            members = joinable[k * len(joinable) // count:(k + 1) * len(joinable) // count]
            if len(members) < 2:
                continue
            name = '%s_%d' % (group, index)
            index += 1
            head = ['#include "testing/test_main/test_paths.h"']
            text_body = []
            for n, (obj, source, lines, macros, wrap, defines) in enumerate(members):
                for l in lines:
                    if l not in head:
                        head.append(l)
                text_body += body(n, source, defines, macros, wrap)
            text = ('// Test files compiled together; generated from the files by cmake/test_batches.py.\n'
                    + ''.join(l + '\n' for l in head) + '\n' + ''.join(text_body))
            path = os.path.join(folder, name + '.cpp')
            written.add(path)
            if not os.path.exists(path) or open(path).read() != text:
                with open(path, 'w') as f:
                    f.write(text)
            names.append(name)
            cmake.append('set(xq_test_batch_%s_source "%s")\n' % (name, path))
            cmake.append('set(xq_test_batch_%s_objects "%s")\n' % (name, ';'.join(m[0] for m in members)))
            cmake.append('set(xq_test_batch_%s_definitions [==[%s]==])\n' % (name, ';'.join(shared)))
cmake.insert(0, 'set(xq_test_batches "%s")\n' % ';'.join(names))
for stale in os.listdir(folder):
    path = os.path.join(folder, stale)
    if path.endswith('.cpp') and path not in written:
        os.remove(path)
text = ''.join(cmake)
if not os.path.exists(output) or open(output).read() != text:
    with open(output, 'w') as f:
        f.write(text)
