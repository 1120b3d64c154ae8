"""A second process that asks for a probe's cross-process lock without waiting for it: "busy"
while another process holds the lock, "free" otherwise. The lock is a write lock on the first
byte of the probe's file in the host's lock directory."""
import subprocess
import sys

from program_environment import program_environment

LOCK_DIRECTORY = "/var/tmp/"
LOCK_PREFIX = ".com.zelkin."

_PEER = """
import errno, fcntl, os, sys
descriptor = os.open(sys.argv[1], os.O_RDWR)
try:
    fcntl.lockf(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
    print("free")
except OSError as error:
    if error.errno not in (errno.EACCES, errno.EAGAIN):
        raise
    print("busy")
"""


def lock_seen_by_another_process(probe):
    path = LOCK_DIRECTORY + LOCK_PREFIX + probe
    # The peer imports nothing of the module: a program like any other.
    return subprocess.run([sys.executable, "-c", _PEER, path], check=True, capture_output=True,
                          text=True, env=program_environment()).stdout.strip()


_HOLDER = """
import fcntl, os, select, sys
descriptor = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o666)
fcntl.lockf(descriptor, fcntl.LOCK_EX, 1, 0)
print("held", flush=True)
# Holds until told, or for the longest the test may wait: a caller that waits for the lock gets
# it at last, and the holder said before letting go that it was not told.
told, _, _ = select.select([sys.stdin], [], [], float(sys.argv[2]))
print("told" if told else "gave-up", flush=True)
fcntl.lockf(descriptor, fcntl.LOCK_UN, 1, 0)
"""


class ProbeLockHolder:
    """A second process that holds a probe's cross-process lock, as another client process of the
    probe holds it, until it is told to let go or for at most `longest` seconds."""

    def __init__(self, probe, longest=30.0):
        self.process = subprocess.Popen(
            [sys.executable, "-c", _HOLDER, LOCK_DIRECTORY + LOCK_PREFIX + probe, str(longest)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=program_environment())
        line = self.process.stdout.readline().strip()
        if line != "held":
            raise AssertionError("the lock holder said %r" % line)

    def release(self):
        """Lets the lock go: "told" when the holder held it until now, "gave-up" when it let go
        on its own after the longest wait."""
        return self.process.communicate("\n", timeout=120)[0].strip()
