/*
 * Sends at most one record per run: it waits out the spacing since the last run, decides from the
 * job's kind and switches what the record holds, passes it to the send port and retries while
 * there is no connection. Sleeping and sending go through the ports, and `lastRun` carries the
 * spacing from one run to the next.
 */
#include "bridge/sending_job.h"

#include "bridge/bridge_log.h"
#include "bridge/reporting_libraries.h"
#include "platform/clock/clock.h"
#include "platform/text/text8.h"

namespace qarn::bridge {

namespace {

// A failed append is only logged and leaves the outcome of the send as it is.
void Track(const SendingJob& job, const SendingPorts& ports) {
    if (!ports.track)
        return;
    const platform::Clock& clock = platform::TheClock();
    TrackRecord record;
    record.time = clock.Now();
    record.utcOffset = clock.UtcOffset(record.time);
    record.measurementValue = job.measurementValue;
    record.position = ports.position ? ports.position() : std::nullopt;
    record.deviceName = job.deviceName;
    std::string error;
    if (!ports.track->Append(record, &error))
        qCWarning(lcBridge, "dose-rate track: %s", error.c_str());
}

}  // namespace

SendingOutcome RunSendingJob(const SendingJob& job, const SendingPorts& ports,
                             std::atomic<int64_t>& lastRun,
                             const std::atomic<bool>& stopRequested) {
    const platform::Clock& clock = platform::TheClock();
    // With the last run 300 ms back the pause is 701 ms. kNeverRan gives a huge difference and so
    // no pause, and as half of INT64_MIN it keeps the subtraction from overflowing.
    const int64_t sinceLast = clock.TickCount() - lastRun.load();
    if (sinceLast < kLeastRunSpacing.count())
        ports.pause(std::chrono::milliseconds(kLeastRunSpacing.count() - sinceLast));

    SendingOutcome outcome;
    uint32_t value = 0;
    std::u16string file;
    switch (job.kind) {
        case SendKind::kMeasurement:
            outcome.measurementRecord = job.sendMeasurement;
            break;
        case SendKind::kSpectrum:
            outcome.spectrumRecord = job.sendSpectrum;
            break;
        case SendKind::kBoth:
            outcome.measurementRecord = job.sendMeasurement;
            outcome.spectrumRecord = job.sendSpectrum;
            break;
    }
    if (outcome.measurementRecord)
        value = job.measurementValue;
    if (outcome.spectrumRecord) {
        std::optional<std::u16string> written =
            job.writeSpectrum ? job.writeSpectrum() : std::nullopt;
        if (written) {
            file = std::move(*written);
        } else {
            qCWarning(lcBridge,
                      "the spectrum record goes without its file: the snapshot could "
                      "not be written");
            // A kBoth record can still go with its value; a kSpectrum run has nothing left and
            // makes no call.
            outcome.spectrumRecord = false;
        }
    }
    if (outcome.measurementRecord || outcome.spectrumRecord) {
        // The first call queues the record; a further try sends the day's queue,
        // which holds it, so the record goes to the server once.
        outcome.result = ports.send(value, file, true);
        ++outcome.calls;
        // `calls` is 1 on entry, so at most three more follow, four in all. A stop is looked for
        // before the pause, so one that comes during it still lets the next call go.
        while (outcome.result == kSendNoConnection && outcome.calls <= kFurtherTries &&
               !stopRequested) {
            ports.pause(kRetryPause);
            outcome.result = ports.send(value, file, false);
            ++outcome.calls;
        }
        qCInfo(lcBridge, "record (kind %d, value %u, file \"%s\"): %d after %d call(s)",
               int(job.kind), value, platform::ToText8(file).c_str(), outcome.result,
               outcome.calls);
        // Tracked whatever the send's result, since the measurement was made either way.
        if (outcome.measurementRecord)
            Track(job, ports);
    }
    // Set even when nothing was sent, so the next run is spaced from this one too.
    lastRun = clock.TickCount();
    return outcome;
}

}  // namespace qarn::bridge
