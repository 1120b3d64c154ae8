"""XQ's overlay queries and SetOSFeature from python3 over XQ-sim serving the simulated board.

The overlay program (two OVERLAY statements: two overlays at one address, three at another)
loaded onto the board answers the overlay queries as readelf lists its sections; the overlay
manager it carries makes the first overlay of each area active at the load; an overlay chosen by
hand is the one an address reads as. The kernel-shaped program gets the board's semihosting break
written over its file-server functions, read back from the board's memory: at a load, or when
SetOSFeature applies the OS features again, and with the variable that lifts the source-file
check at functions of other files and at those only the ELF symbols know. A load of the
kernel-shaped program gives the thread the OS kind of the first kernel it holds that the OS
features switch on."""
import os
import subprocess
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest, build_directory, elf_symbols

OVERRIDE = "ZEL_OVERRIDE_MIPS_FILESERVER_FUNCTION_CHECK"
# The semihosting break (SDBBP 1) of the board's MIPS32r2 core, as a big-endian word.
SEMIHOSTING_BREAK = 0x7000007F
# LoadProgramFileEx's option that leaves the OS features alone.
NO_OS_FEATURES = 0x80


def fixture(name):
    return os.path.join(build_directory(), "testing", "elf_fixtures", "fixtures", name)


def overlay_areas(elf):
    """The overlay sections readelf lists, grouped by address: [(start, [(name, size)...])]."""
    listing = subprocess.run(["readelf", "-S", "-W", elf], check=True, stdout=subprocess.PIPE,
                             text=True).stdout
    areas = {}
    for line in listing.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1].startswith(".overlay_"):
            address, size = int(fields[3], 16), int(fields[5], 16)
            areas.setdefault(address, []).append((fields[1], size))
    return sorted(areas.items())


class XQOverlaysBoardTest(BoardTargetPerTest, unittest.TestCase):
    PROGRAM = fixture("overlays_be.elf")

    def setUp(self):
        super().setUp()
        self.xq.EnableAllMemory(self.board.identifier)
        self.xq.Stop()
        self.xq.LoadProgramFile(self.PROGRAM, False)

    def test_areas_and_overlays_are_those_readelf_lists(self):
        xq = self.xq
        areas = overlay_areas(self.PROGRAM)
        self.assertEqual(len(areas), 2)
        self.assertEqual(xq.GetOverlayAreaCount(), 2)
        for index, (start, overlays) in enumerate(areas):
            with self.subTest(area=index):
                size = max(start + size for _, size in overlays) - start
                self.assertEqual(xq.GetOverlayAreaString(index), "0x%x [0x%x]" % (start, size))
                self.assertEqual(xq.GetOverlayCount(index), len(overlays))
                for position, (name, size) in enumerate(overlays):
                    # No debug information names them: the text is the size and the name of
                    # the overlay's first ELF symbol, its section's symbol.
                    self.assertEqual(xq.GetOverlayString(index, position),
                                     "[0x%x] %s" % (size, name))
                # The manager's first overlay of each area is active from the load on.
                self.assertEqual(xq.GetActiveOverlay(index), 0)
                self.assertEqual(xq.GetCurrentOverlay(index), 0)
        for call, answer in (
                (lambda: xq.GetOverlayAreaString(2), "Overlay Area Index 2 out of range [0-1]"),
                (lambda: xq.GetOverlayAreaString(-1), "No Overlay Areas"),
                (lambda: xq.GetOverlayString(1, 5), "Overlay Index 5 out of range [0-2] for Area 1"),
                (lambda: xq.GetOverlayString(0, -1), "No Overlays for Area 0"),
                (lambda: xq.GetOverlayString(4, 0), "No Overlays for Area 4"),
                (lambda: xq.GetOverlayCount(2), -1),
                (lambda: xq.GetCurrentOverlay(-1), -1),
                (lambda: xq.GetActiveOverlay(2), -1)):
            with self.subTest(answer=answer):
                self.assertEqual(call(), answer)

    def test_an_overlay_chosen_by_hand_is_the_one_an_address_reads_as(self):
        xq = self.xq
        (first, _), (second, _) = overlay_areas(self.PROGRAM)
        xq.SetCurrentOverlay(1, 2)
        self.assertEqual(xq.GetCurrentOverlay(1), 2)
        self.assertEqual(xq.GetCurrentOverlay(0), 0)
        self.assertEqual(xq.GetOverlayInfoFromAddress(second + 4), [1, 2])
        self.assertEqual(xq.GetOverlayInfoFromAddress(first), [0, 0])
        # Outside the area's list nothing changes; -1 is any overlay.
        xq.SetCurrentOverlay(1, 3)
        self.assertEqual(xq.GetCurrentOverlay(1), 2)
        xq.SetCurrentOverlay(1, -1)
        self.assertEqual(xq.GetCurrentOverlay(1), -1)
        self.assertEqual(xq.GetOverlayInfoFromAddress(second + 4), [1, -1])
        # The manager's active overlay stays what it was.
        self.assertEqual(xq.GetActiveOverlay(1), 0)
        self.assertEqual(xq.GetOverlayInfoFromAddress(elf_symbols(self.PROGRAM)["_start"][0]),
                         [-1, -1])

    def test_a_program_without_overlays_has_no_areas(self):
        xq = self.xq
        xq.LoadProgramFile(fixture("kernel_be.elf"), False)
        self.assertEqual(xq.GetOverlayAreaCount(), 0)
        self.assertEqual(xq.GetOverlayAreaString(0), "No Overlay Areas")
        self.assertEqual(xq.GetOverlayCount(0), -1)
        self.assertEqual(xq.GetOverlayString(0, 0), "No Overlays for Area 0")
        self.assertEqual(xq.GetOverlayInfoFromAddress(0x80020000), [-1, -1])


