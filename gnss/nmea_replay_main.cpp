// nmea_replay: plays a GPS receiver on a pseudo-terminal from recorded NMEA captures.
//
//   nmea_replay [--fix-interval-ms N] [--loop] CAPTURE...
//
// Prints the device path to give the program as its GPS port, then sends the
// captures' sentences, pausing after each RMC sentence as a receiver does between two
// fixes (1000 ms unless told).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gnss/nmea_replay.h"

namespace qarn::gnss {
namespace {

int Usage() {
    std::fprintf(stderr, "usage: nmea_replay [--fix-interval-ms N] [--loop] CAPTURE...\n");
    return 2;
}

}  // namespace
}  // namespace qarn::gnss

int main(int argc, char** argv) {
    int fixIntervalMs = 1000;
    bool loop = false;
    std::vector<std::string> sentences;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--loop") == 0) {
            loop = true;
        } else if (std::strcmp(argv[i], "--fix-interval-ms") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 3600000) {
                return qarn::gnss::Usage();
            }
            fixIntervalMs = static_cast<int>(value);
        } else if (argv[i][0] == '-') {
            return qarn::gnss::Usage();
        } else {
            auto capture = qarn::gnss::NmeaReplay::LoadCapture(argv[i]);
            if (!capture) {
                std::fprintf(stderr, "nmea_replay: cannot read %s\n", argv[i]);
                return 1;
            }
            sentences.insert(sentences.end(), capture->begin(), capture->end());
        }
    }
    if (sentences.empty()) {
        return qarn::gnss::Usage();
    }
    auto replay = qarn::gnss::NmeaReplay::Create();
    if (!replay) {
        std::fprintf(stderr, "nmea_replay: no pseudo-terminal available\n");
        return 1;
    }
    std::printf("%s\n", replay->DevicePath().c_str());
    std::fflush(stdout);
    do {
        for (const std::string& sentence : sentences) {
            // Nobody may be reading yet: wait for room as long as it takes.
            if (!replay->SendSentence(sentence, -1)) {
                std::fprintf(stderr, "nmea_replay: the pseudo-terminal failed\n");
                return 1;
            }
            if (sentence.find("RMC") != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(fixIntervalMs));
            }
        }
    } while (loop);
    return 0;
}
