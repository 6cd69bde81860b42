#!/usr/bin/python3
"""End to end through the accessibility interface: the search screen of the
real QarnIdentify on the instrument emulator, its alarm with its tone, and a
lost instrument noticed, sounded and found again."""

import os
import re
import sys
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from qarn_e2e import Session, _wait  # noqa: E402

COUNT = re.compile(r"^\d{4}$")


def count_label(qarn):
    """The label that shows the count rate (four digits)."""
    for label in qarn.showing(pyatspi.ROLE_LABEL):
        if COUNT.match(label.name or ""):
            return label
    return None


def gamma_alarm_shown(qarn):
    return any(label.description == "Gamma alarm" for label in qarn.showing(pyatspi.ROLE_LABEL))


class MeasureTest(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", DeprecationWarning)

    def test_search_alarm_and_a_lost_instrument(self):
        with Session(source=None, record_tones=True,
                     extra_settings={"Sound on disconnect": "1", "PPC Sound": "1"}) as qarn:
            # The search screen with the live count rate of the emulated instrument.
            qarn.wait_for_text("GAMMA COUNT")
            first = _wait(lambda: count_label(qarn), 30, "the count rate").name
            self.assertEqual(qarn.soft_keys(), ["MENU", "MODE"])
            _wait(lambda: (count_label(qarn) or first).name != first, 30,
                  "the count rate to change")

            # The graph view shows it too.
            qarn.choose("MENU", "Switch view")
            qarn.wait_for(pyatspi.ROLE_CHART, name="GAMMA COUNT")
            _wait(lambda: count_label(qarn), 10, "the count rate in the graph view")
            qarn.choose("MENU", "Switch view")
            _wait(lambda: not qarn.showing(pyatspi.ROLE_CHART), 10, "the number view")

            # A source beside the instrument: the alarm, and its tone.
            self.assertEqual(qarn.tone_samples(), 0)
            self.assertEqual(qarn.send_to_emulator("source Cs137 30"), "ok")
            _wait(lambda: gamma_alarm_shown(qarn), 30, "the gamma alarm")
            _wait(lambda: qarn.tone_samples() > 0, 10, "the alarm tone")

            # Taken away: the alarm ends and the tone with it.
            self.assertEqual(qarn.send_to_emulator("clear"), "ok")
            _wait(lambda: not gamma_alarm_shown(qarn), 30, "the alarm to end")
            time.sleep(1.0)
            played = qarn.tone_samples()
            time.sleep(1.5)
            self.assertEqual(qarn.tone_samples(), played, "no tone after the alarm")

            # The instrument goes off for half a minute: noticed at once, then sounded.
            off = 30
            self.assertEqual(qarn.send_to_emulator("disconnect %d" % off), "ok")
            gone = time.monotonic()
            qarn.wait_for_text("Instruments are not found!", timeout=5)
            self.assertLess(time.monotonic() - gone, 5)
            _wait(lambda: qarn.tone_samples() > played, off, "the disconnect tone")

            # Back on the search screen within 10 s of the instrument serving again.
            qarn.wait_for_text("GAMMA COUNT", timeout=off + 15)
            _wait(lambda: count_label(qarn), 10, "the count rate again")
            back = time.monotonic() - gone - off
            print("back on the search screen %.1f s after the instrument serves again" % back,
                  file=sys.stderr)
            self.assertLessEqual(back, 10)


if __name__ == "__main__":
    unittest.main()
