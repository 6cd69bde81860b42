#!/usr/bin/python3
"""End to end through the accessibility interface: the measurement screens of
the real QarnIdentify on the instrument emulator. The search with its alarm
and tone, and a lost instrument noticed, sounded and found again; the dose
rate in both unit systems with its alarm at the threshold; the thresholds and
a search coefficient through the instrument; neutron registration."""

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
# Back on the search screen this soon after the instrument serves again; a
# sanitizer build loads and checks the identification library far slower.
BACK_WITHIN = 20 if os.environ.get("QARN_SANITIZED") == "1" else 10


def count_label(qarn):
    """The label that shows the count rate (four digits)."""
    for label in qarn.showing(pyatspi.ROLE_LABEL):
        if COUNT.match(label.name or ""):
            return label
    return None


def gamma_alarm_shown(qarn):
    return any(label.description == "Gamma alarm" for label in qarn.showing(pyatspi.ROLE_LABEL))


def edit_text(qarn):
    edit = qarn.wait_for(pyatspi.ROLE_TEXT)
    return edit.queryText().getText(0, -1)


def retype(qarn, text):
    """Taps the editor's field, empties it as assistive technology can, and
    types `text` (the keys go where the pointer is)."""
    edit = qarn.wait_for(pyatspi.ROLE_TEXT)
    qarn.tap(edit)
    edit.queryEditableText().setTextContents("")
    _wait(lambda: edit_text(qarn) == "", 10, "an empty field")
    qarn.type_text(text)
    _wait(lambda: edit_text(qarn) == text, 10, "the typed value")


def integer_labels(qarn):
    return [int(label.name) for label in qarn.showing(pyatspi.ROLE_LABEL)
            if (label.name or "").isdigit()]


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

            # The instrument is switched off: noticed at once, then sounded.
            qarn.switch_instrument_off()
            gone = time.monotonic()
            qarn.wait_for_text("Instruments are not found!", timeout=5)
            self.assertLess(time.monotonic() - gone, 5)
            _wait(lambda: qarn.tone_samples() > played, 90, "the disconnect tone")

            # Switched on: back on the search screen within 10 s of its serving again.
            serving = qarn.switch_instrument_on()
            qarn.wait_for_text("GAMMA COUNT", timeout=BACK_WITHIN + 10)
            _wait(lambda: count_label(qarn), 10, "the count rate again")
            back = time.monotonic() - serving
            print("back on the search screen %.1f s after the instrument serves again" % back,
                  file=sys.stderr)
            self.assertLessEqual(back, BACK_WITHIN)


class DoseRateTest(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", DeprecationWarning)

    def dose_rate_screen(self, qarn):
        qarn.wait_for_text("GAMMA COUNT")
        qarn.choose("MODE", "Measurement gamma")
        qarn.wait_for_text("MEASUREMENT GAMMA")

    def test_dose_rate_in_sievert_with_its_alarm_at_the_threshold(self):
        with Session(kind="g", source=None, extra_settings={"Gamma thres": "1.0000"}) as qarn:
            self.dose_rate_screen(qarn)
            qarn.wait_for_text("uSv/h")
            self.assertFalse(gamma_alarm_shown(qarn))
            # Five times the threshold of 1 uSv/h.
            self.assertEqual(qarn.send_to_emulator("source Cs137 5"), "ok")
            _wait(lambda: gamma_alarm_shown(qarn), 30, "the measurement alarm")
            self.assertEqual(qarn.send_to_emulator("clear"), "ok")
            _wait(lambda: not gamma_alarm_shown(qarn), 30, "the alarm to end")

    def test_dose_rate_in_roentgen(self):
        with Session(kind="g", source=None, emulator_options=["--units", "r"]) as qarn:
            self.dose_rate_screen(qarn)
            qarn.wait_for_text("uR/h")
            qarn.choose("MENU", "Meas. threshold")
            qarn.wait_for_text("Threshold for gamma measurement, mR/h")

    def test_thresholds_round_trip_through_the_instrument(self):
        with Session(kind="gm", source=None) as qarn:
            self.dose_rate_screen(qarn)
            for item, shown, typed, after in (("Meas. threshold", "0.0003", "0.002", "0.0020"),
                                              ("DE threshold", "1.0000", "2.5", "2.5000")):
                qarn.choose("MENU", item)
                _wait(lambda: edit_text(qarn) == shown, 10, "the instrument's " + item)
                retype(qarn, typed)
                qarn.press_soft_key("OK")
                qarn.wait_for_text("MEASUREMENT GAMMA")
                qarn.choose("MENU", item)
                _wait(lambda: edit_text(qarn) == after, 10, item + " read back")
                qarn.press_soft_key("CANCEL")
                qarn.wait_for_text("MEASUREMENT GAMMA")

    def test_a_coefficient_round_trips_and_recalibrates_the_search(self):
        with Session(kind="g", source=None, emulator_options=["--speed", "10"]) as qarn:
            qarn.wait_for_text("GAMMA COUNT")
            qarn.choose("MENU", "Coeff. n, gamma")
            _wait(lambda: edit_text(qarn) == "3.0", 10, "the instrument's coefficient")
            retype(qarn, "12")
            qarn.press_soft_key("OK")
            qarn.wait_for_text("Calibration", timeout=10)
            qarn.wait_for_text("GAMMA COUNT", timeout=30)
            qarn.choose("MENU", "Coeff. n, gamma")
            _wait(lambda: edit_text(qarn) == "9.9", 10, "the coefficient clamped to 9.9")

    def test_neutron_registration_counts(self):
        with Session(kind="gn", source="Cf252:5", emulator_options=["--speed", "5"]) as qarn:
            qarn.wait_for_text("GAMMA COUNT")
            qarn.choose("MODE", "Neutrons registration ")
            qarn.wait_for_text("NEUTRON COUNT")
            qarn.wait_for_text("sec")
            _wait(lambda: len([n for n in integer_labels(qarn) if n > 0]) >= 2, 30,
                  "neutrons counted over a time")


if __name__ == "__main__":
    unittest.main()
