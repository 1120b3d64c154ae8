"""XQtiny's disassembly of microMIPS code from Python, against XQ-sim serving the simulated board's
M14K core (a microMIPS core) in both byte orders: "auto" at an odd address decodes in the
compressed set, and lists the code as the MIPS objdump lists it; for each transfer family (16-bit
and 32-bit branches taken and not, jumps, calls with their short delay slots, returns through a
register, and jalx into MIPS32 code), the target that tracing evaluates from the core's registers
is where qemu-mips (-cpu M14Kc, one instruction per block) goes after the instruction and its
delay slot when it runs the same code with the same register values, and the switch to MIPS32 is
flagged. The board does not run microMIPS code itself (its emulator has no way into that mode), so
qemu runs it; the board holds the code and the registers the disassembler reads."""
import os
import re
import subprocess
import tempfile
import unittest

from program_environment import program_environment
from xq_sim_fixture import EachByteOrder
from xqtiny_disasm_test import normalised, record_text

MICROMIPS = 0x3000000
FLOW, BRANCH, CALL, RETURN, ISA_SWITCH = 0x20000, 0x1, 0x2, 0x4, 0x10000
NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6",
         "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp",
         "s8", "ra"]
# qemu's user-mode program lies here; the board holds the same code in kseg0, at the address with
# bit 31 set (branches are relative, jumps keep the region bits, so targets move alike).
QEMU_TEXT = 0x00410000
BOARD_OFFSET = 0x80000000
BASE = QEMU_TEXT + BOARD_OFFSET

# Each case: its registers (number, value or a label's name) and its instruction, "T" standing
# for its target label; each is followed by its delay slot (where it has one) and a branch to the
# next case, so that both ways go on.
CASES = [
    ("b16", [], "b16 T", BRANCH),
    ("beqz16 taken", [(16, 0)], "beqz16 $16, T", BRANCH),
    ("beqz16 not taken", [(16, 5)], "beqz16 $16, T", BRANCH),
    ("bnez16 taken", [(2, 1)], "bnez16 $2, T", BRANCH),
    ("beq taken", [(8, 7), (9, 7)], "beq $8, $9, T", BRANCH),
    ("bne not taken", [(8, 7), (9, 7)], "bne $8, $9, T", BRANCH),
    ("bgez taken", [(10, 3)], "bgez $10, T", BRANCH),
    ("bltz not taken", [(10, 3)], "bltz $10, T", BRANCH),
    ("beqzc taken", [(11, 0)], "beqzc $11, T", BRANCH),
    ("bnezc not taken", [(11, 0)], "bnezc $11, T", BRANCH),
    ("j", [], "j T", BRANCH),
    ("jal", [], "jal T", CALL),
    ("jals", [], "jals T", CALL),
    ("bgezal taken", [(12, 0)], "bgezal $12, T", CALL),
    ("bgezals not taken", [(12, -1)], "bgezals $12, T", CALL),
    ("jr16", [(25, "T")], "jr16 $25", BRANCH),
    ("jrc", [(25, "T")], "jrc $25", BRANCH),
    ("jalr16", [(25, "T")], "jalr16 $25", CALL),
    ("jalrs16", [(25, "T")], "jalrs16 $25", CALL),
    ("jalr", [(25, "T")], "jalr $31, $25", CALL),
    ("jraddiusp", [(31, "T")], "jraddiusp 0", RETURN),
    ("jalx", [], "jalx X", CALL | ISA_SWITCH),
]

# What a case's instruction needs after it: a 32-bit delay slot, a 16-bit one, or none.
SLOT32 = ("beq", "bne", "bgez", "bltz", "j", "jal", "bgezal", "jalr", "jalx", "jalr16")
SLOT16 = ("b16", "beqz16", "bnez16", "jals", "bgezals", "jr16", "jalrs16")


def program(cases):
    lines = ["\t.text", "\t.set noreorder", "\t.set micromips", "\t.globl __start",
             "\t.ent __start", "__start:"]
    for i, (_, registers, instruction, _) in enumerate(cases):
        mnemonic = instruction.split()[0]
        target = "target_%d" % i
        for number, value in registers:
            if isinstance(value, str):
                # A microMIPS label's address has bit 0 set.
                lines.append("\tla $%d, %s" % (number, target))
            else:
                lines.append("\tli $%d, %d" % (number, value))
        lines += ["\t.globl case_%d" % i, "case_%d:" % i,
                  "\t" + instruction.replace("T", target).replace("X", "mips32_%d" % i)]
        if mnemonic in SLOT32:
            lines.append("\tnop32")
        elif mnemonic in SLOT16:
            lines.append("\tnop16")
        lines += ["\tb " + target, "\tnop32", "\t.globl " + target, target + ":"]
    # exit(0)
    lines += ["\tli $2, 4001", "\tli $4, 0", "\tsyscall", "\t.end __start",
              "\t.set nomicromips", "\t.align 2"]
    # The MIPS32 code a jalx reaches returns to the microMIPS code after the jalx's slot.
    for i, (_, _, instruction, _) in enumerate(cases):
        if "X" in instruction:
            lines += ["\t.globl mips32_%d" % i, "mips32_%d:" % i, "\tjr $31", "\tnop"]
    return "\n".join(lines) + "\n"


