#!/usr/bin/env python3
"""Lists, for each batch file of a build tree, the internal-linkage function names one source
defines that another source of the same batch defines too, or names after it."""
import os, re, sys, glob, collections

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
    """Names of functions declared at namespace scope with internal linkage."""
    names = set(); lines = text.split('\n')
    depth_stack = []  # stack of 'anon'/'named'/'other'
    in_anon = 0
    depth = 0
    anon_depths = []
    pending = ''
    for line in lines:
        stripped = line.strip()
        at_ns_scope = all(k in ('anon', 'named') for k in depth_stack)
        is_anon = bool(anon_depths)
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
                else:
                    depth_stack.append('other')
            elif ch == '}':
                if depth_stack:
                    k = depth_stack.pop()
                    if k == 'anon': anon_depths.pop()
    return names

def called(text):
    return set(m.group(1) for m in ident_call.finditer(text))

info = {}
def load(rel):
    if rel not in info:
        t = strip(open(os.path.join(root, rel), errors='replace').read())
        info[rel] = (internal_functions(t), called(t), re.findall(r'^using namespace [\w:]+;', t, re.M))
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
for unit in sorted(glob.glob(os.path.join(build, '**/batches/*.cpp'), recursive=True)):
    rels = re.findall(r'#include "([^"]+)"', open(unit).read())
    seen = {}
    for i, rel in enumerate(rels):
        defs, calls, usings = load(rel)
        for j in range(i):
            odefs, _, ousings = load(rels[j])
            both = defs & odefs
            used = (odefs & calls) - defs
            for n in sorted(both):
                print(f'{os.path.basename(unit)}: {n} defined in {rels[j]} and {rel}'); total += 1
            for n in sorted(used):
                print(f'{os.path.basename(unit)}: {n} defined in {rels[j]}, called in {rel}'); total += 1
            for u in ousings:
                if reaches(u, rel):
                    print(f'{os.path.basename(unit)}: "{u}" of {rels[j]} reaches {rel}')
print('total', total, file=sys.stderr)
