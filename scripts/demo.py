"""The main job: XQ-sim serving a simulated MIPS board, and a script that debugs through it.

First the script API's direct probe class, XQtiny, finds XQ-sim by the identifier it publishes,
detects the board and describes its core (counts, JTAG id, PRId, byte order, ABI, registers, the
instruction set at the pc); then the script speaks the probe protocol itself, as follows.

The board stands in for hardware: a MIPS32 release 2 core (big-endian) running a small demo
program, behind an EJTAG TAP on a JTAG chain served over a socket. XQ-sim starts with its
built-in configuration, with only its name and the probe it drives (the board's socket) given on
the command line, and the script speaks the probe protocol to it as a debugger does: connect,
probe information, probe reset, chain detection, the configuration that detection found, a
target command, then raw EJTAG scans through XQ-sim: the core's IDCODE and IMPCODE, a debug
break, and the core waiting in debug mode for the probe to serve its first fetch. Before the raw
scans, a debugging walk through XQ-sim's MIPS32 core model: halt, the registers (CP0's PRId,
Config and Status among them), memory, a read-modify-write, the data cache set of demo_counter,
a TLB entry written and restored, a software breakpoint on the demo's demo_tick, a single step,
the demo running on, the PC moved and stepped, and a halting reset after which the demo counts
from its start again. A step that XQ-sim refuses is shown with its error and the walk goes on.
"""
import getpass
import os
import re
import select
import socket
import struct
import subprocess
import sys
import time

import XQscript

# The connect request: header, host identifier, process identifier, description, flags.
CONNECT_REQUEST = struct.Struct(">HHI8x256sQ256sI")
HEADER = struct.Struct(">HH4sHHHH")
TIMEOUT = 60.0
# EJTAG instructions and CONTROL bits of the board's core.
IDCODE, IMPCODE, ADDRESS, CONTROL = 1, 3, 8, 10
PRACC, PROBEN, PROBTRAP, EJTAGBRK, DM = 1 << 18, 1 << 15, 1 << 14, 1 << 12, 1 << 3
# Tamsel target commands.
RESET, SUSPEND, RESUME, INQUIRY = 32, 33, 34, 35
READ_MEMORY, WRITE_MEMORY, READ_MOD_WRITE, WRITE_REGISTERS, READ_REGISTERS = 36, 37, 40, 41, 42
READ_CORE_CONFIG, READ_TLB, WRITE_TLB, READ_CACHE = 50, 54, 55, 93
# The name XQ-sim publishes in this host's service registry, by which XQtiny finds it.
IDENTIFIER = "XQ-ext demo-%d" % os.getpid()
# The reset type a debugger uses to reset the core and keep it halted at the reset vector.
RESET_HARD_HALT = 3
RESET_VECTOR = 0xBFC00000
# The read-modify-write operation word: the operation in bits 1 to 7 (0 sets the masked bits to
# the value), bit 9 returns the old values, bit 10 the values read back after the write.
RMW_SET_MASKED, RMW_OLD_VALUES, RMW_NEW_VALUES = 0 << 1, 1 << 9, 1 << 10
# The cache read_cache names by type 1: the level 1 data cache.
DATA_CACHE = 1
# The byte-order byte of read_core_config's reply (payload byte 16): memory data little-endian.
MEMORY_DATA_LITTLE = 0x02
# Header flag word: bit 0 on the memory and register commands, bit 1 "more data" on reads.
FLAG_REGISTERS, FLAG_WRITE_MEMORY, FLAG_READ_MEMORY = 0x1, 0x1, 0x3
# Target states of the inquiry reply.
STATE_NAMES = ["running", "stopped", "halted_by_probe", "single_stepped", "exception",
               "memory_fault", "sw_break", "hw_break", "expected_reset", "unexpected_reset",
               "soft_reset", "running_no_debug", "in_reset", "core_offline", "target_offline",
               "pyrn_locked_up", "target_not_ready", "vpe_has_no_tcs", "powered_off",
               "debugging_disabled", "thread_offline"]
