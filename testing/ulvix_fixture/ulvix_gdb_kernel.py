"""Run by gdb-multiarch in batch mode (see ulvix_oracle.py): starts the Ulvix-2-shaped program
under qemu's user-mode emulation with a gdb stub, continues to ulvix_stop and prints the kernel as
gdb reads it, one "KERNEL <json>" line: _KRN_current, the live list's backward link (with the
kernel's change mark in bit 0), the names of the version symbols gdb knows, and every task of the
live list, followed from the head's forward link back to the head: its control block's address,
its name, its saved context's address and each register as gdb prints the context member that
holds it (CONTEXT_MEMBERS, by the program's context generation), with the tags of its extension
chain in the third generation. A generation of "ruv" (the first Ulvix's shape) gives each task's
Ruv context members instead (d[i][u], a[i][u], pc and the four control words by name) and its
floating-point context's address, and the bytes of each (address, size) of segments, as hex.
Expects qemu, program, generation and word (the program's word size, 4 or 8) set before it is
read, and segments for the ruv shape."""
import json
import os
import re
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402

MASK = (1 << (8 * word)) - 1
# The general registers' members in register order from r1 (r0 is "zero").
GENERAL = ["at", "v[0]", "v[1]"] + ["a[%d]" % i for i in range(4)] + [
    "t[%d]" % i for i in range(8)] + ["s[%d]" % i for i in range(8)] + [
    "t2[0]", "t2[1]", "k[0]", "k[1]", "gp", "sp", "fp", "ra"]


def context_members(generation):
    """{XQ's register name: the member of KRN_CTX_T that saves it}."""
    prefix = "" if generation == 0 else "gp."
    members = {"r%d" % (number + 1): prefix + member for number, member in enumerate(GENERAL)}
    members["pc"] = prefix + "epc"
    if generation == 0:
        members.update(hi="hi[0]", lo="lo[0]")
    else:
        members.update(hi="gp.hi", lo="gp.lo")
    return members


RUV_MEMBERS = ["pc", "txrpt", "txbpobits", "txmode", "txdivtime"] + [
    "d[%d][%d]" % (i, u) for i in range(8) for u in range(2)] + [
    "a[%d][%d]" % (i, u) for i in range(5) for u in range(2)]


def value(expression):
    return int(gdb.parse_and_eval(expression)) & MASK


def version_symbols():
    listed = gdb.execute("info variables ULVIX_VERSION_SYMBOL", to_string=True)
    return sorted(set(re.findall(r"\b(ULVIX_VERSION_SYMBOL_\w+)", listed)))


emulator = gdb_qemu_session.start(qemu, program)
try:
    gdb.execute("break ulvix_stop", to_string=True)
    gdb.execute("continue", to_string=True)
    head = value("&_KRN_schedule->liveTasks")
    offset = value("&((struct KRN_task_tag *) 0)->taskLink")
    tasks = []
    link = value("_KRN_schedule->liveTasks.DQ_link.fwd")
    members = {} if generation == "ruv" else context_members(generation)
    while link != head and len(tasks) < 16:
        block = "((struct KRN_task_tag *) %d)" % (link - offset)
        if generation == "ruv":
            ruv = "((RUV_CTX_T *) %d)" % value(block + "->savedRuvContextp")
            tasks.append({"block": link - offset,
                          "name": gdb.parse_and_eval(block + "->name").string(),
                          "context": value(block + "->savedRuvContextp"),
                          "fpu": value(block + "->fpuContext"),
                          "members": {member: value("%s->%s" % (ruv, member))
                                      for member in RUV_MEMBERS}})
            link = value(block + "->taskLink.DQ_link.fwd")
            continue
        context = "((KRN_CTX_T *) %d)" % value(block + "->savedContext")
        task = {"block": link - offset, "name": gdb.parse_and_eval(block + "->name").string(),
                "context": value(block + "->savedContext"),
                "registers": {name: value("%s->%s" % (context, member))
                              for name, member in members.items()}}
        if generation == 2:
            tags = []
            at = value(context + "->gp.link")
            while at != 0 and len(tags) < 8:
                tags.append(value("((struct linkctx *) %d)->id" % at))
                at = value("((struct linkctx *) %d)->next" % at)
            task["tags"] = tags
        tasks.append(task)
        link = value(block + "->taskLink.DQ_link.fwd")
    image = []
    for start, size in (segments if generation == "ruv" else []):
        image.append([start, bytes(gdb.selected_inferior().read_memory(start, size)).hex()])
    print("KERNEL " + json.dumps({
        "current": value("_KRN_current"), "back": value("_KRN_schedule->liveTasks.DQ_link.back"),
        "head": head, "versions": version_symbols(), "tasks": tasks, "image": image}))
finally:
    emulator.kill()
