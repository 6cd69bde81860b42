#pragma once

// The camera: an external command that takes a photo and leaves it as an image
// file in its folder. Both come from the registry key "SOFTWARE\\hp\\hpcamapp":
// "Command" (the command line to run) and "ImagePath" (a photo's full path,
// such as "/home/user/Pictures/IMAG0001.jpg": its folder and, with the last
// four characters before the extension made a wildcard, the pattern of the
// photos' names, "IMAG*.jpg"). Without either the camera is not available.

#include <QString>
#include <optional>

namespace qarn::browser {

inline constexpr char16_t kCameraRegistryKey[] = u"SOFTWARE\\hp\\hpcamapp";

struct CameraSettings {
    QString command;
    QString folder;
    QString pattern;
};

// Nothing when the camera is not available.
std::optional<CameraSettings> CameraFromRegistry();
// The settings of an "ImagePath" value; nothing when it is no absolute path
// with a dot in its file name.
std::optional<CameraSettings> CameraFromImagePath(const QString& command, const QString& imagePath);

// Deletes every photo that matches the pattern.
void DeletePhotos(const CameraSettings& camera);
// Runs the command and waits until it ends, the window kept painted; then the
// newest photo that matches the pattern. Nothing when the command does not
// start or leaves no photo.
std::optional<QString> TakePhoto(const CameraSettings& camera);

}  // namespace qarn::browser
