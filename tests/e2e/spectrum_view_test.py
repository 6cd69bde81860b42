#!/usr/bin/python3
"""End to end through the accessibility interface: a caesium accumulation on
the spectrum view with the peak information at its photopeak, and an
auto-calibration at a changed detector temperature that brings the peak back
to 662 keV, on the instrument emulator."""

import os
import re
import sys
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

from qarn_e2e import DriverError, Session, _wait  # noqa: E402

CAESIUM = 661.66
# The emulator's time runs this much faster: an accumulation of five
# minutes takes a quarter of one.
SPEED = 20


class SpectrumViewTest(unittest.TestCase):
    def setUp(self):
        warnings.simplefilter("ignore", DeprecationWarning)

    # What the user does.

    @staticmethod
    def choose_with_box(qarn, key, item):
        """Chooses a popup item whose command shows a message box: tapped,
        since an accessibility action would wait for the box to close."""
        items = qarn.open_popup(key)
        if item not in items:
            raise DriverError("%r offers %r, not %r" % (key, items, item))
        qarn.tap(qarn.wait_for(pyatspi.ROLE_MENU_ITEM, name=item))

    def graph(self, qarn):
        return qarn.wait_for(pyatspi.ROLE_CHART, name="Spectrum")

    @staticmethod
    def choose_again(qarn, key, item, attempts=3):
        """Chooses a popup item; a popup that the screen rebuilt meanwhile
        (its items gone) is opened again."""
        for attempt in range(attempts):
            try:
                qarn.choose(key, item)
                return
            except (NotImplementedError, GLib.GError, DriverError):
                if attempt == attempts - 1:
                    raise
                qarn.press_key(0xFF1B)  # Escape closes what is left of it
                time.sleep(0.5)

    def accumulate(self, qarn, seconds):
        """From the search screen: an accumulation of `seconds` of the
        emulator's time, shown on the spectrum view, then stopped."""
        self.choose_again(qarn, "MODE", "Spectrum accumulation")
        qarn.wait_for_text("GAMMA COUNT")
        qarn.press_soft_key("OK")
        graph = self.graph(qarn)
        time.sleep(seconds / SPEED)
        # The view is redrawn every ten seconds from the instrument's quick readout.
        _wait(lambda: "marker" in graph.description and not self.empty(qarn), 30,
              "counts on the spectrum view")
        qarn.choose("MENU", "Stop accumulation")
        _wait(lambda: "Continue accumulat." in qarn.open_popup("MENU"), 30, "a stopped accumulation")
        qarn.press_key(0xFF1B)  # Escape closes the popup
        return graph

    @staticmethod
    def empty(qarn):
        return bool(qarn.showing(pyatspi.ROLE_LABEL, name="0 counts"))

    def marker_energy(self, qarn):
        return float(qarn.label_containing(" keV").split()[0])

    def marker_counts(self, qarn):
        return int(qarn.label_containing(" counts").split()[0])

    def put_marker_on_peak(self, qarn, graph, low, high):
        """Taps along the graph and leaves the marker on the highest channel
        shown between `low` and `high` keV; gives its energy."""
        best = None
        for pixel in range(4, 236, 2):
            qarn.tap(graph, across=(pixel + 0.5) / 240.0)
            time.sleep(0.05)
            energy = self.marker_energy(qarn)
            if low <= energy <= high:
                counts = self.marker_counts(qarn)
                if best is None or counts > best[1]:
                    best = (pixel, counts)
        self.assertIsNotNone(best, "no channel between %g and %g keV" % (low, high))
        qarn.tap(graph, across=(best[0] + 0.5) / 240.0)
        time.sleep(0.1)
        return self.marker_energy(qarn)

    def peak_info(self, qarn):
        """Peak Info at the marker: the centroid and FWHM it reports, in keV."""
        self.choose_with_box(qarn, "MENU", "Peak Info")
        text = qarn.label_containing("Centroide:")
        match = re.search(r"Centroide:\s+([0-9.]+) keV\s+FWHM:\s+([0-9.]+) keV", text)
        self.assertIsNotNone(match, text)
        qarn.press_soft_key("OK")
        return float(match.group(1)), float(match.group(2))

    def settings_line(self, qarn, line):
        qarn.select_line(line)
        qarn.press_soft_key("SELECT")

    # The checks.

    def test_caesium_peak_and_auto_calibration(self):
        options = ["--speed", str(SPEED), "--source", "K40:4.0", "--temperature", "22",
                   "--seed", "5"]
        with Session(source="Cs137:2.0", emulator_options=options) as qarn:
            qarn.wait_for(pyatspi.ROLE_PUSH_BUTTON, name="MENU", timeout=60)

            # The photopeak on the view, and its peak information.
            graph = self.accumulate(qarn, 300)
            self.put_marker_on_peak(qarn, graph, 550, 950)
            centroid, fwhm = self.peak_info(qarn)
            self.assertAlmostEqual(centroid, CAESIUM, delta=15)
            self.assertTrue(25 < fwhm < 80, fwhm)
            qarn.choose("MENU", "Channel/Energy")
            qarn.label_containing(" ch.")
            qarn.choose("MENU", "Linear/Logarithm")
            _wait(lambda: "logarithmic" in graph.description, 10, "the logarithmic scale")

            # The instrument's table off at 36 degrees, through the table editor.
            qarn.choose("MODE", "Settings")
            self.settings_line(qarn, "Energy calibration")
            # The selector shows 20 (the band of the last spectrum's 22 degrees):
            # four lines down with its arrows is 36.
            temperatures = qarn.wait_for(pyatspi.ROLE_LIST)
            for _ in range(4):
                qarn.press_soft_key("Down")
            _wait(lambda: any(line.name == "36" and
                              line.getState().contains(pyatspi.STATE_SELECTED)
                              for line in temperatures), 10, "the line 36 selected")
            fields = qarn.showing(pyatspi.ROLE_TEXT)
            self.assertEqual(len(fields), 5, [field.name for field in fields])
            fields[1].queryEditableText().setTextContents("6.300")  # B
            qarn.press_soft_key("OK")
            qarn.wait_for(pyatspi.ROLE_LIST_ITEM, name="Auto calibration")
            qarn.press_soft_key("BACK")

            # At 36 degrees the peak lies far from 662 keV on that table.
            self.assertTrue(qarn.send_to_emulator("temperature 36").startswith("ok"))
            graph = self.accumulate(qarn, 300)
            self.assertGreater(self.put_marker_on_peak(qarn, graph, 550, 950), CAESIUM + 40)
            centroid, _ = self.peak_info(qarn)
            self.assertGreater(centroid, CAESIUM + 40)

            # The auto-calibration, stopped by the user when its counts are in.
            qarn.choose("MODE", "Settings")
            self.settings_line(qarn, "Auto calibration")
            qarn.wait_for(pyatspi.ROLE_RADIO_BUTTON, name="Start spectrum accumulation")
            qarn.press_soft_key("OK")
            qarn.wait_for_text("GAMMA COUNT")
            qarn.press_soft_key("OK")
            self.graph(qarn)
            time.sleep(300 / SPEED)
            self.choose_with_box(qarn, "MENU", "Stop accumulation")
            result = qarn.label_containing("E = ", timeout=60)
            self.assertIn("T = 36", result)
            qarn.press_soft_key("OK")
            qarn.wait_for(pyatspi.ROLE_LIST_ITEM, name="Auto calibration")
            qarn.press_soft_key("BACK")

            # The next accumulation puts the peak back at 662 keV.
            graph = self.accumulate(qarn, 300)
            self.put_marker_on_peak(qarn, graph, 550, 950)
            centroid, _ = self.peak_info(qarn)
            self.assertAlmostEqual(centroid, CAESIUM, delta=15)


if __name__ == "__main__":
    unittest.main()
