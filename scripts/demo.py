"""The main job: start XQ-sim with its built-in configuration and use it from a script."""
import subprocess
import sys

import XQscript


def main(xq_sim):
    print("_XQscript version", XQscript.ModuleVersion())
    result = subprocess.run([xq_sim], capture_output=True, text=True, timeout=60)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
