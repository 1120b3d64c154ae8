"""XQ-sim as a program: it starts, logs and exits cleanly."""
import os
import re
import subprocess
import unittest

XQ_SIM = os.environ["XQ_SIM"]

# Seconds right-aligned in four places, milliseconds, no SoC or core, the level tag, the source
# padded to 25 characters, the text.
START_LINE = re.compile(r"\A {0,3}\d+\.\d{3}:    :info: main {21} : XQ-sim starting\n\Z")


class StartTest(unittest.TestCase):
    def test_starts_logs_and_exits_cleanly(self):
        result = subprocess.run([XQ_SIM], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, START_LINE)
        self.assertEqual(result.stderr, "")

    def test_first_line_shows_the_start_of_the_log_clock(self):
        result = subprocess.run([XQ_SIM], capture_output=True, text=True, timeout=60)
        self.assertTrue(result.stdout.startswith("   0.000:"), result.stdout)


if __name__ == "__main__":
    unittest.main()
