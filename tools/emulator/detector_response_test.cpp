/*
 * Checks the detector model by folding one gamma line into channel rates and measuring the
 * outcome. LineSpectrum adds the line to fresh deposits and folds them at a temperature. Mean and
 * MeasuredFwhm then reduce the rates to a height or a width, which the tests compare with what the
 * model's own scale and resolution functions predict.
 */
#include "tools/emulator/detector_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace qarn::emulator {

namespace {

std::vector<double> LineSpectrum(double energy, double temperature) {
    // The flux of 1000 photons per second sets the scale alone: the tests look at positions,
    // widths, ratios and zero against non-zero, which do not depend on it.
    DetectorResponse::Deposits deposits;
    DetectorResponse::AddLine(deposits, energy, 1000.0);
    return DetectorResponse::Fold(deposits, temperature);
}

double Mean(const std::vector<double>& rates, double fromKeV, double toKeV, double t) {
    // Both energies must map to channels inside the spectrum, `toKeV` not below `fromKeV`. The
    // casts round down and both end channels count, hence the + 1 in the divisor.
    int from = static_cast<int>(DetectorResponse::ChannelOfEnergy(fromKeV, t));
    int to = static_cast<int>(DetectorResponse::ChannelOfEnergy(toKeV, t));
    double sum = 0;
    for (int ch = from; ch <= to; ++ch) {
        sum += rates[ch];
    }
    return sum / (to - from + 1);
}

// Width at half maximum of the peak around `centre`, in channels.
double MeasuredFwhm(const std::vector<double>& rates, int centre) {
    // Walks outwards to the last channel above half height and interpolates to the next one. With
    // a half of 50 and neighbours of 60 and 40, the crossing lies 10 / 20 = 0.5 channel further
    // on. The divisor stays positive because the loop stops on a rate at or below half. The rates
    // must fall that far on both sides before the array ends.
    double half = rates[centre] / 2;
    auto crossing = [&](int step) {
        int ch = centre;
        while (rates[ch + step] > half) {
            ch += step;
        }
        return ch + step * (rates[ch] - half) / (rates[ch] - rates[ch + step]);
    };
    return crossing(1) - crossing(-1);
}

TEST(DetectorResponse, ResolutionIsEightPercentAt662AndGrowsAsTheRoot) {
    EXPECT_NEAR(DetectorResponse::Fwhm(661.657) / 661.657, 0.08, 1e-9);
    // Four times the energy gives twice the width, as a square root demands.
    EXPECT_NEAR(DetectorResponse::Fwhm(4 * 300.0), 2 * DetectorResponse::Fwhm(300.0), 1e-9);
    std::vector<double> rates = LineSpectrum(661.657, 20.0);
    // Starting at channel 50 keeps a tall low-energy part of the spectrum from being taken for the
    // photopeak.
    int top = static_cast<int>(std::max_element(rates.begin() + 50, rates.end()) - rates.begin());
    double expected = DetectorResponse::ChannelOfEnergy(661.657, 20.0);
    EXPECT_NEAR(top, expected, 1.0);
    // The slope turns the measured width from channels into keV, the unit of Fwhm().
    EXPECT_NEAR(MeasuredFwhm(rates, top) * DetectorResponse::Slope(20.0),
                DetectorResponse::Fwhm(661.657), 0.1 * DetectorResponse::Fwhm(661.657));
}

TEST(DetectorResponse, GainDriftsWithTemperature) {
    double warm = DetectorResponse::ChannelOfEnergy(661.657, 20.0);
    // Less light in the cold puts the same energy in a lower channel: between 80 and 95 % of the
    // warm one at -20 degrees.
    EXPECT_LT(DetectorResponse::ChannelOfEnergy(661.657, -20.0), warm * 0.95);
    EXPECT_LT(DetectorResponse::ChannelOfEnergy(661.657, 50.0), warm);
    EXPECT_GT(DetectorResponse::ChannelOfEnergy(661.657, -20.0), warm * 0.8);
    std::vector<double> cold = LineSpectrum(661.657, -20.0);
    int top = static_cast<int>(std::max_element(cold.begin() + 50, cold.end()) - cold.begin());
    EXPECT_NEAR(top, DetectorResponse::ChannelOfEnergy(661.657, -20.0), 1.0);
}

TEST(DetectorResponse, ComptonEdgeBackscatterAndCutoff) {
    const double t = 22.0;
    std::vector<double> rates = LineSpectrum(661.657, t);
    // Continuum below the edge at 477 keV, the valley above it, the peak.
    double continuum = Mean(rates, 380, 440, t);
    double valley = Mean(rates, 540, 580, t);
    EXPECT_GT(continuum, 2.0 * valley);
    EXPECT_GT(Mean(rates, 640, 680, t), 3.0 * continuum);  // peak-to-Compton of a small crystal
    // Backscatter near 184 keV stands above the flat continuum below it.
    EXPECT_GT(Mean(rates, 175, 195, t), 1.2 * Mean(rates, 90, 110, t));
    int cutoff = DetectorResponse::CutoffChannel(t);
    EXPECT_GT(cutoff, 2);
    for (int ch = 0; ch < cutoff; ++ch) {
        // Exact zero is meant: the cut-off has to remove the counts, not just make them small.
        EXPECT_EQ(rates[ch], 0.0);
    }
    EXPECT_GT(rates[cutoff], 0.0);
}

TEST(DetectorResponse, PhotopeakShareAndEfficiencyFallWithEnergy) {
    EXPECT_GT(DetectorResponse::Efficiency(59.5), DetectorResponse::Efficiency(661.657));
    EXPECT_GT(DetectorResponse::Efficiency(661.657), DetectorResponse::Efficiency(1332.5));
    EXPECT_LT(DetectorResponse::Efficiency(15.0),
              DetectorResponse::Efficiency(59.5));  // the window
    EXPECT_GT(DetectorResponse::PeakToTotal(122.0), DetectorResponse::PeakToTotal(661.657));
    EXPECT_GT(DetectorResponse::PeakToTotal(661.657), DetectorResponse::PeakToTotal(2614.5));
}

}  // namespace

}  // namespace qarn::emulator
