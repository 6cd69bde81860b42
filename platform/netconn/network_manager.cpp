/*
 * Implements the connection manager on NetworkManager's D-Bus interface, with blocking calls over
 * a bus connection of its own. Saved profiles are read into a list that gives the destinations
 * their numbers and identifiers. Establishing looks an identifier up in that list, reuses or
 * starts an activation and records it as a request under a new handle. Status and release then
 * work from that record, which also remembers whether the activation was started here. The factory
 * at the end picks this backend if the service is on the bus, and the fixed manager otherwise.
 */
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>
#include <QVariantMap>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/netconn/netconn.h"

namespace qarn::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettings = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kSettingsConnection =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Applies to each call separately. Listing the profiles takes one call plus one for each profile,
// so a service that hangs can block the caller for several times this long.
constexpr int kCallTimeoutMs = 10000;

// NetworkManager's own states (NMState and NMActiveConnectionState).
constexpr uint32_t kNmStateConnecting = 40;
// Used as a lower bound: this state and the higher ones, such as 70 for global connectivity, all
// count as connected.
constexpr uint32_t kNmStateConnectedLocal = 50;
constexpr uint32_t kNmActiveActivating = 1;
constexpr uint32_t kNmActiveActivated = 2;
constexpr uint32_t kNmActiveDeactivating = 3;

// Destination 0 stands for the network as a whole: no profile is brought up
// for it, its connection is up while NetworkManager reports connectivity.
const std::array<uint8_t, 16> kWholeNetwork = [] {
    std::array<uint8_t, 16> id{};
    id.fill(0xFF);
    return id;
}();

// Turns the text form into 16 bytes in the order they are written: "11111111-2222-3333-..." starts
// 11 11 11 11 22 22 33 33. Text that is not a UUID gives all zeros.
std::array<uint8_t, 16> UuidBytes(const QString& text) {
    std::array<uint8_t, 16> id{};
    const QByteArray raw = QUuid::fromString(text).toRfc4122();
    for (int i = 0; i < raw.size() && i < 16; ++i) {
        id[static_cast<size_t>(i)] = static_cast<uint8_t>(raw[i]);
    }
    return id;
}

// A cheap look for a bus address or socket file. It does not show that anything answers there;
// IsReady finds that out.
bool SystemBusPresent() {
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) {
        return true;
    }
    struct stat info {};
    return ::stat("/run/dbus/system_bus_socket", &info) == 0 ||
           ::stat("/var/run/dbus/system_bus_socket", &info) == 0;
}

class NetworkManagerConnections final : public ConnectionManager {
  public:
    // A private connection of its own: nothing is shared with (or cached for)
    // the rest of the process, and a bus that comes later is found then.
    NetworkManagerConnections()
        : name_(QStringLiteral("qarn-netconn-%1").arg(++connectionCount)), bus_(Connect(name_)) {}
    // Qt keeps named connections in a registry of its own, so destroying bus_ alone would not
    // close this one.
    ~NetworkManagerConnections() override { QDBusConnection::disconnectFromBus(name_); }

    bool IsReady() override {
        // The order matters: interface() is null without a connection. A failed query yields
        // false, the default value of the reply.
        return bus_.isConnected() && bus_.interface() != nullptr &&
               bus_.interface()->isServiceRegistered(kService).value();
    }

    bool Destination(uint32_t index, NetDestination& destination) override {
        // Enumerations start at 0: the profiles are read afresh then.
        if (index == 0 || !listed_) {
            ListProfiles();
        }
        if (index == 0) {
            destination = NetDestination{};
            destination.identifier = kWholeNetwork;
            destination.description = kInternetDestination;
            return true;
        }
        // Profiles are numbered from 1, so with three of them index 3 is the last and 4 ends the
        // enumeration. Numbers hold until index 0 is asked for again.
        if (index > profiles_.size()) {
            return false;
        }
        const Profile& profile = profiles_[index - 1];
        destination = NetDestination{};
        destination.identifier = profile.identifier;
        destination.description = profile.name.toStdU16String();
        return true;
    }

