"""Run by gdb-multiarch in batch mode (see riot_oracle.py): starts the RIOT-shaped program under
qemu's user-mode emulation with a gdb stub, continues to riot_stop and prints the kernel as gdb
reads it, one "KERNEL <json>" line: the count of live threads, the running thread, the thread
array's capacity, and for every non-empty slot of the array from index 1, by index: the thread's
address, name, saved stack pointer, the address of its struct gpctx (16 bytes above that) and
every member of the context. Expects qemu and program set before it is read."""
import json
import os
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402

MASK = 0xFFFFFFFF
MEMBERS = (["at", "v[0]", "v[1]"] + ["a[%d]" % i for i in range(4)] +
           ["t[%d]" % i for i in range(8)] + ["s[%d]" % i for i in range(8)] +
           ["t2[0]", "t2[1]", "k[0]", "k[1]", "gp", "sp", "fp", "ra", "epc", "hi", "lo", "status"])


def value(expression):
    return int(gdb.parse_and_eval(expression)) & MASK


emulator = gdb_qemu_session.start(qemu, program)
try:
    gdb.execute("break riot_stop", to_string=True)
    gdb.execute("continue", to_string=True)
    capacity = value("sizeof(sched_threads) / sizeof(sched_threads[0])")
    threads = []
    for index in range(1, capacity):
        at = value("sched_threads[%d]" % index)
        if at == 0:
            continue
        thread = "((struct _thread *) %d)" % at
        context = value("%s->sp + 16" % thread)
        members = {member: value("((struct gpctx *) %d)->%s" % (context, member))
                   for member in MEMBERS}
        threads.append({"index": index, "thread": at,
                        "name": gdb.parse_and_eval(thread + "->name").string(),
                        "sp": value(thread + "->sp"), "context": context, "members": members})
    print("KERNEL " + json.dumps({"count": value("sched_num_threads"),
                                  "active": value("sched_active_thread"),
                                  "capacity": capacity, "threads": threads}))
finally:
    emulator.kill()
