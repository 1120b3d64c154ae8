"""XQ-sim as a program: it starts, logs and exits cleanly."""
import os
import subprocess
import unittest

XQ_SIM = os.environ["XQ_SIM"]


class StartTest(unittest.TestCase):
    def test_starts_and_exits_cleanly(self):
        result = subprocess.run([XQ_SIM], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
