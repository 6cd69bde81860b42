#!/usr/bin/python3
"""End to end through the accessibility interface: the real QarnIdentify on
the instrument emulator, driven as a user drives it."""

import os
import signal
import sys
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from qarn_e2e import Session  # noqa: E402

SEARCH = "GAMMA COUNT"


class AccessibilityTest(unittest.TestCase):
    def setUp(self):
        # pyatspi's own use of the deprecated libatspi calls is no finding here.
        warnings.simplefilter("ignore", DeprecationWarning)

    def test_popups_labels_keys_and_an_orderly_end(self):
        with Session() as qarn:
            # Connected: the search screen with its two keys.
            qarn.wait_for_text(SEARCH)
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU")
            self.assertEqual(qarn.soft_keys(), ["MENU", "MODE"])

            # About, from the popup of the second soft key, and back with OK.
            qarn.choose("MODE", "About...")
            about = qarn.label_containing("3.9")
            self.assertIn("KV_PAGER#00000001", about)
            self.assertEqual(qarn.soft_keys(), ["OK"])
            qarn.press_soft_key("OK")
            qarn.wait_for_text(SEARCH)
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MODE")

            # The settings menu lists its lines; BACK lands on a screen with its keys.
            qarn.choose("MODE", "Settings")
            qarn.wait_for(pyatspi.ROLE_LIST_ITEM, name="Lock/Unlock")
            self.assertEqual(qarn.soft_keys(), ["SELECT", "BACK"])
            qarn.press_soft_key("BACK")
            qarn.wait_for_text(SEARCH)
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MODE")

            # The lock, with the password typed on the keyboard: OK locks at once.
            qarn.choose("MODE", "Settings")
            qarn.select_line("Lock/Unlock")
            qarn.press_soft_key("SELECT")
            qarn.label_containing("Setting is currently unlocked")
            qarn.focus(pyatspi.ROLE_PASSWORD_TEXT)
            qarn.type_text("0")
            qarn.press_soft_key("OK")
            qarn.wait_for(pyatspi.ROLE_LIST_ITEM, name="Lock/Unlock")
            with open(qarn.settings_file(), newline="") as file:
                self.assertIn("Lock=1\r\n", file.read(), "the lock screen's OK wrote the settings")

            # The languages screen: a radio button reacts to a tap on its text.
            qarn.select_line("Languages")
            qarn.press_soft_key("SELECT")
            polish = qarn.wait_for(pyatspi.ROLE_RADIO_BUTTON, name="Polish")
            qarn.tap(polish, across=0.8)
            qarn.wait_for(pyatspi.ROLE_RADIO_BUTTON, name="Polish")
            self.assertTrue(polish.getState().contains(pyatspi.STATE_CHECKED))
            qarn.press_soft_key("OK")
            qarn.wait_for(pyatspi.ROLE_LIST_ITEM, name="Lock/Unlock")

            # A kill ends the program in order: settings written, exit status 0.
            os.remove(qarn.settings_file())
            self.assertEqual(qarn.terminate_program(signal.SIGTERM), 0)
            with open(qarn.settings_file(), newline="") as file:
                self.assertIn("Language=2\r\n", file.read())


if __name__ == "__main__":
    unittest.main()
