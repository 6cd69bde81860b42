// A stand-in for NetworkManager on a private bus, for the tests of the
// NetworkManager backend: the few methods and properties the backend uses.
// Profiles: "Home Wi-Fi" (up from the start), "Mobile" (comes up after one
// status check) and "Broken" (its activation fails and its object goes away).
// Every activation and deactivation is appended to the file named by argv[1].
// Prints "ready" once it owns its name; ends when stdin closes.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSocketNotifier>
#include <QVariantMap>

#include <cstdio>
#include <map>

#include <unistd.h>

using SettingsMap = QMap<QString, QVariantMap>;
// Lets the nested map travel inside a QVariant; the registration in main adds its D-Bus
// marshalling.
Q_DECLARE_METATYPE(SettingsMap)

namespace qarn::platform {

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = kRoot + QStringLiteral("/Settings");
const QString kActivePrefix = kRoot + QStringLiteral("/ActiveConnection/");

struct Profile {
    QString name;
    QString uuid;
};

// The position in this table is the profile's number in its object path: ".../Settings/2" is
// "Broken".
const Profile kProfiles[] = {
    {QStringLiteral("Home Wi-Fi"), QStringLiteral("11111111-2222-3333-4444-555555555555")},
    {QStringLiteral("Mobile"), QStringLiteral("66666666-7777-8888-9999-aaaaaaaaaaaa")},
    {QStringLiteral("Broken"), QStringLiteral("bbbbbbbb-cccc-dddd-eeee-ffffffffffff")},
};

// One activation, kept under the number that ends its object path; profile is an index into
// kProfiles.
struct Active {
    int profile = 0;
    uint32_t state = 1;  // activating
    // Counts the property reads answered while the activation is still in state 1.
    int queries = 0;
};

// Serves the whole object tree from one object: calls are told apart by path and member name, with
// no D-Bus object per profile or activation.
class FakeNetworkManager final : public QDBusVirtualObject {
  public:
    explicit FakeNetworkManager(QString journal) : journal_(std::move(journal)) {
        actives_[1] = Active{0, 2, 0};  // "Home Wi-Fi" is up already
    }

    QString introspect(const QString&) const override { return {}; }

    // Every call is answered, unknown ones with an error reply, so that a blocking caller does not
    // have to sit out its time-out. "Get" is matched first, for any path, and its interface
    // argument is not looked at.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString path = message.path();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        QDBusMessage reply;
        if (member == QStringLiteral("Get") && args.size() == 2) {
            reply = Get(message, path, args[1].toString());
        } else if (path == kSettingsPath && member == QStringLiteral("ListConnections")) {
            QList<QDBusObjectPath> paths;
            for (size_t i = 0; i < std::size(kProfiles); ++i) {
                paths << QDBusObjectPath(kSettingsPath + QLatin1Char('/') + QString::number(i));
            }
            reply = message.createReply(QVariant::fromValue(paths));
        } else if (path.startsWith(kSettingsPath + QLatin1Char('/')) &&
                   member == QStringLiteral("GetSettings")) {
            // The last path segment is the index that ListConnections put there: ".../Settings/1"
            // gives 1, "Mobile".
            const int index = path.section(QLatin1Char('/'), -1).toInt();
            SettingsMap settings;
            settings[QStringLiteral("connection")] =
                QVariantMap{{QStringLiteral("id"), kProfiles[index].name},
                            {QStringLiteral("uuid"), kProfiles[index].uuid}};
            // A second setting beside "connection", so the reader has to pick its entry by name.
            settings[QStringLiteral("ipv4")] =
                QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")}};
            reply = message.createReply(QVariant::fromValue(settings));
        } else if (path == kRoot && member == QStringLiteral("ActivateConnection")) {
            // The profile path is the one argument used; the device and specific object that
            // follow it are ignored.
            const QString profilePath = qvariant_cast<QDBusObjectPath>(args.value(0)).path();
            const int index = profilePath.section(QLatin1Char('/'), -1).toInt();
            // Numbers are not reused, so the path of an ended activation cannot come to mean a
            // later one.
            const int id = ++lastActive_;
            actives_[id] = Active{index, 1, 0};
            Journal(QStringLiteral("activate ") + kProfiles[index].name);
            reply = message.createReply(
                QVariant::fromValue(QDBusObjectPath(kActivePrefix + QString::number(id))));
        } else if (path == kRoot && member == QStringLiteral("DeactivateConnection")) {
            const QString activePath = qvariant_cast<QDBusObjectPath>(args.value(0)).path();
            const int id = activePath.section(QLatin1Char('/'), -1).toInt();
            // An activation that is already gone is not journalled, yet the caller still gets a
            // normal reply.
            if (actives_.count(id) > 0) {
                Journal(QStringLiteral("deactivate ") + kProfiles[actives_[id].profile].name);
                actives_.erase(id);
            }
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        connection.send(reply);
        return true;
    }

