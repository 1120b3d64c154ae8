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
