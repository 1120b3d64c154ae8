#!/usr/bin/env python3
"""Records seeds for the GDB client's fuzz programs from real exchanges: gdb-multiarch debugs the
GDB fixture's programs behind gdbserver (i386, x86-64 threads) and qemu's stub (MIPS static and
dynamic, MIPS64r6), through the fault proxy passing everything on, and the proxy's log gives what
the servers sent.

Writes, in the corpus folder given:
- gdb_target_description/<server>_<annex>: each target description file the server sent
  (target.xml and the files it includes), as the "features" object's bytes;
- gdb_reply/<server>_<topic>: the server's bytes for the exchanges of one topic, acknowledgements
  included, in the order sent: "session" (everything but the description and the replies
  longer than 2 KiB, such as the reads of the vDSO image), "threads" (thread listings), "auxv",
  "libraries" (the library list object, or the memory reads of the link map walk under qemu),
  "stops" (stop replies) and "registers" ("g" and "p" replies).

Usage (from a build tree that has built the fixture and the proxy):
    XQ_GDB_FIXTURE_PATHS=build/gcc/testing/gdb_fixture \\
    XQ_RSP_FAULT_PROXY_PATHS=build/gcc/testing/rsp_fault_proxy \\
    fuzz/gdb_exchange_seeds.py fuzz/corpus
"""
import os
import re
import sys

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "testing", "gdb_fixture"))
sys.path.insert(0, os.path.join(top, "testing", "rsp_fault_proxy"))
from gdb_servers import GdbServer, gdb_remote, paths  # noqa: E402
from rsp_fault_proxy import FaultProxy  # noqa: E402


def unprintable(text):
    """The bytes of a log line's text (the proxy writes "\\\\" and "\\xNN")."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1] == "\\":
            out.append(0x5C)
            i += 2
        elif text[i] == "\\" and text[i + 1] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(ord(text[i]))
            i += 1
    return bytes(out)


def expand(body):
    """A packet body without escapes and run-length repeats."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c == 0x7D and i + 1 < len(body):
            out.append(body[i + 1] ^ 0x20)
            i += 2
        elif c == 0x2A and i + 1 < len(body) and out:
            out += bytes([out[-1]]) * (body[i + 1] - 29)
            i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


def exchanges(log):
    """(request body, server bytes) for each item the server sent, the request being the
    client's last packet before it."""
    request = b""
    for line in log.splitlines():
        if line.startswith("C "):
            raw = unprintable(line[2:])
            if raw.startswith(b"$"):
                request = raw[1:raw.rindex(b"#")]
        elif line.startswith("S "):
            yield request, unprintable(line[2:])


TOPICS = {
    "threads": re.compile(rb"^(qfThreadInfo|qsThreadInfo|qXfer:threads:read)"),
    "auxv": re.compile(rb"^qXfer:auxv:read"),
    "stops": re.compile(rb"^(\?|c|s|vCont|C|S|vRun|vStopped)"),
    "registers": re.compile(rb"^(g|p[0-9a-f]+)$"),
}


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def record(corpus, name, server, elf, commands, settings=(), link_map=False):
    with server, FaultProxy(server.address) as proxy:
        run = gdb_remote(elf, proxy.address, commands, settings=settings, timeout=120)
        if run.status is None:
            raise SystemExit("%s: gdb did not end:\n%s" % (name, run.output))
        log = proxy.log()
    pairs = list(exchanges(log))
    replies = os.path.join(corpus, "gdb_reply")
    write(replies, name + "_session",
          b"".join(raw for request, raw in pairs
                   if not request.startswith(b"qXfer:features") and len(raw) <= SESSION_REPLY))
    for topic, pattern in TOPICS.items():
        data = b"".join(raw for request, raw in pairs if pattern.match(request))
        if data:
            write(replies, "%s_%s" % (name, topic), data)
    if link_map:
        # Under qemu the library list comes from memory: the reads after the stop at the
        # dynamic linker's breakpoint.
        data = b"".join(raw for request, raw in pairs if request.startswith(b"m"))
    else:
        data = b"".join(raw for request, raw in pairs
                        if request.startswith(b"qXfer:libraries-svr4:read"))
    if data:
        write(replies, name + "_libraries", data)
    documents = {}
    for request, raw in pairs:
        match = re.match(rb"^qXfer:features:read:([^:]+):", request)
        if match and raw.startswith(b"$") and len(raw) > 4 and raw[1:2] in (b"m", b"l"):
            documents.setdefault(match.group(1).decode(), b"")
            documents[match.group(1).decode()] += expand(raw[2:raw.rindex(b"#")])
    for annex, text in documents.items():
        write(os.path.join(corpus, "gdb_target_description"), "%s_%s" % (name, annex), text)


# The longest reply a session seed keeps: a seed stays small.
SESSION_REPLY = 2048
# gdb reads the program's libraries from the machine's own files, not through gdbserver.
LOCAL_FILES = ["set sysroot /"]


def main(corpus):
    mips_folder = os.path.dirname(paths.MIPS_THREADS_PROGRAM)
    record(corpus, "gdbserver_i386", GdbServer.gdbserver(paths.I386_PROGRAM),
           paths.I386_PROGRAM,
           ["continue", "info registers", "x/16xb &fixture_data", "break fixture_tick",
            "continue", "info auxv", "kill"],
           settings=LOCAL_FILES)
    record(corpus, "gdbserver_x86_64", GdbServer.gdbserver(paths.THREADS_PROGRAM),
           paths.THREADS_PROGRAM,
           ["break fixture_threads_started", "continue", "info threads",
            "set remote threads-packet off", "info threads", "info sharedlibrary", "info auxv",
            "kill"],
           settings=LOCAL_FILES)
    record(corpus, "qemu_mips", GdbServer.qemu(paths.QEMU_MIPS, paths.MIPS_STATIC_PROGRAM),
           paths.MIPS_STATIC_PROGRAM,
           ["break fixture_tick", "continue", "info registers", "info threads", "info auxv",
            "kill"])
    record(corpus, "qemu_mips_dynamic",
           GdbServer.qemu(paths.QEMU_MIPS, paths.MIPS_THREADS_PROGRAM,
                          ["-L", paths.MIPS_SYSROOT]),
           paths.MIPS_THREADS_PROGRAM,
           ["break fixture_threads_started", "continue", "info threads", "info sharedlibrary",
            "info auxv", "kill"],
           settings=["set sysroot " + paths.MIPS_SYSROOT, "set solib-search-path " + mips_folder],
           link_map=True)
    record(corpus, "qemu_mips64",
           GdbServer.qemu(paths.QEMU_MIPS64, paths.MIPS64_STATIC_PROGRAM,
                          ["-cpu", paths.MIPS64_CPU]),
           paths.MIPS64_STATIC_PROGRAM,
           ["break fixture_marker", "continue", "info registers", "kill"])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
