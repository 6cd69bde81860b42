/*
 * Runs serial-port links over Qt Bluetooth on a thread of its own and presents each link to the
 * program as a pseudo-terminal with a port number. The public methods hand most of their work to
 * the worker through Call and wait for the result, so the adapter, the agents and the socket are
 * used on one thread, and notifications leave from it too. A discovery has to come before a
 * connection, which picks its service from what the discovery kept. The mutex covers the receivers
 * and the discovery records, which callers reach without going through that thread.
 */
#include "platform/bluetooth/bluez_stack.h"

#include "platform/bluetooth/bluetooth_log.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothServiceDiscoveryAgent>
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/serial/serial_port.h"

namespace qarn::platform {

namespace {

// Port numbers handed out for RFCOMM links.
constexpr int kFirstPortNumber = 20;
// Stands in for the name of a service that gives none, so that a record always has a name to show
// and pass on.
constexpr const char* kDefaultServiceName = "Serial Port";

QBluetoothAddress ToQt(const BtAddress& address) {
    return QBluetoothAddress(address.ToUInt64());
}
BtAddress FromQt(const QBluetoothAddress& address) {
    return BtAddress::FromUInt64(address.toUInt64());
}

// The user-visible end of an RFCOMM link: a pty whose slave the link opens as
// its serial port. We hold the slave open ourselves, so the master never sees
// a hang-up while the port is closed and reopened.
struct PtyRelay {
    int master = -1;
    int slave = -1;
    std::string path;

    bool Open() {
        // Non-blocking, because the stack thread reads the master until nothing is left and must
        // never wait on it.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            Close();
            return false;
        }
        const char* name = ::ptsname(master);
        if (name == nullptr) {
            Close();
            return false;
        }
        // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
        path = name;
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0) {
            Close();
            return false;
        }
        termios tio{};
        if (tcgetattr(slave, &tio) == 0) {
            // Raw mode keeps the terminal layer from changing the bytes. Without it, line ends
            // could be translated, and what the instrument sends could be echoed back to the
            // master and from there to the instrument.
            cfmakeraw(&tio);
            tcsetattr(slave, TCSANOW, &tio);
        }
        return true;
    }
    // Works on a relay that is half open or already closed: Open calls it on each of its failures,
    // and the -1 left behind makes a second call do nothing.
    void Close() {
        if (slave >= 0) {
            ::close(slave);
        }
        if (master >= 0) {
            ::close(master);
        }
        master = slave = -1;
        path.clear();
    }
};

}  // namespace

struct BluezBluetoothStack::Worker {
    // Set before the thread starts, read only on it.
    bool available = false;
    QThread thread;
    // Work is queued to this object, and the thread it lives on is the thread the work runs on.
    QObject* context = nullptr;  // lives on `thread`; every Qt object below is its child

    // Not recursive: it must be released before a receiver is called, since the receiver may call
    // back into the stack.
    std::mutex mutex;  // guards the fields that callers on other threads read
    BtInquiryEvents* inquiryEvents = nullptr;
    BtClientEvents* clientEvents = nullptr;
    std::map<uint64_t, std::vector<DiscoveryRecord>> records;

    // Stack thread only.
    QBluetoothLocalDevice* local = nullptr;
    QBluetoothDeviceDiscoveryAgent* inquiry = nullptr;
    int responses = 0;
    QBluetoothServiceDiscoveryAgent* discovery = nullptr;
    // The services as Qt found them, needed to connect; `records` holds the same list in the form
    // callers read.
    std::map<uint64_t, std::vector<QBluetoothServiceInfo>> services;
    QBluetoothSocket* socket = nullptr;
    // The address reported with the state changes of the current link.
    BtAddress peer;
    bool linkUp = false;
    int portNumber = 0;
    // Counts up with each link, 20, 21, 22, so a name kept from an old link does not lead to a new
    // one.
    int nextPortNumber = kFirstPortNumber;
    PtyRelay relay;
    QSocketNotifier* relayNotifier = nullptr;

