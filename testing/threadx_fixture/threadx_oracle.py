"""The peer of the kernel awareness's tests: gdb-multiarch's reading of the ThreadX-shaped
program's kernel structures in its Linux build, stopped under qemu-user at threadx_stop, and
gdb's backtrace of each waiting thread from its frame (threadx_gdb_kernel.py); and nm's symbols
of a build.

    kernel = kernel("threadx_o32_be")   # {"current": ..., "threads": [{...}, ...]}

The tools' paths come from the build tree's threadx_fixture_paths module."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "scripting", "tests", "python"))
from program_environment import program_environment  # noqa: E402
KERNEL_SCRIPT = os.path.join(HERE, "threadx_gdb_kernel.py")


class OracleError(Exception):
    pass


def fixture_paths():
    import threadx_fixture_paths
    return threadx_fixture_paths


def rows():
    """{name: (name, order, cores, board ELF, Linux program)}."""
    return {row[0]: row for row in fixture_paths().FIXTURES}


def kernel(name, timeout=300):
    """gdb's reading of the named build's kernel at the stop (see threadx_gdb_kernel.py)."""
    paths = fixture_paths()
    _, order, cores, _, linux = rows()[name]
    for tool in (paths.GDB, paths.QEMU[order]):
        if not tool:
            raise OracleError("gdb-multiarch and qemu-mips(el) are needed for the oracle")
    setup = "python qemu = %r; program = %r; cores = %d" % (paths.QEMU[order], linux, cores)
    done = subprocess.run([paths.GDB, "-nx", "-batch", "-ex", setup, "-x", KERNEL_SCRIPT],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=program_environment())
    for line in done.stdout.splitlines():
        if line.startswith("KERNEL "):
            return json.loads(line[len("KERNEL "):])
    raise OracleError("gdb gave no kernel of %s:\n%s" % (linux, done.stdout))


def symbols(elf):
    """{name: (address, kind letter)} of nm's listing of the ELF."""
    paths = fixture_paths()
    if not paths.NM:
        raise OracleError("mips-linux-gnu-nm is needed for the oracle")
    listed = subprocess.run([paths.NM, elf], stdout=subprocess.PIPE, check=True, text=True,
                            env=program_environment()).stdout
    found = {}
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 3:
            found[fields[2]] = (int(fields[0], 16) & 0xFFFFFFFF, fields[1])
    return found


def function_at(table, address):
    """(function, offset) of the text symbol at or below the address."""
    best = None
    for name, (start, kind) in table.items():
        if kind in "tT" and start <= address and (best is None or start > best[1]):
            best = (name, start)
    if best is None:
        raise OracleError("no function at %#x" % address)
    return best[0], address - best[1]
