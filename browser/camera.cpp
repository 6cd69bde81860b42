/*
 * Runs an external camera program and picks up the photo it leaves in a folder. The settings come
 * from two registry values, and the folder and name pattern derived from them serve both to delete
 * old photos and to find the new one. TakePhoto returns the newest match whatever its age, so
 * DeletePhotos has to run first when an earlier photo must not be taken for a new one.
 */
#include "browser/camera.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "browser/qt_text.h"
#include "platform/registry/registry.h"

namespace qarn::browser {

namespace {

// A camera program is the user's to close; past this it counts as hung.
constexpr int kCameraTimeLimitMs = 10 * 60 * 1000;

// QDir::Time sorts the newest first, which TakePhoto relies on when it takes the front entry.
QFileInfoList Photos(const CameraSettings& camera) {
    return QDir(camera.folder).entryInfoList({camera.pattern}, QDir::Files, QDir::Time);
}

}  // namespace

std::optional<CameraSettings> CameraFromImagePath(const QString& command,
                                                  const QString& imagePath) {
    const QFileInfo image(imagePath);
    const QString name = image.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (command.trimmed().isEmpty() || !image.isAbsolute() || dot < 0) {
        return std::nullopt;
    }
    // For "IMAG0001.jpg" the dot is at 8, so 4 characters are kept and the pattern is "IMAG*.jpg";
    // for "a.jpg" the clamp keeps none and gives "*.jpg".
    const qsizetype keep = std::max<qsizetype>(0, dot - 4);
    return CameraSettings{command, image.absolutePath(),
                          name.left(keep) + QLatin1Char('*') + name.mid(dot)};
}

std::optional<CameraSettings> CameraFromRegistry() {
    const auto key = platform::RegistryKey::Open(kCameraRegistryKey);
    if (!key) {
        return std::nullopt;
    }
    const auto command = key->ReadString(u"Command");
    const auto imagePath = key->ReadString(u"ImagePath");
    if (!command || !imagePath) {
        return std::nullopt;
    }
    return CameraFromImagePath(ToQString(*command), ToQString(*imagePath));
}

void DeletePhotos(const CameraSettings& camera) {
    for (const QFileInfo& photo : Photos(camera)) {
        QFile::remove(photo.absoluteFilePath());
    }
}

std::optional<QString> TakePhoto(const CameraSettings& camera) {
    // Splitting honours double quotes, so a quoted program path may contain spaces.
    QStringList arguments = QProcess::splitCommand(camera.command);
    if (arguments.isEmpty()) {
        return std::nullopt;
    }
    const QString program = arguments.takeFirst();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        return std::nullopt;
    }
    limit.start(kCameraTimeLimitMs);
    // A program that ended during waitForStarted has already sent its finished signal, and
    // quitting a loop that is not running has no effect; entering it now would wait for the time
    // limit.
    if (process.state() != QProcess::NotRunning) {
        // Painting and timers go on, while the user's input is held back until the loop ends.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (process.state() != QProcess::NotRunning) {
        // The wait after the kill lets the process end before its QProcess object is destroyed.
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    const QFileInfoList photos = Photos(camera);
    if (photos.isEmpty()) {
        return std::nullopt;
    }
    return photos.front().absoluteFilePath();
}

}  // namespace qarn::browser