  private:
    // Answers a property read. A value left invalid at the end means that no branch knew the
    // property, and becomes an UnknownProperty error.
    QDBusMessage Get(const QDBusMessage& message, const QString& path, const QString& name) {
        QVariant value;
        if (path == kRoot && name == QStringLiteral("State")) {
            value = QVariant::fromValue(uint(70));  // connected, global
        } else if (path == kRoot && name == QStringLiteral("ActiveConnections")) {
            QList<QDBusObjectPath> paths;
            for (const auto& [id, active] : actives_) {
                paths << QDBusObjectPath(kActivePrefix + QString::number(id));
            }
            value = QVariant::fromValue(paths);
        } else if (path.startsWith(kActivePrefix)) {
            const int id = path.section(QLatin1Char('/'), -1).toInt();
            const auto found = actives_.find(id);
            // This is how a failed activation looks from outside: its path no longer answers.
            if (found == actives_.end()) {
                return message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), path);
            }
            Active& active = found->second;
            if (name == QStringLiteral("Uuid")) {
                value = kProfiles[active.profile].uuid;
            } else {
                // The reply takes the state as it was before this read changes it. For "Mobile"
                // the first read gives 1 and the second 2; for "Broken" the first gives 1 and the
                // second finds no object.
                value = QVariant::fromValue(uint(active.state));
                // Mobile comes up after one check; Broken fails and goes away.
                if (active.state == 1 && ++active.queries >= 1) {
                    if (kProfiles[active.profile].name == QStringLiteral("Broken")) {
                        // The erase ends the life of what active refers to, so active must not be
                        // used after this.
                        actives_.erase(found);
                    } else {
                        active.state = 2;
                    }
                }
            }
        }
        if (!value.isValid()) {
            return message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name);
        }
        // Properties.Get returns a variant, hence the extra QDBusVariant wrapper around the value.
        return message.createReply(QVariant::fromValue(QDBusVariant(value)));
    }

    void Journal(const QString& line) {
        // The file is opened and closed for each line, and the callers journal before the reply is
        // sent. A client that has its reply can therefore read the line at once.
        QFile file(journal_);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            file.write((line + QLatin1Char('\n')).toUtf8());
        }
    }

    QString journal_;
    std::map<int, Active> actives_;
    // Number 1 belongs to "Home Wi-Fi" from the constructor, so the first requested activation
    // becomes 2.
    int lastActive_ = 1;
};

}  // namespace

}  // namespace qarn::platform

int main(int argc, char** argv) {
    using namespace qarn::platform;
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s JOURNAL (bus from DBUS_SYSTEM_BUS_ADDRESS)\n", argv[0]);
        return 2;
    }
    // Must come before the first GetSettings reply, which could not be marshalled otherwise.
    qDBusRegisterMetaType<SettingsMap>();
    QDBusConnection bus = QDBusConnection::systemBus();
    FakeNetworkManager manager(QString::fromLocal8Bit(argv[1]));
    // The object is registered before the name is taken, so whoever sees the name on the bus can
    // already call it. SubPath routes the paths below the root, such as the settings and
    // activations, to the same object.
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/NetworkManager"), &manager,
                                   QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"))) {
        std::fprintf(stderr, "cannot take the NetworkManager name\n");
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the parent would keep waiting for this
    // line.
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        // Bytes that arrive are thrown away; end of file (0) or a read error (-1) ends the event
        // loop.
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            app.quit();
        }
    });
    return app.exec();
}