def build(endian, cases, text, run_qemu):
    """The program linked at text: its halfwords in instruction order, its symbols, objdump's
    listing rows (address, text) of its microMIPS code, and (run_qemu) the address of each
    instruction qemu ran, in order."""
    prefix = "mips-linux-gnu-" if endian == "big" else "mipsel-linux-gnu-"
    environment = program_environment()
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "flow.s")
        obj = os.path.join(folder, "flow.o")
        exe = os.path.join(folder, "flow")
        raw = os.path.join(folder, "flow.bin")
        log = os.path.join(folder, "flow.log")
        with open(source, "w") as out:
            out.write(program(cases))
        commands = [[prefix + "as", "-mips32r2", "-o", obj, source],
                    [prefix + "ld", "-static", "-e", "__start", "-Ttext=0x%x" % text, "-o", exe,
                     obj],
                    [prefix + "objcopy", "-O", "binary", "-j", ".text", exe, raw]]
        if run_qemu:
            commands.append(["qemu-mips" if endian == "big" else "qemu-mipsel", "-cpu", "M14Kc",
                             "-singlestep", "-d", "in_asm", "-D", log, exe])
        for command in commands:
            subprocess.run(command, check=True, env=environment)
        run = []
        block_start = False
        with open(log) if run_qemu else open(os.devnull) as lines:
            for line in lines:
                if line.startswith("IN:"):
                    block_start = True
                elif block_start and line.startswith("0x"):
                    run.append(int(line[2:10], 16))
                    block_start = False
        with open(raw, "rb") as code:
            data = code.read()
        symbols = {}
        for line in subprocess.run([prefix + "nm", exe], check=True, stdout=subprocess.PIPE,
                                   text=True, env=environment).stdout.splitlines():
            fields = line.split()
            if len(fields) == 3:
                symbols[fields[2]] = int(fields[0], 16) & 0xFFFFFFFF
        listing = subprocess.run([prefix + "objdump", "-d", "-z", "-j", ".text", exe], check=True,
                                 stdout=subprocess.PIPE, text=True, env=environment).stdout
    rows = []
    for line in listing.splitlines():
        m = re.match(r"^ *([0-9a-f]+):\t((?:[0-9a-f]{4} )+)\s*\t(.*)$", line)
        if m and int(m.group(1), 16) < symbols["mips32_%d" % (len(cases) - 1)]:
            rows.append((int(m.group(1), 16), m.group(3)))
    order = "big" if endian == "big" else "little"
    halfwords = [int.from_bytes(data[i:i + 2], order) for i in range(0, len(data), 2)]
    return halfwords, symbols, rows, run


class MicroMipsDisassemblyTest(EachByteOrder, unittest.TestCase):
    """The board's M14K core in each byte order, its demo program stopped."""

    board_arguments = {"tap_items": ["profile=M14K"]}

    def load(self, tiny, board, text, run_qemu=False):
        """Writes the program linked at text to the board at BASE; answers its symbols, objdump's
        rows and qemu's run, at the board's addresses."""
        halfwords, symbols, rows, run = build(board.endian, CASES, text, run_qemu)
        for i, unit in enumerate(halfwords):
            tiny.WriteMemory(BASE + 2 * i, unit, 2)
        moved = BASE - text
        return ({name: value + moved for name, value in symbols.items()},
                [(address + moved, listed) for address, listed in rows],
                [address + moved for address in run])

    def test_auto_at_an_odd_address_lists_the_code_as_objdump_lists_it(self):
        def check(tiny, board):
            tiny.Stop()
            try:
                symbols, rows, _ = self.load(tiny, board, BASE)
                self.assertEqual(tiny.GetCurrentISA(BASE + 1), "micromips")
                records = tiny.Disassemble(BASE + 1, len(rows), "auto")
                self.assertEqual([(r[0], normalised(record_text(r))) for r in records],
                                 [(address, normalised(text)) for address, text in rows])
                self.assertEqual({r[7] for r in records}, {MICROMIPS})
                # The sizes walk from one listed address to the next: 16- and 32-bit forms.
                self.assertEqual({r[1] for r in records}, {2, 4})
                self.assertEqual([r[0] + r[1] for r in records[:-1]], [r[0] for r in records[1:]])
            finally:
                tiny.Run()
        self.on_each_board(check)

    def test_a_traced_target_is_where_qemu_goes_after_the_instruction(self):
        def check(tiny, board):
            tiny.Stop()
            try:
                symbols, rows, run = self.load(tiny, board, QEMU_TEXT, True)
                sizes = dict(zip([address for address, _ in rows],
                                 [b - a for (a, _), (b, _) in zip(rows, rows[1:])]))
                for i, (name, registers, instruction, flags) in enumerate(CASES):
                    address = symbols["case_%d" % i]
                    for number, value in registers:
                        if isinstance(value, str):
                            value = symbols["target_%d" % i] | 1
                        tiny.WriteRegister(NAMES[number], value & 0xFFFFFFFF)
                    record = tiny.Disassemble(address | 1, 1, "auto", "auto", None, "tracing")[0]
                    self.assertEqual(record[7], MICROMIPS, name)
                    self.assertEqual(record[6] & (FLOW | BRANCH | CALL | RETURN | ISA_SWITCH),
                                     FLOW | flags, name)
                    # Where qemu went after the instruction and its delay slot (qemu runs the
                    # slot in a block of its own when it runs one instruction per block).
                    k = run.index(address)
                    slot = address + sizes[address]
                    reached = run[k + 2] if run[k + 1] == slot and record[5] else run[k + 1]
                    self.assertEqual(record[4], reached, name)
                    self.assertEqual(record[5], sizes.get(slot, 0) if record[5] else 0, name)
            finally:
                tiny.Run()
        self.on_each_board(check)

if __name__ == "__main__":
    unittest.main()
