"""The L1 caches of the simulated board's 24Kf as the cache tests read them: two ways of 64 sets
of 16-byte lines, one tag word a line; the CACHE operation codes the tests use; how a one-line
read splits into ways; and the ELF's code words a filled instruction line must hold."""
import os
import subprocess
import tempfile

from program_environment import program_environment
from xq_sim_fixture import elf_symbols

ICACHE = 0
DCACHE = 1
LINE = 16
WAYS = 2
SETS = 64
WAY_BYTES = LINE * SETS
WORDS = LINE // 4
# CACHE operation codes: the operation in bits 4..2, the cache in bits 1..0.
FILL_I = 20
FETCH_AND_LOCK_D = 29
INDEX_INVALIDATE_D = 1
# TagLo: physical address bits 35..12 in bits 31..8, valid bit 7, lock bit 5.
VALID = 1 << 7
LOCK = 1 << 5


def physical(address):
    return address & 0x1FFFFFFF


def index_offset(address):
    """The byte offset of an address's line within one way."""
    return physical(address) % WAY_BYTES & ~(LINE - 1)


def line_entries(words, tags_only=False):
    """The (tag, words) of each way of a one-line read."""
    size = 1 if tags_only else 1 + WORDS
    return [(words[i], words[i + 1:i + size]) for i in range(0, len(words), size)]


def way_holding(entries, address):
    """The entry whose valid tag names the address's page."""
    found = [entry for entry in entries
             if entry[0] & VALID and entry[0] >> 8 == physical(address) >> 12]
    assert len(found) == 1, entries
    return found[0]


def elf_words(elf, address, count, endian):
    """count code words of the ELF from address, as the core reads them."""
    # Into a file of its own: objcopy replaces its output file by renaming a temporary file
    # over it, which would turn /dev/stdout into a regular file wherever standard output is one.
    with tempfile.TemporaryDirectory() as folder:
        text = os.path.join(folder, "text.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", elf, text],
                       check=True, env=program_environment())
        with open(text, "rb") as source:
            dump = source.read()
    start = address - elf_symbols(elf)["_start"][0]
    return [int.from_bytes(dump[start + 4 * i:start + 4 * i + 4], endian) for i in range(count)]

