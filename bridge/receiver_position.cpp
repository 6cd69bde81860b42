/*
 * Attach looks up the reading function in the receiver library, Current calls it and turns its
 * texts into a position, and Detach drops both. One mutex covers all three, so Detach waits for a
 * reading under way and later readings return nothing.
 */
#include "bridge/receiver_position.h"

#include "platform/text/text8.h"

namespace qarn::bridge {

namespace {

constexpr size_t kTextCapacity = 260;

}  // namespace

bool ReceiverPosition::Attach(const std::filesystem::path& file) {
    const std::lock_guard lock(m_mutex);
    // Once attached, a further call keeps the library already held and ignores `file`.
    if (m_library)
        return true;
    std::optional<platform::LoadedLibrary> library = platform::LoadedLibrary::Resident(file);
    if (!library)
        return false;
    m_read = reinterpret_cast<GetGPSDataFn>(library->Find("GetGPSData"));
    if (!m_read)
        return false;
    // Stored only after the function was found, so a failed Attach leaves nothing held and can be
    // tried again.
    m_library = std::move(library);
    return true;
}

void ReceiverPosition::Detach() {
    const std::lock_guard lock(m_mutex);
    m_read = nullptr;
    m_library.reset();
}

std::optional<TrackPosition> ReceiverPosition::Current() const {
    const std::lock_guard lock(m_mutex);
    if (!m_read)
        return std::nullopt;
    char16_t longitude[kTextCapacity] = {};
    char16_t latitude[kTextCapacity] = {};
    char16_t speed[kTextCapacity] = {};
    char16_t fourth[kTextCapacity] = {};
    // The call takes longitude before latitude, while PositionFromReceiverTexts takes latitude
    // first. Any result other than 1 counts as no position.
    if (m_read(longitude, latitude, speed, fourth) != 1)
        return std::nullopt;
    return PositionFromReceiverTexts(platform::ToText8(latitude), platform::ToText8(longitude),
                                     platform::ToText8(speed));
}

std::optional<spectrum::GeographicPosition> ReceiverPosition::CurrentPosition() const {
    const std::optional<TrackPosition> position = Current();
    if (!position)
        return std::nullopt;
    return spectrum::GeographicPosition{.latitude = position->latitude,
                                        .longitude = position->longitude,
                                        .elevation = std::nullopt};
}

}  // namespace qarn::bridge