class XQFileServerHooksBoardTest(BoardTargetPerTest, unittest.TestCase):
    PROGRAM = fixture("kernel_be.elf")

    def setUp(self):
        super().setUp()
        self.saved = os.environ.pop(OVERRIDE, None)
        self.xq.EnableAllMemory(self.board.identifier)
        self.xq.Stop()
        self.symbols = elf_symbols(self.PROGRAM)

    def tearDown(self):
        os.environ.pop(OVERRIDE, None)
        if self.saved is not None:
            os.environ[OVERRIDE] = self.saved
        super().tearDown()

    def word(self, name):
        return self.xq.ReadLong(self.symbols[name][0])

    def hooked(self):
        return {name: self.word(name) == SEMIHOSTING_BREAK for name in ("write", "read", "open")}

    def test_a_load_that_leaves_the_os_features_alone_writes_no_hook(self):
        self.xq.LoadProgramFileEx(self.PROGRAM, False, NO_OS_FEATURES)
        self.assertEqual(self.hooked(), {"write": False, "read": False, "open": False})

    def test_functions_of_other_files_are_hooked_only_under_the_variable(self):
        xq = self.xq
        xq.LoadProgramFileEx(self.PROGRAM, False, NO_OS_FEATURES)
        # Mynewt is available and was off (0); it is on now, and the features are applied
        # again. (The program holds no Mynewt kernel, so the thread gets no OS awareness, whose
        # own break instruction would be the hooks' patch.)
        self.assertEqual(xq.SetOSFeature(self.target, 7, 0, 1), 0)
        hooked = self.hooked()
        # read comes from the program's own file, open only from the ELF symbols.
        self.assertFalse(hooked["read"])
        self.assertFalse(hooked["open"])
        os.environ[OVERRIDE] = "1"
        self.assertEqual(xq.SetOSFeature(self.target, [7, 8], 0, 1), [1, 0])
        self.assertEqual(self.hooked(), {"write": True, "read": True, "open": True})
        # The code around them is what the load wrote.
        self.assertNotEqual(self.word("xTaskCreate"), SEMIHOSTING_BREAK)

    def test_the_threads_os_features_are_available_and_answer_their_values(self):
        xq = self.xq
        xq.LoadProgramFileEx(self.PROGRAM, False, NO_OS_FEATURES)
        # The scan switched on the features of slots 0 and 2 (Ulvix and ThreadX); the others
        # are available and off. Each answer is the value before the change.
        self.assertEqual(xq.SetOSFeature(self.target, [3, 5, 6, 9, 2, 4, 7, 8], 0, 0),
                         [1, 1, 0, 0, 0, 0, 0, 0])
        self.assertEqual(xq.SetOSFeature(self.target, 6, 0, 1), 0)
        self.assertEqual(xq.SetOSFeature(self.target, [6, 6, 3], 0, 1), [1, 1, 0])
        # Each answer reads back what the change before wrote.
        self.assertEqual(xq.SetOSFeature(self.target, [6, 3, 9], 0, 0), [1, 1, 0])
        self.assertEqual(xq.SetOSFeature(self.target, [6, 3], 0, 0), [0, 0])

    def test_a_load_applies_the_os_features(self):
        os.environ[OVERRIDE] = "yes"
        self.xq.LoadProgramFile(self.PROGRAM, False)
        self.assertEqual(self.hooked(), {"write": True, "read": True, "open": True})
        # A later load without them writes the program's own code back.
        self.xq.LoadProgramFileEx(self.PROGRAM, False, NO_OS_FEATURES)
        self.assertEqual(self.hooked(), {"write": False, "read": False, "open": False})

    def test_an_empty_variable_keeps_the_check(self):
        os.environ[OVERRIDE] = ""
        self.xq.LoadProgramFile(self.PROGRAM, False)
        hooked = self.hooked()
        self.assertFalse(hooked["read"])
        self.assertFalse(hooked["open"])


class XQOSDetectionBoardTest(BoardTargetPerTest, unittest.TestCase):
    """The kernel-shaped program holds FreeRTOS's xTaskCreate and Zephyr's k_thread_create and
    _kernel: a load finds the first kernel of the detection order that the OS features switch on,
    and GetOSInfo reports it as the thread's OS kind."""

    PROGRAM = fixture("kernel_be.elf")
    FREERTOS = 6
    ZEPHYR = 9

    def setUp(self):
        super().setUp()
        self.xq.EnableAllMemory(self.board.identifier)
        self.xq.Stop()

    def test_a_load_takes_the_first_kernel_switched_on(self):
        xq = self.xq
        xq.SetOSFeature(self.target, [self.FREERTOS, self.ZEPHYR], 0, 0)
        cases = [
            # (kernel switched, on or off, the OS kind after a load)
            (None, None, 0),
            (self.FREERTOS, 1, self.FREERTOS),
            # Both on: FreeRTOS comes first in the detection order.
            (self.ZEPHYR, 1, self.FREERTOS),
            (self.FREERTOS, 0, self.ZEPHYR),
            (self.ZEPHYR, 0, 0),
        ]
        for kernel, value, kind in cases:
            with self.subTest(kernel=kernel, value=value):
                if kernel is not None:
                    xq.SetOSFeature(self.target, kernel, 0, value)
                xq.LoadProgramFile(self.PROGRAM, False)
                # No debug stub: OS debugging stays off, and the record holds no data.
                self.assertEqual(xq.GetOSInfo(), [kind, False, 0, 0, [], False, False, False])


if __name__ == "__main__":
    unittest.main()
