"""The Korva cores of the chain model arrive with their own processor type and configuration:
XQ-sim reads each core's thread enable words and its configuration words into its core table,
and the scan describes the core from that table. The words are the ones the chain server was
told its core holds; the type follows from the plug-and-play identity and the thread count."""
import unittest

import XQscript
from quv_chain_board import ChainServerBoard

# The core's configuration words in its control space: KORVAC_ID, the core id register and the
# second configuration word.
KORVAC_ID_ADDRESS = 0x04830000
CORE_ID_ADDRESS = 0x04831000
CONFIG2_ADDRESS = 0x04831020
KORVAC_ID = 0x02010003
CORE_ID = 0x14150007
CONFIG2 = 0x00000010

# (name, plug-and-play identity, thread capability codes, type line of the scan, thread count).
# TXENABLE of a stopped thread t reads stop state 1 (bits 1-2), t in bits 8-9 and its capability
# code in bits 12-15.
CORES = [
    ("korva_2_1", 4, [12], "0x00001300(ZOV)", 1),
    ("zib", 5, [12, 12], "0x00001301(ZIB)", 2),
    ("zib_one_thread", 5, [12], "0x00001302(KUZ)", 1),
    ("korva_2_1_dsp_thread", 4, [12, 0], "0x00001300(ZOV)", 2),
]


class KorvaIdentityBoard(ChainServerBoard):
    def __init__(self, pnp, capabilities):
        super().__init__(kind="XQ-ext")
        items = ["korva", "pnp=%d" % pnp, "corestatus=3", "threads=%d" % len(capabilities),
                 "mem=0x%x:0x%x" % (KORVAC_ID_ADDRESS, KORVAC_ID),
                 "mem=0x%x:0x%x" % (CORE_ID_ADDRESS, CORE_ID),
                 "mem=0x%x:0x%x" % (CONFIG2_ADDRESS, CONFIG2)]
        for thread, code in enumerate(capabilities):
            items.append("cap=%d:%d" % (thread, code))
        self.description = ",".join(items)


class XQKorvaChainIdentityTest(unittest.TestCase):
    def test_each_core_arrives_with_its_type_and_configuration(self):
        for name, pnp, capabilities, type_text, threads in CORES:
            with self.subTest(core=name):
                board = KorvaIdentityBoard(pnp, capabilities).start()
                xq = XQscript.CreateXQ()
                try:
                    xq.Disconnect()
                    targets = xq.AddTarget(board.identifier)
                    log = xq.GetScanTargetLog(board.identifier)
                    self.assertTrue(targets, log)
                    self.assertIn("Soc 0 Core 0 has processor type %s, and is little endian.\n"
                                  % type_text, log)
                    self.assertEqual(len(targets), threads, targets)
                    for target, code in zip(targets, capabilities):
                        xq.SelectTarget(target)
                        info = dict(xq.CpuInfo())
                        self.assertEqual(info["num_threads"], threads)
                        # The core id and group of the configuration are bits 16-23 and 24-31
                        # of the core id register.
                        self.assertEqual(info["core_id"], (CORE_ID >> 16) & 0xFF)
                        self.assertEqual(info["group_id"], CORE_ID >> 24)
                        # The words the description was made from are the core's.
                        self.assertEqual(xq.ReadLong(KORVAC_ID_ADDRESS), KORVAC_ID)
                        self.assertEqual(xq.ReadLong(CORE_ID_ADDRESS), CORE_ID)
                        self.assertEqual(xq.ReadLong(CONFIG2_ADDRESS), CONFIG2)
                        self.assertEqual(xq.ReadRegister("TXENABLE") >> 12, code)
                finally:
                    xq.Disconnect()
                    board.stop()


if __name__ == "__main__":
    unittest.main()
