"""The fault proxy (rsp_fault_proxy.cpp) for script tests: started in front of a server
("127.0.0.1:PORT") with the faults given (the proxy's FAULT texts), its log in a temporary
directory removed with the proxy; `address` is what the client connects to. ask() sends a control
command and returns its answer line; counts() the proxy's counts by name. A context manager; the
proxy also ends when this process does (its control input closes).

The proxy's path comes from the generated module rsp_fault_proxy_paths, found in the folder that
the environment variable XQ_RSP_FAULT_PROXY_PATHS names (or already on sys.path).
"""
import os
import shutil
import subprocess
import sys
import tempfile

# The proxy is built without the sanitizers: a sanitized test's preloaded
# runtime and its options stay out of their environment.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "scripting", "tests", "python"))
from program_environment import program_environment  # noqa: E402

if os.environ.get("XQ_RSP_FAULT_PROXY_PATHS"):
    sys.path.insert(0, os.environ["XQ_RSP_FAULT_PROXY_PATHS"])
import rsp_fault_proxy_paths  # noqa: E402


class FaultProxy:
    def __init__(self, server, faults=(), program=None):
        self._directory = tempfile.mkdtemp(prefix="rsp_fault_proxy_")
        self.log_path = os.path.join(self._directory, "proxy.log")
        arguments = [program or rsp_fault_proxy_paths.PROXY, "--server", server,
                     "--log", self.log_path]
        for fault_text in faults:
            arguments += ["--fault", fault_text]
        self._process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         text=True, env=program_environment())
        line = self._process.stdout.readline()
        if not line.startswith("ready "):
            self.close()
            raise RuntimeError("the proxy did not start: %r" % line)
        self.port = int(line.split()[1])

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def ask(self, command):
        self._process.stdin.write(command + "\n")
        self._process.stdin.flush()
        return self._process.stdout.readline().rstrip("\n")

    def counts(self):
        words = self.ask("counts").split()
        if not words or words[0] != "counts":
            raise RuntimeError("no counts: %r" % words)
        return {name: int(value) for name, value in (w.split("=", 1) for w in words[1:])}

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as text:
            return text.read()

    def close(self):
        if self._process.poll() is None:
            self._process.stdin.close()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        else:
            self._process.stdin.close()
        self._process.stdout.close()
        shutil.rmtree(self._directory, True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False