# MIPS register numbers: the GPRs, then the PC; o32 names of the GPRs. CP0 register r select s
# is number 72 + r + 32 * s.
PC_REGISTER = 66
STATUS, PRID, CONFIG, CONFIG1 = 84, 87, 88, 120
GPR_NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4",
             "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0",
             "k1", "gp", "sp", "fp", "ra"]
SDBBP = 0x7000003F
# A free word of the board's RAM, far above the demo program.
SCRATCH_WORD = 0x80400000
# The TLB entry written and read back: a 4 KiB page pair at virtual 0x7fffe000 (ASID 0x2a) onto
# physical 0x00400000 and 0x00401000, cacheable (3), dirty and valid. EntryLo: PFN in bits 6 up,
# C in bits 3 to 5, D bit 2, V bit 1, G bit 0.
TEST_ENTRY = {"entryhi": 0x7FFFE02A, "entrylo0": (0x400 << 6) | 0x1E,
              "entrylo1": (0x401 << 6) | 0x1E, "pagemask": 0}
# The data cache's tag word (TagLo of the board's cores): physical address bits 31..12 in bits
# 31..8, valid bit 7, lock bit 5.
TAG_VALID, TAG_LOCK = 1 << 7, 1 << 5


def read_until(process, pattern):
    """Reads a child's output until the pattern shows; returns the match and what was read."""
    output = b""
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        found = re.search(pattern, output)
        if found:
            return found, output
        ready, _, _ = select.select([process.stdout], [], [], end - time.monotonic())
        chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            break
        output += chunk
    raise RuntimeError("no %r in: %s" % (pattern, output.decode(errors="replace")))


