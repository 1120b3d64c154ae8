"""Run by gdb-multiarch in batch mode (see xq_arm_unwind_test.py): starts the ARM Linux program
under qemu-arm with a gdb stub, runs it to a breakpoint at `stop` and prints one "SNAPSHOT <json>"
line of what gdb sees there: r0 to r15 and cpsr, `stack_bytes` bytes of the stack from sp up and
the code of each function its backtrace passes through (as hex, with their addresses), the frames
of the backtrace, innermost first, each as the function's name, the frame's pc and its sp, and
the text `bt` prints. With `bt_calls` set, also the seconds of each of that many runs of `bt`,
each after gdb's register and frame caches are flushed. Expects qemu, program, stop and
stack_bytes set before it is read."""
import json
import os
import sys
import time

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "testing", "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402

emulator = gdb_qemu_session.start(qemu, program)  # noqa: F821
try:
    gdb.execute("break " + stop, to_string=True)  # noqa: F821
    gdb.execute("continue", to_string=True)
    # gdb types r0 to r12 and cpsr as signed 32-bit integers: a word with its top bit set comes
    # out negative, and is taken back as the unsigned word the core holds (no bit is dropped).
    def word(register):
        return int(gdb.parse_and_eval(register)) % (1 << 32)  # noqa: F821

    registers = {"r%d" % n: word("$r%d" % n) for n in range(13)}
    for name, register in (("r13", "$sp"), ("r14", "$lr"), ("r15", "$pc"), ("cpsr", "$cpsr")):
        registers[name] = word(register)
    inferior = gdb.selected_inferior()
    stack = bytes(inferior.read_memory(registers["r13"], stack_bytes))  # noqa: F821
    frames = []
    code = {}
    frame = gdb.newest_frame()
    while frame is not None:
        frames.append([frame.name(), frame.pc(), int(frame.read_register("sp"))])
        block = frame.block()
        while block.function is None:
            block = block.superblock
        code["%d" % block.start] = bytes(
            inferior.read_memory(block.start, block.end - block.start)).hex()
        frame = frame.older()
    backtrace = gdb.execute("bt", to_string=True)
    timings = []
    for _ in range(globals().get("bt_calls", 0)):
        gdb.execute("maintenance flush register-cache", to_string=True)
        started = time.perf_counter()
        gdb.execute("bt", to_string=True)
        timings.append(time.perf_counter() - started)
    print("SNAPSHOT " + json.dumps({"registers": registers, "stack": stack.hex(),
                                    "code": code, "frames": frames,
                                    "bt": backtrace, "bt_seconds": timings}))
finally:
    emulator.kill()
