"""The first Ulvix's awareness on a demonstration Korva core (probe "demo qlv1", a QLV1 core)
through XQ from python3. No Korva tool chain exists, so the first-Ulvix-shaped program
(testing/ulvix_fixture, built with ULVIX_RUV) is built for mipsel, whose 32-bit layout is the
Korva core's, and run under qemu-mipsel to ulvix_stop, where gdb-multiarch reads its kernel and
the bytes of its writable segment (ulvix_oracle.ruv_kernel). The ELF is the core's program file
(symbols only), and gdb's bytes are written into the demonstration memory, where they read back
the same. Then, after a run and a stop:
- the program's _KRN_reset (the Korva tool chain's symbol of the reset entry, an alias here)
  makes the core's OS the first Ulvix (kind 3), whose feature switch a Korva core has on, and
  the core's child threads are the tasks of gdb's live list, in list order, announced as
  "ULVIX Task <n>: <gdb's name>";
- every register of a waiting task that its Ruv context's header keeps (the data and address
  register pairs and the pc) reads through XQ as gdb prints the context's member that holds it;
- a data register written through a waiting task lands in its Ruv context's word, which the
  core reads back from memory."""
import os
import sys
import unittest

import XQscript
from xq_sim_fixture import announced_names, build_directory

FIXTURES = os.path.join(build_directory(), "testing", "ulvix_fixture")
sys.path.insert(0, FIXTURES)
import ulvix_fixture_paths  # noqa: E402
sys.path.insert(0, os.path.dirname(ulvix_fixture_paths.SOURCE))
import ulvix_oracle  # noqa: E402

PROBE = "demo qlv1"
SYMBOLS_ONLY = 0x2
ULVIX_KIND = 3
BYTES = 0
WORD_BYTES = 4
D0 = ["D0Re0", "D0Ar6", "D0Ar4", "D0Ar2", "D0FrT", "D0.5", "D0.6", "D0.7"]
D1 = ["D1Re0", "D1Ar5", "D1Ar3", "D1Ar1", "D1RtP", "D1.5", "D1.6", "D1.7"]
A0 = ["A0StP", "A0FrP", "A0.2", "A0.3", "A0.4"]
A1 = ["A1GbP", "A1LbP", "A1.2", "A1.3", "A1.4"]
# Each register the header keeps and its member of RUV_CTX_T.
MEMBERS = {"PC": "pc"}
MEMBERS.update({name: "d[%d][0]" % i for i, name in enumerate(D0)})
MEMBERS.update({name: "d[%d][1]" % i for i, name in enumerate(D1)})
MEMBERS.update({name: "a[%d][0]" % i for i, name in enumerate(A0)})
MEMBERS.update({name: "a[%d][1]" % i for i, name in enumerate(A1)})
# D0.1's word in the header: the flags word, the pc, then D0.0, D1.0, D0.1.
D0AR6_WORD = 4
WRITTEN = 0x5A5A0081


def task_number(title):
    return int(title.split(" ")[2].rstrip(":"))


class XQUlvixDemoTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_tasks_and_ruv_registers_match_gdb(self):
        kernel = ulvix_oracle.ruv_kernel()
        xq = self.xq
        core = xq.AddTarget(PROBE)[0]
        try:
            xq.SelectTarget(core)
            xq.LoadProgramFileEx(ulvix_fixture_paths.RUV_PROGRAM, False, SYMBOLS_ONLY)
            for address, text in kernel["image"]:
                data = bytes.fromhex(text)
                xq.WriteMemoryBlock(address, len(data), BYTES, data)
                self.assertEqual(bytes(xq.ReadMemoryBlock(address, len(data), BYTES)), data)
            # The Korva core's feature record has the first Ulvix's switch on already.
            self.assertEqual(xq.SetOSFeature(core, ULVIX_KIND, 0, 1), 1)
            self.assertEqual(xq.GetOSInfo()[0], ULVIX_KIND)

            # The list is read once per stop: the reading at the attachment found the memory
            # without the kernel, so the core runs and stops once.
            xq.Run()
            xq.Stop()
            status = xq.GetThreadStatus()
            names = announced_names(status)
            tasks = kernel["tasks"]
            titles = ["ULVIX Task %d: %s" % (n, task["name"]) for n, task in enumerate(tasks, 1)]
            self.assertEqual(sorted(names.values(), key=task_number), titles)
            by_title = {title: child for child, title in names.items()}
            waiting = [(title, task) for title, task in zip(titles, tasks)
                       if task["block"] != kernel["current"]]
            self.assertEqual(len(waiting), len(tasks) - 1)
            for title, task in waiting:
                xq.SelectTarget(by_title[title])
                with self.subTest(task=title):
                    shown = {name: xq.ReadRegister(name) for name in MEMBERS}
                    self.assertEqual(shown, {name: task["members"][member]
                                             for name, member in MEMBERS.items()})
            title, task = waiting[0]
            slot = task["context"] + D0AR6_WORD * WORD_BYTES
            for value in (WRITTEN, task["members"]["d[1][0]"]):
                xq.SelectTarget(by_title[title])
                self.assertIs(xq.WriteRegister("D0Ar6", value), True)
                self.assertEqual(xq.ReadRegister("D0Ar6"), value)
                xq.SelectTarget(core)
                self.assertEqual(list(xq.ReadMemoryBlock(slot, 1, WORD_BYTES)), [value])
        finally:
            xq.RemoveTarget(PROBE)


if __name__ == "__main__":
    unittest.main()
