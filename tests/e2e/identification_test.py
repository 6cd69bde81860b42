#!/usr/bin/python3
"""End to end through the accessibility interface: the identification as a
user works it on the instrument emulator with a Cs-137 source."""

import os
import sys
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from qarn_e2e import Session  # noqa: E402

FOUND = "Instrument KV_PAGER#00000001 is found..."


def setup_value(session, key):
    """The value line after `key` in the program's "Identify.set"."""
    with open(os.path.join(session.data, "Identify.set"), newline="") as file:
        lines = file.read().split("\r\n")
    return lines[lines.index(key) + 1]


class IdentificationTest(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", DeprecationWarning)

    def test_quick_identification_report_library_and_settings(self):
        with Session(source="Cs137:1.0") as qarn:
            qarn.wait_for_text(FOUND)
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU")

            # The quick identification shows Cs-137 in its category within a minute.
            qarn.choose("MODE", "Quick identification")
            qarn.wait_for_text("GAMMA COUNT")
            qarn.press_soft_key("OK")
            qarn.wait_for_text("STATISTIC")
            result = qarn.text_containing("Cs137", timeout=75)
            self.assertIn("Inds - Cs137", result)

            # The library choice switches to Extended.lib and back.
            for library in ("Extended.lib", "Roziz.lib"):
                qarn.choose("MENU", "Isotope library")
                qarn.select_line(library)
                qarn.press_soft_key("SELECT")
                qarn.wait_for_text("STATISTIC")
                with open(qarn.settings_file(), newline="") as file:
                    self.assertIn("Library=%s\r\n" % library, file.read())

            # The full report opens from the spectrum view.
            qarn.choose("MODE", "Spectrum accumulation")
            qarn.wait_for_text("GAMMA COUNT")
            qarn.press_soft_key("OK")
            qarn.choose("MENU", "Identify")
            report = qarn.text_containing("*** identified nuclides ***", timeout=30)
            self.assertTrue(report.startswith("E="), report[:40])
            self.assertIn("Cs137", report)
            qarn.press_soft_key("OK")
            # While it accumulates, the spectrum view's MODE offers only Exit.
            qarn.choose("MENU", "Stop accumulation")
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MODE")

            # The identification settings round-trip through the instrument's
            # settings record: written there on OK, and after a reconnection
            # the program writes them from the record into the setup again.
            qarn.choose("MODE", "Settings")
            qarn.select_line("Identify settings")
            qarn.press_soft_key("SELECT")
            qarn.set_text(pyatspi.ROLE_TEXT, "Energy variation, %:", "0.30")
            qarn.press_soft_key("OK")
            qarn.wait_for(pyatspi.ROLE_LIST_ITEM, name="Identify settings")
            self.assertEqual(setup_value(qarn, "Temperaturschwankungen:"), "6.00")
            qarn.press_soft_key("BACK")
            qarn.choose("MODE", "Search")
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU")
            with open(os.path.join(qarn.data, "Identify.set"), "rb") as file:
                written = file.read()
            with open(os.path.join(qarn.data, "Identify.set"), "wb") as file:
                file.write(written.replace(b"Temperaturschwankungen:\r\n6.00",
                                           b"Temperaturschwankungen:\r\n1.00"))
            self.assertTrue(qarn.send_to_emulator("disconnect").startswith("ok"))
            deadline = time.monotonic() + 60
            while setup_value(qarn, "Temperaturschwankungen:") != "6.00":
                self.assertLess(time.monotonic(), deadline, "no reconnection wrote the setup")
                time.sleep(0.2)
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU", timeout=60)
            qarn.choose("MODE", "Settings")
            qarn.select_line("Identify settings")
            qarn.press_soft_key("SELECT")
            edit = qarn.wait_for(pyatspi.ROLE_TEXT, name="Energy variation, %:")
            self.assertEqual(edit.queryText().getText(0, -1), "0.30")
            qarn.press_soft_key("CANCEL")


if __name__ == "__main__":
    unittest.main()
