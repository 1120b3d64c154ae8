"""Run by gdb-multiarch in batch mode (see freertos_oracle.py): starts the FreeRTOS-shaped
program under qemu's user-mode emulation with a gdb stub, continues to freertos_stop and prints
the kernel as gdb reads it, one "KERNEL <json>" line: pxCurrentTCB, every list of the kernel by
name with the control blocks its items own (followed around the ring from the end marker back to
it, with the list's own count), and every task of the control block array: its address, name,
priority, pxTopOfStack and the 40 words there. For each task that is not the current one, its
registers as the program's restore would load them (a struct gpctx read member by member, a PIC32
frame by its words) and gdb's backtrace from them (set into the stopped program), as (function,
pc) pairs until a frame without a pc. Expects qemu, program and layout set before it is read."""
import json
import os
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import freertos_frames  # noqa: E402

MASK = 0xFFFFFFFF
LISTS = ["pxReadyTasksLists[%d]" % i for i in range(5)] + [
    "xPendingReadyList", "*pxDelayedTaskList", "*pxOverflowDelayedTaskList",
    "xSuspendedTaskList", "xTasksWaitingTermination"]
# The struct gpctx members by register.
GPCTX = {"r1": "at", "r28": "gp", "r30": "fp", "r31": "ra", "pc": "epc", "hi": "hi",
         "lo": "lo", "status": "status", "r26": "k[0]", "r27": "k[1]", "r24": "t2[0]",
         "r25": "t2[1]"}
GPCTX.update({"r%d" % (2 + i): "v[%d]" % i for i in range(2)})
GPCTX.update({"r%d" % (4 + i): "a[%d]" % i for i in range(4)})
GPCTX.update({"r%d" % (8 + i): "t[%d]" % i for i in range(8)})
GPCTX.update({"r%d" % (16 + i): "s[%d]" % i for i in range(8)})


def value(expression):
    return int(gdb.parse_and_eval(expression)) & MASK


def words_at(address, count):
    raw = bytes(gdb.selected_inferior().read_memory(address, 4 * count))
    order = "big" if "big" in gdb.execute("show endian", to_string=True) else "little"
    return [int.from_bytes(raw[i:i + 4], order) for i in range(0, len(raw), 4)]


def owners(list_text):
    end = value("&(%s).xListEnd" % list_text)
    found = []
    item = value("(%s).xListEnd.pxNext" % list_text)
    while item != end and len(found) < 16:
        found.append(value("((struct xLIST_ITEM *) %d)->pvOwner" % item))
        item = value("((struct xLIST_ITEM *) %d)->pxNext" % item)
    return {"count": value("(%s).uxNumberOfItems" % list_text), "tasks": found}


def registers(top):
    if layout in freertos_frames.PIC32:
        return freertos_frames.pic32_registers(layout, words_at(top, freertos_frames.FRAME_WORDS))
    context = "((struct gpctx *) %d)" % top
    found = {number: value("%s->%s" % (context, member)) for number, member in GPCTX.items()}
    # The restore's stack pointer: just past the context.
    found["r29"] = (top + value("sizeof(struct gpctx)")) & MASK
    return found


def backtrace(saved):
    for name, number in (("sp", "r29"), ("s8", "r30"), ("ra", "r31"), ("pc", "pc")):
        gdb.execute("set $%s = %d" % (name, saved[number]))
    frames = []
    frame = gdb.newest_frame()
    while frame is not None and frame.pc() != 0 and len(frames) < 64:
        frames.append([frame.name(), frame.pc() & MASK])
        frame = frame.older()
    return frames


emulator = gdb_qemu_session.start(qemu, program)
try:
    gdb.execute("break freertos_stop", to_string=True)
    gdb.execute("continue", to_string=True)
    current = value("pxCurrentTCB")
    lists = {text: owners(text) for text in LISTS}
    tasks = []
    for index in range(value("uxCurrentNumberOfTasks")):
        block = "xTaskBlocks[%d]" % index
        top = value(block + ".pxTopOfStack")
        tasks.append({"block": value("&" + block),
                      "name": gdb.parse_and_eval(block + ".pcTaskName").string(),
                      "priority": value(block + ".uxPriority"), "top": top,
                      "words": words_at(top, freertos_frames.FRAME_WORDS)})
    for task in tasks:
        if task["block"] != current:
            task["registers"] = registers(task["top"])
    # Backtraces last: each sets the stopped program's registers.
    for task in tasks:
        if task["block"] != current:
            task["backtrace"] = backtrace(task["registers"])
    print("KERNEL " + json.dumps({"current": current, "lists": lists, "tasks": tasks}))
finally:
    emulator.kill()