    // Runs `f` on the stack thread and gives its result.
    template <typename F>
    auto Call(F f) -> decltype(f()) {
        using Result = decltype(f());
        // Without an application object, or after ShutDown, nothing runs and the caller gets false
        // or zero.
        if (!available) {
            return Result();
        }
        // A receiver may call the stack from within a notification, which is already on this
        // thread; a blocking queued call to itself would wait for ever.
        if (QThread::currentThread() == &thread) {
            return f();
        }
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
        } else {
            // The caller waits until `f` has run, so the reference to `result` and whatever `f`
            // captures by reference stay valid. For the same reason a caller must not hold a lock
            // that a receiver needs: RemoveConnection, for one, notifies while its caller is still
            // waiting.
            Result result{};
            QMetaObject::invokeMethod(
                context, [&] { result = f(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    // Gives a copy of the pointer and releases the lock, so the receiver is called with the mutex
    // free.
    BtInquiryEvents* InquiryEvents() {
        std::lock_guard lock(mutex);
        return inquiryEvents;
    }
    BtClientEvents* ClientEvents() {
        std::lock_guard lock(mutex);
        return clientEvents;
    }

    // The adapter object is made on first use, and again on the next use after Reload has deleted
    // it.
    bool AdapterReady() {
        if (local == nullptr) {
            local = new QBluetoothLocalDevice(context);
        }
        return local->isValid();
    }

    void ReportDevice(const QBluetoothDeviceInfo& info) {
        // Low-energy-only devices cannot offer the serial port profile, and a device without a
        // name is left until an update brings one.
        if ((info.coreConfigurations() & QBluetoothDeviceInfo::BaseRateCoreConfiguration) == 0 ||
            info.name().isEmpty()) {
            return;
        }
        // Packs the three parts back into the usual class-of-device number: service classes 0x10,
        // major class 1 and minor class 3 give 0x20000 | 0x100 | 0x0C = 0x2010C.
        const uint32_t deviceClass = (static_cast<uint32_t>(info.serviceClasses()) << 13) |
                                     (static_cast<uint32_t>(info.majorDeviceClass()) << 8) |
                                     (static_cast<uint32_t>(info.minorDeviceClass()) << 2);
        const bool connected = local->connectedDevices().contains(info.address());
        const QByteArray name = info.name().toLatin1();
        // Counts reports rather than distinct devices: one that is reported again after an update
        // counts again.
        ++responses;
        if (auto* events = InquiryEvents()) {
            events->OnDeviceResponded(FromQt(info.address()), deviceClass,
                                      std::string_view(name.constData(), name.size()), connected);
        }
    }

    bool StartInquiry() {
        if (!AdapterReady() || local->hostMode() == QBluetoothLocalDevice::HostPoweredOff) {
            return false;
        }
        // The agent and its connections are made once and reused by later inquiries, so a handler
        // is not connected twice.
        if (inquiry == nullptr) {
            inquiry = new QBluetoothDeviceDiscoveryAgent(local->address(), context);
            QObject::connect(inquiry, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, context,
                             [this](const QBluetoothDeviceInfo& info) { ReportDevice(info); });
            // A name often arrives after the device; the finder drops repeats.
            QObject::connect(inquiry, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, context,
                             [this](const QBluetoothDeviceInfo& info,
                                    QBluetoothDeviceInfo::Fields) { ReportDevice(info); });
            QObject::connect(inquiry, &QBluetoothDeviceDiscoveryAgent::finished, context,
                             [this] { CompleteInquiry(true); });
            QObject::connect(
                inquiry, &QBluetoothDeviceDiscoveryAgent::errorOccurred, context,
                [this](QBluetoothDeviceDiscoveryAgent::Error) { CompleteInquiry(false); });
        }
        // A new request replaces an inquiry that is still running, and the count starts afresh.
        inquiry->stop();
        responses = 0;
        inquiry->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
        return inquiry->isActive() && inquiry->error() == QBluetoothDeviceDiscoveryAgent::NoError;
    }

    void CompleteInquiry(bool success) {
        if (auto* events = InquiryEvents()) {
            events->OnInquiryComplete(success, responses);
        }
    }

    void StopInquiry() {
        if (inquiry != nullptr && inquiry->isActive()) {
            // Signals are held back during the stop, so that whatever the agent emits inside it
            // does not reach the receiver as a completed inquiry.
            inquiry->blockSignals(true);
            inquiry->stop();
            inquiry->blockSignals(false);
        }
    }

    bool StartDiscovery(const BtAddress& address, uint16_t serviceClass) {
        if (!AdapterReady()) {
            return false;
        }
        // One discovery at a time: the earlier one is silenced before it goes, so it cannot report
        // its end as that of the new one.
        DropDiscovery();
        discovery = new QBluetoothServiceDiscoveryAgent(local->address(), context);
        if (!discovery->setRemoteAddress(ToQt(address))) {
            DropDiscovery();
            return false;
        }
        discovery->setUuidFilter(QBluetoothUuid(static_cast<quint16>(serviceClass)));
        // Shared by the handlers, which outlive this function; the list fills as services are
        // found and is read once at the end.
        auto found = std::make_shared<std::vector<QBluetoothServiceInfo>>();
        auto done = std::make_shared<bool>(false);
        const uint64_t key = address.ToUInt64();
        auto finish = [this, found, done, key] {
            // The agent may report an error and its finish for one discovery; the flag lets the
            // first of them through, so the receiver hears of one completion.
            if (*done) {
                return;
            }
            *done = true;
            std::vector<DiscoveryRecord> list;
            for (const auto& info : *found) {
                QString name = info.serviceName();
                list.push_back(
                    {name.isEmpty() ? std::string(kDefaultServiceName) : name.toStdString(),
                     info.serverChannel()});
            }
            // Replaces what an earlier discovery at this address found. After an error this is
            // whatever had arrived by then, possibly nothing.
            services[key] = *found;
            {
                // The lock ends with this block, before the notification: InquiryEvents takes the
                // same mutex, and a receiver is likely to read the records straight away.
                std::lock_guard lock(mutex);
                records[key] = std::move(list);
            }
            if (auto* events = InquiryEvents()) {
                events->OnDiscoveryComplete();
            }
        };
        QObject::connect(discovery, &QBluetoothServiceDiscoveryAgent::serviceDiscovered, context,
                         [found](const QBluetoothServiceInfo& info) {
                             // Other protocols have no RFCOMM channel to connect to.
                             if (info.socketProtocol() == QBluetoothServiceInfo::RfcommProtocol) {
                                 found->push_back(info);
                             }
                         });
        QObject::connect(discovery, &QBluetoothServiceDiscoveryAgent::finished, context, finish);
        QObject::connect(discovery, &QBluetoothServiceDiscoveryAgent::errorOccurred, context,
                         [finish](QBluetoothServiceDiscoveryAgent::Error) { finish(); });
        discovery->start(QBluetoothServiceDiscoveryAgent::FullDiscovery);
        return discovery->error() == QBluetoothServiceDiscoveryAgent::NoError;
    }

    void DropDiscovery() {
        if (discovery != nullptr) {
            discovery->blockSignals(true);
            discovery->stop();
            // Deleted later rather than here, because a call from a receiver can arrive while the
            // agent is still emitting.
            discovery->deleteLater();
            discovery = nullptr;
        }
    }

    bool CreateConnection(const BtAddress& address, std::string_view serviceName) {
        if (!AdapterReady()) {
            return false;
        }
        auto it = services.find(address.ToUInt64());
        // Without an earlier discovery that found something at this address there is no service to
        // connect to, and any existing link is left alone.
        if (it == services.end() || it->second.empty()) {
            return false;
        }
        // The first service is taken when no name matches, as when a nameless service was listed
        // under the default name.
        const QBluetoothServiceInfo* chosen = &it->second.front();
        for (const auto& info : it->second) {
            if (info.serviceName().toStdString() == serviceName) {
                chosen = &info;
                break;
            }
        }
        // The old link is ended before `peer` is overwritten, so its disconnection is reported
        // with its own address.
        CloseLink(true);
        peer = address;
        socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, context);
        QObject::connect(socket, &QBluetoothSocket::connected, context, [this] { LinkUp(); });
        QObject::connect(socket, &QBluetoothSocket::disconnected, context,
                         [this] { CloseLink(true); });
        // A failed attempt ends like a lost link, so the client hears kBtDisconnected in both
        // cases.
        QObject::connect(socket, &QBluetoothSocket::errorOccurred, context,
                         [this](QBluetoothSocket::SocketError) { CloseLink(true); });
        QObject::connect(socket, &QBluetoothSocket::readyRead, context, [this] { ToPort(); });
        socket->connectToService(*chosen);
        return true;
    }

    void LinkUp() {
        // Without a pseudo-terminal the program could not reach the instrument, so the link is
        // given up and reported as disconnected.
        if (!relay.Open()) {
            CloseLink(true);
            return;
        }
        relayNotifier = new QSocketNotifier(relay.master, QSocketNotifier::Read, context);
        QObject::connect(relayNotifier, &QSocketNotifier::activated, context,
                         [this] { FromPort(); });
        portNumber = nextPortNumber++;
        // Mapped before the client is told, so the client can open the port as soon as the
        // notification arrives.
        MapPortNumber(portNumber, relay.path);
        linkUp = true;
        if (auto* events = ClientEvents()) {
            events->OnStateChange(peer, portNumber, kBtConnected);
        }
    }

    // Instrument to program.
    void ToPort() {
        const QByteArray data = socket->readAll();
        const char* p = data.constData();
        qsizetype left = data.size();
        while (left > 0 && relay.master >= 0) {
            // The write may take part of the data; the loop goes on with the rest.
            ssize_t n = ::write(relay.master, p, static_cast<size_t>(left));
            if (n <= 0) {
                break;  // nobody reads the port: the bytes are lost, as on a serial line
            }
            p += n;
            left -= n;
        }
    }

    // Program to instrument.
    void FromPort() {
        char buffer[1024];
        for (;;) {
            // Reads until the non-blocking master has nothing left, so one activation can carry
            // more than one buffer of data.
            ssize_t n = ::read(relay.master, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            socket->write(buffer, n);
        }
    }

    // Ends the link or the attempt at it, telling the client when `notify`.
    void CloseLink(bool notify) {
        // No socket means neither a link nor an attempt, and so no notification; a second call for
        // the same link ends here.
        if (socket == nullptr) {
            return;
        }
        // Cut off first: abort() can emit `disconnected`, which would enter this function again
        // for the same socket.
        socket->disconnect(context);
        socket->abort();
        // This function often runs from one of the socket's own signals, so the socket must
        // outlive the current call.
        socket->deleteLater();
        socket = nullptr;
        // The notifier watches the master's descriptor and has to go before the relay closes it.
        delete relayNotifier;
        relayNotifier = nullptr;
        relay.Close();
        // An attempt that never came up has no port number and is reported with port 0.
        const int port = linkUp ? portNumber : 0;
        if (linkUp) {
            // Unmapped before the client is told, so by then the port name no longer resolves.
            UnmapPortNumber(portNumber);
        }
        linkUp = false;
        if (auto* events = notify ? ClientEvents() : nullptr) {
            events->OnStateChange(peer, port, kBtDisconnected);
        }
    }

    void RadioOn() {
        // An adapter that is already on keeps its mode.
        if (AdapterReady() && local->hostMode() == QBluetoothLocalDevice::HostPoweredOff) {
            local->setHostMode(QBluetoothLocalDevice::HostConnectable);
        }
    }

    // The adapter serves the whole desktop: "off" ends our own use of it.
    void RadioOff() {
        StopInquiry();
        DropDiscovery();
        CloseLink(true);
    }

    void Reload() {
        // Ends running work first. The inquiry agent then goes before the adapter, because
        // ReportDevice uses the adapter without checking for it. The next operation makes both
        // anew, but a connection needs a fresh discovery.
        RadioOff();
        delete inquiry;
        inquiry = nullptr;
        delete local;
        local = nullptr;
        services.clear();
        std::lock_guard lock(mutex);
        records.clear();
    }
};

BluezBluetoothStack::BluezBluetoothStack() : worker_(std::make_unique<Worker>()) {
    // Qt's event delivery needs the application object; without it the worker stays unavailable,
    // and its operations fail at once.
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    worker_->context = new QObject;
    // The object can be moved because it has no parent, and moving it before the start makes the
    // first queued call run on the new thread.
    worker_->context->moveToThread(&worker_->thread);
    worker_->thread.setObjectName("bluetooth");
    worker_->thread.start();
    worker_->available = true;
}

BluezBluetoothStack::~BluezBluetoothStack() {
    ShutDown();
    // The thread has ended by now, so the object can be deleted from here; without an application
    // object it is null.
    delete worker_->context;
}

void BluezBluetoothStack::SetEvents(BtInquiryEvents* inquiry, BtClientEvents* client) {
    // Both pointers change under one lock. A receiver that is already being called is not waited
    // for here; ShutDown does that.
    std::lock_guard lock(worker_->mutex);
    worker_->inquiryEvents = inquiry;
    worker_->clientEvents = client;
}

bool BluezBluetoothStack::StartInquiry() {
    const bool started = worker_->Call([this] { return worker_->StartInquiry(); });
    qCInfo(lcBluetooth, "BlueZ inquiry %s", started ? "started" : "could not start");
    return started;
}

void BluezBluetoothStack::StopInquiry() {
    worker_->Call([this] { worker_->StopInquiry(); });
}

bool BluezBluetoothStack::StartDiscovery(const BtAddress& address, uint16_t serviceClass) {
    return worker_->Call([&] { return worker_->StartDiscovery(address, serviceClass); });
}

int BluezBluetoothStack::ReadDiscoveryRecords(const BtAddress& address, int capacity,
                                              DiscoveryRecord* records, uint16_t serviceClass) {
    if (serviceClass != kServiceClassSerialPort) {
        return 0;
    }
    // Reads the stored list under the lock without going through the stack thread, so it works
    // within OnDiscoveryComplete as well as from another thread.
    std::lock_guard lock(worker_->mutex);
    auto it = worker_->records.find(address.ToUInt64());
    if (it == worker_->records.end()) {
        return 0;
    }
    int count = 0;
    for (const auto& record : it->second) {
        // Records beyond the capacity are left out, and a capacity of 0 copies nothing.
        if (count == capacity) {
            break;
        }
        records[count++] = record;
    }
    return count;
}

bool BluezBluetoothStack::CreateConnection(const BtAddress& address, std::string_view serviceName) {
    const bool requested =
        worker_->Call([&] { return worker_->CreateConnection(address, serviceName); });
    qCInfo(lcBluetooth, "BlueZ connection to %s %s", address.ToString().c_str(),
           requested ? "requested" : "refused");
    return requested;
}

void BluezBluetoothStack::RemoveConnection() {
    worker_->Call([this] { worker_->CloseLink(true); });
}

void BluezBluetoothStack::RadioOff() {
    worker_->Call([this] { worker_->RadioOff(); });
}

void BluezBluetoothStack::RadioOn() {
    worker_->Call([this] { worker_->RadioOn(); });
}

void BluezBluetoothStack::ReloadStack() {
    worker_->Call([this] { worker_->Reload(); });
}

void BluezBluetoothStack::ShutDown() {
    // A second call, such as the destructor's after an explicit one, ends here.
    if (!worker_->available) {
        return;
    }
    // The receivers go first, so that ending the link in Reload notifies nobody. The blocking call
    // after it waits for a notification still running on the stack thread.
    SetEvents(nullptr, nullptr);
    worker_->Call([this] {
        worker_->Reload();
        // Children go now, on their own thread.
        const QObjectList children = worker_->context->children();
        qDeleteAll(children);
    });
    // Cleared before the thread ends: a later Call would otherwise wait for a thread that runs
    // nothing any more.
    worker_->available = false;
    worker_->thread.quit();
    worker_->thread.wait();
}

}  // namespace qarn::platform
