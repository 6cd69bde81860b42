#!/usr/bin/python3
"""End to end through the accessibility interface: a spectrum accumulated on
the emulated instrument, stopped, saved under a name, listed, opened again and
described, as a user does it."""

import os
import re
import sys
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from qarn_e2e import Session  # noqa: E402


def spectrum_file(path):
    """The counts, the accumulation time and the count rate of a ".spe" file."""
    with open(path, "rb") as file:
        lines = file.read().decode("utf-8").split("\r\n")
    data = lines.index("$DATA:")
    last = int(lines[data + 1].split()[1])
    counts = [int(line) for line in lines[data + 2:data + 3 + last]]
    time_line = lines[lines.index("$MEAS_TIM:") + 1]
    return counts, int(time_line.split()[0]), int(lines[lines.index("$COUNT:") + 1])


class SpectrumFilesTest(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", DeprecationWarning)

    def information(self, qarn, opened=False):
        """The values of the spectrum information, by label."""
        if not opened:
            qarn.choose("MENU", "Spectrum info")
        qarn.wait_for_text("Channel numb.:")
        labels = qarn.labels()
        values = {}
        for label in ("Date / Time :", "Accum. time, sec:", "Gamma count, cps:", "Temperature:",
                      "Channel numb.:"):
            values[label] = labels[labels.index(label) + 1]
        qarn.press_soft_key("OK")
        return values

    def test_accumulate_stop_save_list_open_and_describe(self):
        with Session(source="Cs137:5") as qarn:
            # Connected: the search screen, with its menu.
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU", timeout=60)
            # The count-rate check before the accumulation.
            qarn.choose("MODE", "Spectrum accumulation")
            qarn.wait_for_text("GAMMA COUNT")
            # Every second: the rate in four digits, its statistic and the word for it.
            _until(lambda: any(re.fullmatch(r"\d{4}", label) for label in qarn.labels()),
                   "the count rate")
            _until(lambda: any(re.fullmatch(r"\d{2,}%", label) for label in qarn.labels()),
                   "the statistic")
            qarn.wait_for(pyatspi.ROLE_LABEL, contains="count rate")
            self.assertEqual(qarn.soft_keys(), ["OK", "CANCEL"])
            qarn.press_soft_key("OK")

            # Accumulating: the view's menu stops it, and the spectrum is held.
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU")
            time.sleep(3)
            qarn.choose("MENU", "Stop accumulation")
            # Held: the menu offers to save it.
            _until(lambda: "Save spectrum" in qarn.open_popup("MENU"), "the spectrum held")
            qarn.pick("Spectrum info")
            read_out = qarn.send_to_emulator("spectrum").split()[1:]
            held = self.information(qarn, opened=True)
            self.assertEqual(held["Channel numb.:"], "512")

            # Saved under a name.
            qarn.choose("MENU", "Save spectrum")
            qarn.wait_for_text("Enter spectrum name")
            qarn.tap(qarn.wait_for(pyatspi.ROLE_TEXT))
            qarn.type_text("cs137")
            qarn.press_soft_key("OK")
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU")
            path = os.path.join(qarn.data, "Data", "cs137.spe")
            counts, seconds, rate = spectrum_file(path)
            self.assertEqual(len(counts), 512)
            self.assertEqual(counts[2:], [int(v) for v in read_out[3:]],
                             "the file holds the channels the instrument gave")
            self.assertGreater(sum(counts), 0)
            self.assertEqual(held["Accum. time, sec:"], str(seconds))
            self.assertEqual(held["Gamma count, cps:"], str(rate))

            # Listed and opened again from the selection screen.
            qarn.choose("MODE", "Spectrum view")
            qarn.wait_for_text("Select spectrum")
            qarn.wait_for(pyatspi.ROLE_LIST_ITEM, name="Current spectrum")
            qarn.select_line("cs137.spe")
            qarn.press_soft_key("SELECT")
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU")
            stored = self.information(qarn)
            for label in ("Accum. time, sec:", "Gamma count, cps:", "Temperature:",
                          "Channel numb.:"):
                self.assertEqual(stored[label], held[label], label)
            self.assertEqual(stored["Date / Time :"], held["Date / Time :"].lower())


def _until(predicate, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.2)



if __name__ == "__main__":
    unittest.main()
