# Run by gdb-multiarch -batch -x on a program: for each request line of the file named by the
# convenience variable $requests ("G NAME" a variable of file scope, "F PC NAME" a local or
# parameter of the function whose code holds PC), one answer line "KEY\tSHAPE" (KEY the request
# line): the variable's type as gdb has it, outermost first, one token a level, separated by
# spaces:
#   c v       the level's const and volatile qualifiers (each only when present)
#   * & &&    pointer, reference, rvalue reference
#   [N]       an array dimension of N elements ([-1] when gdb knows no count)
#   struct:T union:T enum:T   by tag ("-" for none)
#   func      a function type (the walk ends)
#   base:T    a basic type by its C name, or void
# Typedefs are looked through at every level; their qualifiers count.
import gdb

BASE_NAMES = {
    "short int": "short", "short unsigned int": "unsigned short",
    "long int": "long", "long unsigned int": "unsigned long",
    "long long int": "long long", "long long unsigned int": "unsigned long long",
    "_Bool": "bool", "char16_t": "unsigned short", "char32_t": "unsigned int",
    "wchar_t": "int",
}


def qualifiers(t):
    # The words that the qualified type's name has beyond the unqualified one's.
    full, bare = str(t), str(t.unqualified())
    extra = full.replace(bare, "", 1).split() if full != bare else []
    return [q for q, word in (("c", "const"), ("v", "volatile")) if word in extra]


def shape(t):
    tokens = []
    for _ in range(32):
        quals = set(qualifiers(t))
        while t.code == gdb.TYPE_CODE_TYPEDEF:
            t = t.target()
            quals |= set(qualifiers(t))
        tokens += [q for q in ("c", "v") if q in quals]
        code = t.code
        if code == gdb.TYPE_CODE_PTR:
            tokens.append("*")
            t = t.target()
        elif code == gdb.TYPE_CODE_REF:
            tokens.append("&")
            t = t.target()
        elif code == getattr(gdb, "TYPE_CODE_RVALUE_REF", -100):
            tokens.append("&&")
            t = t.target()
        elif code == gdb.TYPE_CODE_ARRAY:
            low, high = t.range()
            dynamic = getattr(t, "dynamic", False)
            count = high - low + 1 if high >= low and not dynamic else -1
            tokens.append("[%d]" % count)
            t = t.target()
        elif code == gdb.TYPE_CODE_STRUCT:
            tokens.append("struct:" + (t.tag or "-"))
            break
        elif code == gdb.TYPE_CODE_UNION:
            tokens.append("union:" + (t.tag or "-"))
            break
        elif code == gdb.TYPE_CODE_ENUM:
            tokens.append("enum:" + (t.tag or "-"))
            break
        elif code in (gdb.TYPE_CODE_FUNC, gdb.TYPE_CODE_METHOD):
            tokens.append("func")
            break
        else:
            name = str(t.unqualified())
            tokens.append("base:" + BASE_NAMES.get(name, name))
            break
    return " ".join(tokens)


def local_symbol(pc, name):
    block = gdb.block_for_pc(pc)
    while block is not None and block.function is None:
        block = block.superblock
    if block is None:
        return None
    for s in block:
        if s.name == name and (s.is_variable or s.is_argument):
            return s
    return None


def answer(line):
    parts = line.split()
    if parts[0] == "G":
        s = gdb.lookup_static_symbol(parts[1]) or gdb.lookup_global_symbol(parts[1])
    else:
        s = local_symbol(int(parts[1], 0), parts[2])
    if s is None:
        return "none"
    return shape(s.type)


with open(str(gdb.parse_and_eval("$requests")).strip('"')) as requests:
    for line in requests:
        line = line.strip()
        if line:
            try:
                print("%s\t%s" % (line, answer(line)))
            except gdb.error as e:
                print("%s\terror %s" % (line, e))