    bool Establish(const std::array<uint8_t, 16>& identifier,
                   NetConnectionHandle& handle) override {
        Request request;
        if (identifier == kWholeNetwork) {
            request.wholeNetwork = true;
        } else {
            // Searches the list from the latest enumeration, so a profile is known here only after
            // Destination has been called; before that the request is refused.
            const Profile* profile = FindProfile(identifier);
            if (profile == nullptr) {
                return false;
            }
            // A profile that is up already is only watched, never taken down.
            request.activePath = ActivePathOf(profile->uuid);
            // Empty also when the active connections could not be read; the profile is then
            // activated as if it were down.
            if (request.activePath.isEmpty()) {
                // The arguments are the profile, the device and a specific object; "/" for the
                // last two leaves the choice to NetworkManager.
                QDBusMessage call = QDBusMessage::createMethodCall(
                    kService, kPath, kManager, QStringLiteral("ActivateConnection"));
                call << QVariant::fromValue(QDBusObjectPath(profile->path))
                     << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
                     << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
                const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    return false;
                }
                request.activePath = qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
                // The one place where a request becomes owned, which is what lets Release take the
                // connection down later.
                request.owned = !request.activePath.isEmpty();
                if (request.activePath.isEmpty()) {
                    return false;
                }
            }
        }
        // Counting starts at 1, as handle 0 means no connection.
        handle = ++lastHandle_;
        requests_[handle] = request;
        return true;
    }

    // Every call asks the service afresh. An unknown handle or a failed query gives false.
    bool Status(NetConnectionHandle handle, uint32_t& status) override {
        const auto found = requests_.find(handle);
        if (found == requests_.end()) {
            return false;
        }
        uint32_t state = 0;
        if (found->second.wholeNetwork) {
            if (!Property(kPath, kManager, QStringLiteral("State"), state)) {
                return false;
            }
            // For example 70 gives connected, 40 waiting, and 20 disconnected.
            status = state >= kNmStateConnectedLocal ? kNetStatusConnected
                     : state == kNmStateConnecting   ? kNetStatusWaitingConnection
                                                     : kNetStatusDisconnected;
            return true;
        }
        // An activation that failed takes its object away: the query then fails.
        if (!Property(found->second.activePath, kActive, QStringLiteral("State"), state)) {
            return false;
        }
        switch (state) {
            case kNmActiveActivating:
                status = kNetStatusWaitingConnection;
                break;
            case kNmActiveActivated:
                status = kNetStatusConnected;
                break;
            case kNmActiveDeactivating:
                status = kNetStatusWaitingDisconnection;
                break;
            case 0:
                status = kNetStatusUnknown;
                break;
            // Covers NetworkManager's deactivated state (4) and any value not listed above.
            default:
                status = kNetStatusDisconnected;
        }
        return true;
    }

    // A handle that is unknown or already released is ignored, so a second release does nothing.
    void Release(NetConnectionHandle handle) override {
        const auto found = requests_.find(handle);
        if (found == requests_.end()) {
            return;
        }
        if (found->second.owned) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kService, kPath, kManager, QStringLiteral("DeactivateConnection"));
            call << QVariant::fromValue(QDBusObjectPath(found->second.activePath));
            // The reply is not examined: the request is forgotten even if the deactivation fails.
            // The call still waits for the answer, so the service has dealt with it before Release
            // returns.
            bus_.call(call, QDBus::Block, kCallTimeoutMs);
        }
        requests_.erase(found);
    }

  private:
    // The address in DBUS_SYSTEM_BUS_ADDRESS is read here each time (libdbus
    // would keep the first one it saw for the life of the process).
    static QDBusConnection Connect(const QString& name) {
        if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) {
            return QDBusConnection::connectToBus(QString::fromLocal8Bit(address), name);
        }
        return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    }

    // The path is what activation needs, the uuid finds the profile among the active connections,
    // and the identifier is the same uuid as bytes, for callers.
    struct Profile {
        QString path;
        QString uuid;
        QString name;
        std::array<uint8_t, 16> identifier{};
    };
    // For the whole network activePath stays empty and owned stays false, so releasing such a
    // request touches nothing.
    struct Request {
        bool wholeNetwork = false;
        bool owned = false;
        QString activePath;
    };

    void ListProfiles() {
        profiles_.clear();
        // Set before the call, so a failed listing counts as an empty one and is not repeated for
        // each further index; asking for index 0 tries again.
        listed_ = true;
        const QDBusMessage reply =
            bus_.call(QDBusMessage::createMethodCall(kService, kSettingsPath, kSettings,
                                                     QStringLiteral("ListConnections")),
                      QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return;
        }
        std::vector<QString> paths;
        // Qt does not unpack an array of object paths by itself; it arrives as a QDBusArgument
        // that has to be read element by element.
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QDBusObjectPath path;
            list >> path;
            paths.push_back(path.path());
        }
        list.endArray();
        for (const QString& path : paths) {
            Profile profile;
            // A profile that cannot be read is left out, and the following ones move up, so the
            // numbering has no gaps.
            if (ReadProfile(path, profile)) {
                profiles_.push_back(std::move(profile));
            }
        }
    }

    bool ReadProfile(const QString& path, Profile& profile) {
        const QDBusMessage reply =
            bus_.call(QDBusMessage::createMethodCall(kService, path, kSettingsConnection,
                                                     QStringLiteral("GetSettings")),
                      QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;
        }
        // a{sa{sv}}: setting name -> its properties; "connection" has id and uuid.
        const QDBusArgument settings = reply.arguments().at(0).value<QDBusArgument>();
        QVariantMap connection;
        settings.beginMap();
        while (!settings.atEnd()) {
            QString name;
            QVariantMap values;
            settings.beginMapEntry();
            // Name and values are read for every entry, wanted or not, because the argument is a
            // stream and the next entry starts where this one ends.
            settings >> name >> values;
            settings.endMapEntry();
            if (name == QStringLiteral("connection")) {
                connection = values;
            }
        }
        settings.endMap();
        profile.path = path;
        profile.uuid = connection.value(QStringLiteral("uuid")).toString();
        profile.name = connection.value(QStringLiteral("id")).toString();
        profile.identifier = UuidBytes(profile.uuid);
        // Without a uuid the profile could be neither identified nor matched with an active
        // connection, so it is rejected.
        return !profile.uuid.isEmpty();
    }

    // The pointer leads into profiles_ and is valid only until the next listing.
    const Profile* FindProfile(const std::array<uint8_t, 16>& identifier) const {
        for (const Profile& profile : profiles_) {
            if (profile.identifier == identifier) {
                return &profile;
            }
        }
        return nullptr;
    }

    // Fetches the list of active connections, then asks each for its uuid until one matches. An
    // empty result means either that none matched or that the list could not be read.
    QString ActivePathOf(const QString& uuid) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
        call << kManager << QStringLiteral("ActiveConnections");
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        // Properties.Get wraps its result in a variant, which is taken off before the array can be
        // read.
        const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
        std::vector<QString> actives;
        const QDBusArgument list = value.value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QDBusObjectPath path;
            list >> path;
            actives.push_back(path.path());
        }
        list.endArray();
        for (const QString& active : actives) {
            QString activeUuid;
            // An activation may end between the listing and this query; the read then fails and
            // the entry is passed over.
            if (StringProperty(active, kActive, QStringLiteral("Uuid"), activeUuid) &&
                activeUuid == uuid) {
                return active;
            }
        }
        return {};
    }

    QVariant GetProperty(const QString& path, const QString& interface, const QString& name,
                         bool& ok) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
        call << interface << name;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
        return ok ? qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant() : QVariant();
    }

    bool Property(const QString& path, const QString& interface, const QString& name,
                  uint32_t& value) {
        bool ok = false;
        const QVariant read = GetProperty(path, interface, name, ok);
        // This overwrites ok, but no failure is lost: a failed read returned an invalid QVariant,
        // whose conversion sets ok to false.
        value = read.toUInt(&ok);
        return ok;
    }

    bool StringProperty(const QString& path, const QString& interface, const QString& name,
                        QString& value) {
        bool ok = false;
        const QVariant read = GetProperty(path, interface, name, ok);
        value = read.toString();
        return ok;
    }

    // Gives each instance its own connection name, starting with "qarn-netconn-1". Under a name
    // already in use Qt would hand back the existing connection.
    static inline std::atomic<int> connectionCount{0};
    // Must stay declared before bus_, which is opened under this name during construction.
    QString name_;
    QDBusConnection bus_;
    std::vector<Profile> profiles_;
    bool listed_ = false;
    std::map<NetConnectionHandle, Request> requests_;
    NetConnectionHandle lastHandle_ = 0;
};

}  // namespace

// The choice is made once for each call: a manager already handed out does not change when
// NetworkManager starts or stops later.
std::unique_ptr<ConnectionManager> MakeSystemConnectionManager() {
    // Without a system bus Qt is not touched at all.
    if (SystemBusPresent()) {
        auto manager = std::make_unique<NetworkManagerConnections>();
        if (manager->IsReady()) {
            return manager;
        }
    }
    return MakeFixedConnectionManager();
}

}  // namespace qarn::platform