def receive(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise RuntimeError("XQ-sim closed the connection")
        data += chunk
    return data


class Session:
    """One host session: each command is a header and payload; each reply is read whole."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.tag = 0

    def exchange(self, message):
        self.sock.sendall(message)
        head = receive(self.sock, 16)
        length = struct.unpack(">H", head[:2])[0]
        reply = head + receive(self.sock, max(length, 16) - 16)
        return reply[10], reply[11], reply[16:]

    def connect(self):
        identifier = "%s@localhost" % getpass.getuser()
        return self.exchange(CONNECT_REQUEST.pack(540, 1, 1, identifier.encode(), os.getpid(),
                                                  b"demo.py", 0))

    def command(self, command_id, payload=b"", soc=0, core=0, flags=0):
        self.tag += 1
        header = HEADER.pack(16 + len(payload), command_id, struct.pack(">I", self.tag), flags,
                             soc, core, 0)
        return self.exchange(header + payload)

    def close(self):
        self.sock.close()


def text_of(data):
    return data.split(b"\0", 1)[0].decode(errors="replace")


def show(name, result, describe=None):
    category, code, payload = result
    if category:
        print("  %-22s error %d/%d: %s" % (name, category, code, text_of(payload)))
    elif describe:
        try:
            described = describe(payload)
        except (struct.error, IndexError):
            described = "short reply (%d bytes): %s" % (len(payload), payload.hex())
        print("  %-22s %s" % (name, described))
    else:
        print("  %-22s ok" % name)
    return category == 0


def scan(session, instruction, value=0):
    """One IR scan of the 5-bit EJTAG instruction, then a 32-bit DR scan of value; returns the
    result, whose payload is the captured IR byte and the captured DR word (big-endian)."""
    request = struct.pack(">IIIB", 0, 5, 32, instruction) + struct.pack(">I", value)
    return session.command(16, request)


def word_of(payload):
    return struct.unpack(">I", payload[1:5])[0]


def elf_symbols(path):
    """The named symbols of a 32-bit ELF file: name to value (either byte order)."""
    with open(path, "rb") as elf:
        data = elf.read()
    if len(data) < 52 or data[:4] != b"\x7fELF" or data[4] != 1:
        raise RuntimeError("%s is not a 32-bit ELF file" % path)
    order = ">" if data[5] == 2 else "<"
    shoff, = struct.unpack_from(order + "I", data, 32)
    shentsize, shnum = struct.unpack_from(order + "HH", data, 46)
    sections = []
    for i in range(shnum):
        at = shoff + i * shentsize
        if shentsize < 40 or at + 40 > len(data):
            raise RuntimeError("%s has a broken section table" % path)
        sections.append(struct.unpack_from(order + "IIIIIIIIII", data, at))
    symbols = {}
    for section in sections:
        if section[1] != 2:  # SHT_SYMTAB
            continue
        offset, size, link = section[4], section[5], section[6]
        if link >= len(sections) or offset + size > len(data):
            raise RuntimeError("%s has a broken symbol table" % path)
        strings_at, strings_size = sections[link][4], sections[link][5]
        for at in range(offset, offset + size - 15, 16):
            name_at, value = struct.unpack_from(order + "II", data, at)
            if name_at == 0 or name_at >= strings_size:
                continue
            start = strings_at + name_at
            end = data.find(b"\0", start, strings_at + strings_size)
            if end > start:
                symbols[data[start:end].decode(errors="replace")] = value
    return symbols


class Core:
    """Core 0 of SoC 0 through the Tamsel target commands. Register entries and values travel
    little-endian; memory words in the order the core's configuration names."""

    def __init__(self, session):
        self.session = session
        self.memory_order = ">"

    def read_config(self):
        result = self.session.command(READ_CORE_CONFIG)
        if result[0] == 0 and len(result[2]) > 16:
            self.memory_order = "<" if result[2][16] & MEMORY_DATA_LITTLE else ">"
        return result

    def halt(self):
        return self.session.command(SUSPEND)

    def resume(self, steps=0):
        return self.session.command(RESUME, struct.pack(">I", steps))

    def inquiry(self):
        return self.session.command(INQUIRY)

    def registers(self, numbers):
        entries = b"".join(struct.pack("<II", n, 4) for n in numbers)
        result = self.session.command(
            READ_REGISTERS, struct.pack(">III", 0, 0xFFFFFFFF, len(numbers)) + entries,
            flags=FLAG_REGISTERS)
        return result, lambda p: list(struct.unpack_from("<%dI" % len(numbers), p))

    def write_register(self, number, value):
        return self.session.command(
            WRITE_REGISTERS, struct.pack(">III", 0, 0xFFFFFFFF, 1) + struct.pack("<II", number, 4)
            + struct.pack("<I", value), flags=FLAG_REGISTERS)

    def read_words(self, address, count):
        result = self.session.command(
            READ_MEMORY, struct.pack(">IIIIIIQ", 0, 0, 0, 0, 4, count, address),
            flags=FLAG_READ_MEMORY)
        return result, lambda p: list(struct.unpack_from(self.memory_order + "%dI" % count, p))

    def write_words(self, address, words):
        data = b"".join(struct.pack(self.memory_order + "I", w) for w in words)
        return self.session.command(
            WRITE_MEMORY, struct.pack(">IIIIIIQ", 0, 0, 0, 0, 4, len(words), address) + data,
            flags=FLAG_WRITE_MEMORY)

    def read_mod_write(self, address, operation, value, mask):
        """One word changed in place; the reply holds the old word, then the word read back."""
        result = self.session.command(
            READ_MOD_WRITE, struct.pack(">IIIIIIQQQ", 0, 0, 0, 0, operation, 4, address, value,
                                        mask), flags=FLAG_WRITE_MEMORY)
        return result, lambda p: struct.unpack_from(self.memory_order + "II", p)

    def read_cache(self, cache, start, ways):
        """The lines of one set: start is the set's byte offset within a way."""
        result = self.session.command(READ_CACHE, struct.pack(">IIIIB", cache, start, 1, ways, 0))
        return result, self.cache_words

    def cache_words(self, payload):
        """The tag and data counts, and the words of a read_cache reply."""
        tags, data, size = struct.unpack_from(">III", payload)
        if size != 4:
            raise struct.error("cache words of %d bytes" % size)
        count = (len(payload) - 12) // 4
        return tags, data, list(struct.unpack_from(self.memory_order + "%dI" % count, payload, 12))

    def read_tlb(self, index):
        result = self.session.command(READ_TLB, struct.pack(">III", index, 0, 0))
        return result, tlb_entry_of

    def write_tlb(self, index, entry):
        return self.session.command(WRITE_TLB, struct.pack(
            ">IIQQQIIQ", index, 0, entry["entrylo0"], entry["entrylo1"], entry["entryhi"],
            entry["pagemask"] & 0xFFFFFFFF, 0, entry["pagemask"]))

    def reset(self, reset_type):
        return self.session.command(RESET, struct.pack(">I", reset_type))


def tlb_entry_of(payload):
    """The entry of a read_tlb reply (replies without the 64-bit page mask give the 32-bit one)."""
    lo0, lo1, hi, mask = struct.unpack_from(">QQQI", payload)
    if len(payload) >= 40:
        mask, = struct.unpack_from(">Q", payload, 32)
    return {"entryhi": hi, "entrylo0": lo0, "entrylo1": lo1, "pagemask": mask}


def describe_tlb_entry(entry):
    def half(lo):
        return "0x%08x C%d%s%s%s" % ((lo >> 6 & 0xFFFFFF) << 12, lo >> 3 & 7,
                                     " D" if lo & 4 else "", " V" if lo & 2 else "",
                                     " G" if lo & 1 else "")
    return "VPN2 0x%08x ASID 0x%02x mask 0x%08x -> %s | %s" % (
        entry["entryhi"] & 0xFFFFE000, entry["entryhi"] & 0xFF, entry["pagemask"],
        half(entry["entrylo0"]), half(entry["entrylo1"]))


def state_of(payload):
    """The PC and the state's name of an inquiry reply."""
    pc, status = struct.unpack_from(">QQ", payload)
    state = status & 0xFFFFFFFF
    name = STATE_NAMES[state] if state < len(STATE_NAMES) else "state %d" % state
    return pc & 0xFFFFFFFF, name


def describe_state(payload):
    if len(payload) < 16:
        return "short reply (%d bytes): %s" % (len(payload), payload.hex())
    pc, name = state_of(payload)
    return "%s at pc 0x%08x" % (name, pc)


def decoded(result, decode):
    """The decoded payload of an accepted reply; None when refused or too short."""
    category, _, payload = result
    if category:
        return None
    try:
        return decode(payload)
    except struct.error:
        return None


def wait_stopped(core):
    """Polls the core's state until it no longer runs (or a minute passes); the last reply."""
    end = time.monotonic() + TIMEOUT
    while True:
        result = core.inquiry()
        state = decoded(result, state_of)
        if state is None or state[1] != "running" or time.monotonic() > end:
            return result


def counter_grown(core, address, before):
    """Runs the demo and halts it until its counter passed `before`; the last count read."""
    end = time.monotonic() + TIMEOUT
    counter = before
    while counter is not None and counter <= before and time.monotonic() < end:
        if core.resume()[0] or core.halt()[0]:
            return None
        words = decoded(*core.read_words(address, 1))
        counter = words[0] if words else None
    return counter


def show_cp0(core):
    """PRId, Config (with the byte order) and Status, decoded."""
    result, decode = core.registers([PRID, CONFIG, CONFIG1, STATUS])
    if not show("read CP0 registers", result, lambda p: "%d registers" % len(decode(p))):
        return None
    values = decoded(result, decode)
    if values is None or len(values) < 4:
        print("  %-22s short reply" % "CP0 registers")
        return None
    prid, config, config1, status = values[:4]
    print("    PRId    0x%08x: company 0x%02x, processor 0x%02x, revision 0x%02x" % (
        prid, prid >> 16 & 0xFF, prid >> 8 & 0xFF, prid & 0xFF))
    print("    Config  0x%08x: %s-endian, architecture type %d release %d, MMU type %d, "
          "kseg0 cache %d" % (config, "big" if config >> 15 & 1 else "little", config >> 13 & 3,
                              (config >> 10 & 7) + 1, config >> 7 & 7, config & 7))
    print("    Status  0x%08x: CU 0x%x, BEV %d, IM 0x%02x, KSU %d, ERL %d, EXL %d, IE %d" % (
        status, status >> 28, status >> 22 & 1, status >> 8 & 0xFF, status >> 3 & 3,
        status >> 2 & 1, status >> 1 & 1, status & 1))
    return config, config1


def read_mod_write_step(core):
    """Bits 31..16 of the scratch word set to 0xcafe in one command, old and new word shown."""
    result, decode = core.read_mod_write(SCRATCH_WORD, RMW_SET_MASKED | RMW_OLD_VALUES |
                                         RMW_NEW_VALUES, 0xCAFE0000, 0xFFFF0000)
    show("read_mod_write", result, lambda p: "0x%08x bits 31..16 := 0xcafe: old 0x%08x, "
         "new 0x%08x" % ((SCRATCH_WORD,) + decode(p)))
    result, decode = core.read_words(SCRATCH_WORD, 1)
    show("read it back", result, lambda p: "0x%08x" % decode(p)[0])


def data_cache_geometry(config1):
    """Sets per way, line bytes and ways of the data cache that Config1 describes."""
    sets = 32 if (config1 >> 13 & 7) == 7 else 64 << (config1 >> 13 & 7)
    line = 0 if (config1 >> 10 & 7) == 0 else 2 << (config1 >> 10 & 7)
    return sets, line, (config1 >> 7 & 7) + 1


def cache_line_step(core, config, config1, address):
    """The data cache set that would hold address: every way's tag and words."""
    sets, line, ways = data_cache_geometry(config1)
    if line == 0:
        print("  %-22s the core has no data cache (Config1 0x%08x)" % ("D-cache", config1))
        return
    index = address // line % sets
    print("  %-22s %d sets x %d ways of %d-byte lines; demo_counter 0x%08x is in set %d" % (
        "D-cache geometry", sets, ways, line, address, index))
    result, decode = core.read_cache(DATA_CACHE, index * line, ways)
    if not show("read_cache set %d" % index, result, lambda p: "%d ways of %d tag and %d data "
                "words" % (len(decode(p)[2]) // (decode(p)[0] + line // 4), decode(p)[0],
                           line // 4)):
        return
    counts = decoded(result, decode)
    if counts is None:
        print("  %-22s reply not understood" % "D-cache line")
        return
    tags, data, words = counts
    per_line = tags + line // 4
    physical = address & 0x1FFFFFFF
    holding = None
    for way in range(ways):
        entry = words[way * per_line:(way + 1) * per_line]
        if len(entry) < per_line:
            print("    way %d: missing from the reply" % way)
            continue
        tag = entry[0]
        state = ("valid" if tag & TAG_VALID else "invalid") + (" locked" if tag & TAG_LOCK else "")
        if tag & TAG_VALID and tag >> 8 == physical >> 12:
            holding = way
        print("    way %d: tag 0x%08x (%s, page 0x%08x)  %s" % (
            way, tag, state, (tag >> 8) << 12, " ".join("%08x" % w for w in entry[tags:])))
    if holding is None:
        print("    no valid way holds demo_counter's line (physical 0x%08x)%s" % (
            physical & ~(line - 1), "; kseg0 is uncached (Config K0 2)" if config & 7 == 2
            else ""))
    else:
        print("    way %d holds demo_counter's line; its word: 0x%08x" % (
            holding, words[holding * per_line + tags + address % line // 4]))


def tlb_step(core, config, config1):
    """A test entry in a free TLB entry (else entry 0), read back, and the old one restored."""
    if (config >> 7 & 7) != 1:
        print("  %-22s the core has no TLB (MMU type %d)" % ("TLB", config >> 7 & 7))
        return
    entries = (config1 >> 25 & 0x3F) + 1
    index, original = 0, None
    for candidate in range(entries):
        result, decode = core.read_tlb(candidate)
        entry = decoded(result, decode)
        if entry is None:
            show("read_tlb %d" % candidate, result)
            return
        if candidate == 0:
            original = entry
        if not (entry["entrylo0"] | entry["entrylo1"]) & 2:
            index, original = candidate, entry
            break
    print("  %-22s %d entries; entry %d holds %s" % ("TLB", entries, index,
                                                       describe_tlb_entry(original)))
    if not show("write_tlb %d" % index, core.write_tlb(index, TEST_ENTRY),
                lambda p: describe_tlb_entry(TEST_ENTRY)):
        return
    result, decode = core.read_tlb(index)
    show("read_tlb %d" % index, result, lambda p: "%s %s" % (
        describe_tlb_entry(decode(p)),
        "(as written)" if same_tlb_entry(decode(p), TEST_ENTRY) else "(NOT as written)"))
    show("restore TLB entry %d" % index, core.write_tlb(index, original))
    result, decode = core.read_tlb(index)
    show("read_tlb %d" % index, result, lambda p: "%s" % (
        "restored" if same_tlb_entry(decode(p), original) else
        "NOT restored: " + describe_tlb_entry(decode(p))))


def same_tlb_entry(a, b):
    # A TLB entry keeps only VPN2 and the ASID of EntryHi, the low 30 bits of EntryLo.
    return ((a["entryhi"] ^ b["entryhi"]) & 0xFFFFE0FF == 0 and
            (a["entrylo0"] ^ b["entrylo0"]) & 0x3FFFFFFF == 0 and
            (a["entrylo1"] ^ b["entrylo1"]) & 0x3FFFFFFF == 0 and
            (a["pagemask"] ^ b["pagemask"]) & 0xFFFFFFFF == 0)


def breakpoint_step(core, tick):
    """A software breakpoint: SDBBP in place of demo_tick's first instruction, run to, and the
    instruction put back. Returns whether the breakpoint was planted, and the round it saw."""
    original = decoded(*core.read_words(tick, 1))
    if original is None:
        print("  breakpoint             skipped: demo_tick's instruction cannot be read")
        return False, None
    original = original[0]
    show("breakpoint demo_tick", core.write_words(tick, [SDBBP]),
         lambda p: "SDBBP in place of 0x%08x" % original)
    show("resume", core.resume())
    show("run to breakpoint", wait_stopped(core), describe_state)
    result, decode = core.registers([4])
    show("a0 (the round)", result, lambda p: "%d" % decode(p)[0])
    show("remove breakpoint", core.write_words(tick, [original]))
    round_number = decoded(result, decode)
    return True, round_number[0] if round_number else None


def run_on_step(core, counter_at):
    """The demo run and halted again until its counter grew."""
    before = decoded(*core.read_words(counter_at, 1))
    if before is None:
        print("  run on                 skipped: demo_counter cannot be read")
        return
    after = counter_grown(core, counter_at, before[0])
    if after is None:
        print("  run on                 refused: the counter cannot be followed")
    else:
        print("  %-22s demo_counter %d -> %d%s" % ("resume, halt again", before[0], after,
                                                    "" if after > before[0] else " (no progress)"))


def pc_write_step(core, tick):
    """The PC moved to demo_tick while halted, then one step from there."""
    show("write pc", core.write_register(PC_REGISTER, tick), lambda p: "0x%08x (demo_tick)" % tick)
    result, decode = core.registers([PC_REGISTER])
    show("read pc", result, lambda p: "0x%08x" % decode(p)[0])
    show("step", core.resume(1))
    result = wait_stopped(core)
    state = decoded(result, state_of)
    show("after the step", result, lambda p: describe_state(p) + (
        " (demo_tick + %d)" % (state[0] - tick) if state and 0 <= state[0] - tick < 64 else ""))


def reset_step(core, tick, counter_at):
    """A halting reset: the core at the reset vector, then the demo started from the beginning."""
    counter = decoded(*core.read_words(counter_at, 1))
    if counter is not None:
        print("  %-22s demo_counter %d" % ("before the reset", counter[0]))
    if not show("reset (hard, halt)", core.reset(RESET_HARD_HALT)):
        return
    result = core.inquiry()
    state = decoded(result, state_of)
    show("state", result, lambda p: describe_state(p) + (
        "" if state is None else " (the reset vector)" if state[0] == RESET_VECTOR
        else " (NOT the reset vector 0x%08x)" % RESET_VECTOR))
    result, decode = core.registers([PC_REGISTER, STATUS])
    show("pc, Status", result, lambda p: "0x%08x, 0x%08x (BEV %d, ERL %d)" % (
        decode(p)[0], decode(p)[1], decode(p)[1] >> 22 & 1, decode(p)[1] >> 2 & 1))
    # The first demo_tick after the reset shows the program counting from its start.
    _, round_number = breakpoint_step(core, tick)
    words = decoded(*core.read_words(counter_at, 1))
    if round_number is not None and words is not None:
        print("  %-22s round %d, demo_counter %d%s" % (
            "first tick after reset", round_number, words[0],
            " (counting from the start)" if round_number == 0 and words[0] == 0 else ""))
    run_on_step(core, counter_at)


def debugging_walk(session, symbols):
    """Halt, registers (CP0 too), memory, a read-modify-write, the data cache, the TLB, a
    breakpoint at demo_tick, a step, the demo running on, the PC moved, and a halting reset."""
    core = Core(session)
    tick = symbols.get("demo_tick")
    counter_at = symbols.get("demo_counter")
    buffer_at = symbols.get("demo_buffer")
    print("Debugging core 0 (demo_tick 0x%08x, demo_counter 0x%08x)" % (tick, counter_at))
    show("read_core_config", core.read_config(), lambda p: "memory data %s-endian" % (
        "little" if core.memory_order == "<" else "big"))
    show("halt", core.halt())
    show("state", core.inquiry(), describe_state)

    result, decode = core.registers(list(range(32)) + [PC_REGISTER])
    if show("read GPRs and PC", result, lambda p: "%d registers" % (len(p) // 4)):
        values = decoded(result, decode)
        if values:
            for row in range(0, 32, 4):
                print("    " + "  ".join("%-4s %08x" % (GPR_NAMES[i], values[i])
                                         for i in range(row, row + 4)))
            print("    pc   %08x" % values[32])
    configs = show_cp0(core)

    result, decode = core.read_words(counter_at, 1)
    show("read demo_counter", result, lambda p: "%d" % decode(p)[0])
    result, decode = core.read_words(buffer_at, 4)
    show("read demo_buffer[0..3]", result,
         lambda p: " ".join("0x%08x" % w for w in decode(p)))

    show("write 0x%08x" % SCRATCH_WORD, core.write_words(SCRATCH_WORD, [0x12345678]),
         lambda p: "0x12345678")
    result, decode = core.read_words(SCRATCH_WORD, 1)
    show("read it back", result, lambda p: "0x%08x %s" % (
        decode(p)[0], "(as written)" if decode(p)[0] == 0x12345678 else "(NOT as written)"))
    read_mod_write_step(core)

    if configs is None:
        print("  D-cache, TLB           skipped: Config and Config1 cannot be read")
    else:
        cache_line_step(core, configs[0], configs[1], counter_at)
        tlb_step(core, *configs)

    if breakpoint_step(core, tick)[0]:
        # Over the breakpoint: one step with demo_tick's own instruction back.
        show("step", core.resume(1))
        show("after the step", wait_stopped(core), describe_state)
    run_on_step(core, counter_at)
    show("state", core.inquiry(), describe_state)
    pc_write_step(core, tick)
    reset_step(core, tick, counter_at)
    show("state", core.inquiry(), describe_state)
    show("resume", core.resume())


def connect_xqtiny(server):
    """XQ-sim publishes its identifier just after it starts listening: look it up until found."""
    end = time.monotonic() + TIMEOUT
    while True:
        try:
            return XQscript.XQtiny(IDENTIFIER)
        except XQscript.CommsDeviceNotFoundError:
            if time.monotonic() > end or server.poll() is not None:
                raise


def xqtiny_walk(server):
    """The script API's direct probe class: connect by identifier, detect, describe the core."""
    print("XQtiny")
    try:
        tiny = connect_xqtiny(server)
        print("  %-22s %d SoC, %d core, %d target" % (
            "counts", tiny.GetSoCCount(), tiny.GetCoreCount(), tiny.GetTargetCount()))
        print("  %-22s %s" % ("XQ mode", tiny.GetXQMode()))
        print("  %-22s 0x%08x" % ("JTAG id", tiny.GetJTAGId()))
        info = dict(tiny.CpuInfo())
        print("  %-22s PRId 0x%08x, %s-endian, family %d, %d thread(s)" % (
            "core", info["prid"], "big" if tiny.GetEndian() else "little",
            tiny.GetTargetFamily(), tiny.GetThreadCount()))
        print("  %-22s %s (offered: %s)" % ("ABI", tiny.GetABI(), ", ".join(tiny.GetABIs())))
        print("  %-22s %d registers, the first %s" % (
            "registers", len(tiny.RegistersInfo()), list(tiny.RegistersInfo()[0])))
        print("  %-22s %s" % ("instruction set", tiny.GetCurrentISA()))
        try:
            tiny.SetABI("n64")
        except XQscript.Error as error:
            print("  %-22s refused: %s" % ("SetABI('n64')", error))
    except XQscript.Error as error:
        print("  XQtiny stopped: %s" % error)


def main(xq_sim, board):
    print("_XQscript version", XQscript.ModuleVersion())
    chain = subprocess.Popen([board, "--port", "0", "--bitbang-port", "0"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    server = None
    try:
        chain_port = int(read_until(chain, rb"ready (\d+)\n")[0].group(1))
        print("MIPS board on port %d: one MIPS32 release 2 core running the demo program"
              % chain_port)
        env = dict(os.environ, USER=getpass.getuser())
        # XQ-sim waits a moment after a client leaves, so that the raw session can follow the
        # XQtiny one; it ends on its own after the last.
        server = subprocess.Popen(
            [xq_sim, "-name=" + IDENTIFIER, "-sim=sockettap:127.0.0.1:%d" % chain_port,
             "-disconnect-latency=2s"],
            stdout=subprocess.PIPE, env=env)
        found, output = read_until(server, rb"Listening on port (\d+)\n")
        port = int(found.group(1))
        print("XQ-sim listening on port %d as %r" % (port, IDENTIFIER))
        xqtiny_walk(server)

        session = Session(port)
        show("connect", session.connect())
        show("read_probe_info", session.command(6),
             lambda p: "probe %r" % [t for t in (text_of(p[i:i + 32]) for i in range(0, 96, 32))
                                     if t])
        show("reset_probe", session.command(2))
        show("autodetect", session.command(3))
        show("read_system_config", session.command(48), lambda p: "payload " + p.hex())
        show("read_soc_config", session.command(49, soc=0), lambda p: "payload " + p.hex())
        show("inquiry (SoC 0 core 0)", session.command(35, soc=0, core=0),
             lambda p: "payload " + p.hex())
        # Debugging through the core model, with the demo's symbols from its ELF file.
        demo_elf = os.path.join(os.path.dirname(board), "programs", "mips_board_demo_be.elf")
        try:
            symbols = elf_symbols(demo_elf)
        except (OSError, RuntimeError) as error:
            symbols = {}
            print("  no symbols of the demo program: %s" % error)
        if all(name in symbols for name in ("demo_tick", "demo_counter", "demo_buffer")):
            try:
                debugging_walk(session, symbols)
            except (OSError, RuntimeError) as error:
                print("  the debugging walk stopped: %s" % error)
        else:
            print("  debugging walk         skipped: demo_tick, demo_counter or demo_buffer "
                  "missing from %s" % demo_elf)
        # Raw EJTAG through XQ-sim's scan command: who the core is, then a debug break.
        show("reset (TAP)", session.command(32, struct.pack(">I", 8)))
        show("scan IDCODE", scan(session, IDCODE), lambda p: "0x%08x" % word_of(p))
        show("scan IMPCODE", scan(session, IMPCODE), lambda p: "0x%08x" % word_of(p))
        show("scan CONTROL (break)", scan(session, CONTROL, PRACC | PROBEN | PROBTRAP | EJTAGBRK),
             lambda p: "control was 0x%08x" % word_of(p))
        control = scan(session, CONTROL, PRACC | PROBEN | PROBTRAP)
        show("scan CONTROL", control, lambda p: "0x%08x: %s" % (
            word_of(p), "in debug mode" if word_of(p) & DM else "not in debug mode"))
        show("scan ADDRESS", scan(session, ADDRESS), lambda p: "0x%08x %s" % (
            word_of(p), "(waiting for the probe to serve this fetch)"
            if word_of(control[2]) & PRACC else ""))
        session.close()
        rest, _ = server.communicate(timeout=TIMEOUT)
        sys.stdout.write((output + rest).decode(errors="replace"))
        return server.returncode
    finally:
        for process in (server, chain):
            if process is not None and process.poll() is None:
                process.kill()
                process.communicate()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
