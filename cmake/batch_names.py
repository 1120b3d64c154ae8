#!/usr/bin/env python3
"""Checks that the sources compiled together in one batch (see xq_add_library in xq.cmake) do not
share internal names the compiler would not report.

Usage: batch_names.py <source root> <build tree>

Lists, for each batch file of the build tree, the functions with internal linkage that one source
defines and another source of the batch defines too, or calls after it (an overload the later
source's call could now resolve to), and the `using namespace` directives of one source that reach
the later sources. Exits 1 when it lists any. Clashes of other kinds (two types, variables or
functions of one signature) fail to compile and need no check. The reading is by text, not by a
parser: it knows the layout that clang-format gives the tree's sources."""
import os, re, sys, glob

root = sys.argv[1]; build = sys.argv[2]
ident_call = re.compile(r'\b([A-Za-z_]\w*)\s*\(')
def strip(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'R"(\w*)\((.*?)\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\\n])*'", "''", text)
    return text

KEYWORDS = set('if for while switch return sizeof alignof decltype static_assert catch throw operator defined'.split())
def internal_functions(text):
    """Names of functions declared at namespace scope with internal linkage, and the using
    namespace directives at namespace scope, each with the named namespace it is in (None at file
    scope or in anonymous namespaces only): one in a named namespace reaches only the later files
    that open that namespace too, one in a function or class none."""
    names = set(); usings = []; lines = text.split('\n')
    depth_stack = []  # stack of 'anon'/'named'/'other'
    named = []  # the names of the named namespaces open
    in_anon = 0
    depth = 0
    anon_depths = []
    pending = ''
    for line in lines:
        stripped = line.strip()
        at_ns_scope = all(k in ('anon', 'named') for k in depth_stack)
        is_anon = bool(anon_depths)
        if at_ns_scope and re.match(r'using namespace [\w:]+;', stripped):
            usings.append((named[-1] if named else None, stripped))
        if at_ns_scope and stripped and not stripped.startswith('#'):
            stmt = stripped
            m = None
            if (is_anon or stmt.startswith('static ') or stmt.startswith('inline ')) and not re.match(r'(namespace|using|class|struct|enum|union|typedef|template\s*<[^>]*>\s*(class|struct))\b', stmt):
                m = re.match(r'(?:template\s*<.*>\s*)?(?:[\w:<>,\s\*&\[\]]+?[\s\*&])([A-Za-z_]\w*)\s*\(', stmt)
                if m and m.group(1) not in KEYWORDS:
                    names.add(m.group(1))
        # update depth
        for ch_idx, ch in enumerate(line):
            if ch == '{':
                before = line[:ch_idx]
                if re.search(r'\bnamespace\s*$', before.strip() + ' ') or re.match(r'\s*namespace\s*\{', line) and 'namespace' in before and not re.search(r'namespace\s+\w', before):
                    depth_stack.append('anon'); anon_depths.append(len(depth_stack))
                elif re.search(r'\bnamespace\s+[\w:]+\s*$', before):
                    depth_stack.append('named')
                    named.append(re.search(r'\bnamespace\s+([\w:]+)\s*$', before).group(1))
                else:
                    depth_stack.append('other')
            elif ch == '}':
                if depth_stack:
                    k = depth_stack.pop()
                    if k == 'anon': anon_depths.pop()
                    if k == 'named': named.pop()
    return names, usings

# Words after which "name(" is still a call rather than the declaration of name.
CALL_AFTER = set('return throw else case do new delete co_return co_await co_yield and or not'.split())
member_or_declared = re.compile(r'(?:\.|->)\s*$|[\w>*&]\s+(?:\w+\s*::\s*)*$')
def called(text):
    """Names called as free functions: not a member access (a.f(, p->f(), nor a name declared
    after its type (void f(, int C::f(, std::string s(...)), which no internal function can
    become."""
    names = set()
    for m in ident_call.finditer(text):
        before = text[max(0, m.start() - 200):m.start()]
        d = member_or_declared.search(before)
        if d and not (d.group(0)[0] not in '.-' and
                      re.search(r'\b(%s)\s+(?:\w+\s*::\s*)*$' % '|'.join(CALL_AFTER), before)):
            continue
        names.add(m.group(1))
    return names

info = {}
def load(rel):
    if rel not in info:
        t = strip(open(os.path.join(root, rel), errors='replace').read())
        names, usings = internal_functions(t)
        opened = set(re.findall(r'\bnamespace\s+([\w:]+)\s*\{', t))
        info[rel] = (names, called(t), usings, opened)
    return info[rel]

# A using-directive of a namespace that holds constants only (in the tree's headers) is harmless
# where a later file names none of them unqualified, or has the same directive itself.
headers = None
constants = {}
def namespace_constants(name):
    """The names the namespace holds, when its blocks in the headers hold constants only."""
    global headers
    if headers is None:
        headers = []
        for top, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(('.', 'build'))]
            headers += [os.path.join(top, n) for n in files if n.endswith(('.h', '.hpp'))]
    if name in constants:
        return constants[name]
    names = set(); blocks = 0
    opening = re.compile(r'\bnamespace\s+' + re.escape(name.split('::')[-1]) + r'\s*\{')
    for path in headers:
        text = open(path, errors='replace').read()
        if not opening.search(text):
            continue
        text = strip(text)
        for m in opening.finditer(text):
            depth = 1; k = m.end()
            while k < len(text) and depth:
                depth += {'{': 1, '}': -1}.get(text[k], 0); k += 1
            body = re.sub(r'^\s*#.*$', '', text[m.end():k - 1], flags=re.M)
            blocks += 1
            statement = ''; depth = 0
            for ch in body:
                depth += {'{': 1, '}': -1, '(': 1, ')': -1}.get(ch, 0)
                if ch == ';' and depth == 0:
                    head = re.split(r'[={]', statement, 1)[0].strip()
                    d = re.match(r'(?:inline\s+)?(?:static\s+)?(?:constexpr|const)\b[^(]*?([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?$', head)
                    if not d:
                        constants[name] = None; return None
                    names.add(d.group(1)); statement = ''
                else:
                    statement += ch
            if statement.strip():
                constants[name] = None; return None
    constants[name] = names if blocks else None
    return constants[name]

