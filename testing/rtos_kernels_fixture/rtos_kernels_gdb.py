"""Run by gdb-multiarch in batch mode (see rtos_kernels_oracle.py): starts a kernel-shaped
program under qemu's user-mode emulation with a gdb stub, continues to the kernel's stop
function and prints the kernel as gdb reads it, one "KERNEL <json>" line: the running task, the
kernel's own main and idle threads (Zephyr), the sizes and member offsets a test needs, and every
control block of the kernel's list, followed from its head as the kernel links it (Nucleus's
circle once round): its address, its name, its marker (Nucleus), its saved context's address,
its frame type (Nucleus) and each register as gdb prints the member of the saved context that
holds it, by XQ's register names. Expects qemu, program and kernel ("zephyr", "mynewt" or
"nucleus") set before it is read."""
import json
import os
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402

MASK = 0xFFFFFFFF
# The general registers' members of struct gpctx in register order from r1.
GPCTX = ["at", "v[0]", "v[1]"] + ["a[%d]" % i for i in range(4)] + [
    "t[%d]" % i for i in range(8)] + ["s[%d]" % i for i in range(8)] + [
    "t2[0]", "t2[1]", "k[0]", "k[1]", "gp", "sp", "fp", "ra"]


def value(expression):
    return int(gdb.parse_and_eval(expression)) & MASK


def gpctx_registers(context):
    members = {"r%d" % (n + 1): member for n, member in enumerate(GPCTX)}
    members.update(pc="epc", hi="hi", lo="lo")
    return {name: value("((struct gpctx *) %d)->%s" % (context, member))
            for name, member in members.items()}


def nucleus_registers(context, frame_type):
    if frame_type == 1:
        members = {"r%d" % r: "r%d" % r for r in list(range(16, 24)) + [30]}
        shape = "ESAL_TS_STK"
    else:
        members = {"r%d" % r: "r%d" % r for r in list(range(16, 24)) + [30]}
        members.update({"r%d" % r: "min_stack.r%d" % r for r in list(range(1, 16)) + [24, 25, 31]})
        members.update(pc="min_stack.rtn_address", hi="min_stack.hi", lo="min_stack.lo")
        shape = "ESAL_AR_STK"
    return {name: value("((%s *) %d)->%s" % (shape, context, member))
            for name, member in members.items()}


def zephyr():
    size = value("sizeof(struct gpctx)")
    tasks = []
    at = value("_kernel.threads")
    while at != 0 and len(tasks) < 16:
        thread = "((struct k_thread *) %d)" % at
        context = value(thread + "->callee_saved.sp")
        registers = gpctx_registers(context)
        # A waiting thread's stack pointer stood above the context its switch pushed.
        registers["r29"] = (registers["r29"] + size) & MASK
        tasks.append({"block": at, "context": context, "registers": registers})
        at = value(thread + "->next_thread")
    return {"current": value("_kernel.current"), "main": value("&_main_thread_s"),
            "idle": value("&_idle_thread_s"), "tasks": tasks,
            "places": {"s0": value("&((struct gpctx *) 0)->s[0]"),
                       "sp": value("&((struct gpctx *) 0)->sp")}}


def mynewt():
    tasks = []
    at = value("g_os_task_list.stqh_first")
    while at != 0 and len(tasks) < 16:
        task = "((struct os_task *) %d)" % at
        context = value(task + "->t_stackptr")
        tasks.append({"block": at, "context": context,
                      "name": gdb.parse_and_eval(task + "->t_name").string(),
                      "registers": gpctx_registers(context)})
        at = value(task + "->t_os_task_list.stqe_next")
    return {"current": value("g_current_task"), "tasks": tasks,
            "places": {"s0": value("&((struct gpctx *) 0)->s[0]"),
                       "sp": value("&((struct gpctx *) 0)->sp")}}


def nucleus():
    tasks = []
    first = at = value("TCD_Created_Tasks_List")
    while at != 0 and len(tasks) < 16:
        block = "((TC_TCB *) %d)" % at
        context = value(block + "->tc_stack_pointer")
        frame_type = value("*(unsigned long *) %d" % context)
        tasks.append({"block": at, "context": context, "id": value(block + "->tc_id"),
                      "name": gdb.parse_and_eval(block + "->tc_name").string(),
                      "frame": frame_type, "registers": nucleus_registers(context, frame_type)})
        at = value("((CS_NODE *) %d)->cs_next" % at)
        if at == first:
            break
    return {"current": value("TCD_Current_App_Task"), "tasks": tasks,
            "places": {"s0": value("&((ESAL_AR_STK *) 0)->r16"),
                       "solicited_s0": value("&((ESAL_TS_STK *) 0)->r16")}}


emulator = gdb_qemu_session.start(qemu, program)
try:
    gdb.execute("break %s_stop" % kernel, to_string=True)
    gdb.execute("continue", to_string=True)
    read = {"zephyr": zephyr, "mynewt": mynewt, "nucleus": nucleus}[kernel]()
    print("KERNEL " + json.dumps(read))
finally:
    emulator.kill()