def reaches(directive, rel):
    """Whether the using-directive of an earlier file matters to the later file rel."""
    names = namespace_constants(directive.split()[2].rstrip(';'))
    if names is None:
        return True
    text = strip(open(os.path.join(root, rel), errors='replace').read())
    if re.search(r'^\s*' + re.escape(directive), text, re.M):
        return False
    return bool(names & set(re.findall(r'(?<![\w:.>])([A-Za-z_]\w*)', text)))

total = 0
units = 0
for unit in sorted(glob.glob(os.path.join(build, '**/batches/*.cpp'), recursive=True)):
    rels = re.findall(r'#include "([^"]+)"', open(unit).read())
    units += 1
    for i, rel in enumerate(rels):
        defs, calls, usings, opened = load(rel)
        for j in range(i):
            odefs, _, ousings, _ = load(rels[j])
            both = defs & odefs
            used = (odefs & calls) - defs
            for n in sorted(both):
                print(f'{os.path.basename(unit)}: {n} defined in {rels[j]} and {rel}'); total += 1
            for n in sorted(used):
                print(f'{os.path.basename(unit)}: {n} defined in {rels[j]}, called in {rel}'); total += 1
            for ns, u in ousings:
                if ns is not None and ns not in opened:
                    continue
                if not reaches(u, rel):
                    continue
                print(f'{os.path.basename(unit)}: "{u}" of {rels[j]} reaches {rel}'); total += 1
if units == 0:
    print(f'no batch files in {build}')
    sys.exit(1)
print(f'{total} shared names in {units} batches')
sys.exit(1 if total else 0)
