#include "port_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "port_names.h"

#if defined(Q_OS_WIN)
#  include "windows_api.h"
#endif

namespace tarkel {
namespace {

// A device node and its udev names appear one after the other; the list is
// made again once they have all settled.
constexpr int kSettleMs = 300;
// Where adapters come and go.
const char* const kDeviceFolder = "/dev";

// WM_DEVICECHANGE and the three of its notices that can mean a port came or
// went (winuser.h, dbt.h): written out, so that the test of the decision
// builds on every platform.
constexpr unsigned kDeviceChangeMessage = 0x0219;
constexpr quintptr kDeviceArrival = 0x8000;         // DBT_DEVICEARRIVAL
constexpr quintptr kDeviceRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE
constexpr quintptr kDevNodesChanged = 0x0007;       // DBT_DEVNODES_CHANGED

// `path` if it is a folder, else the nearest folder above it: a port
// directory made later shows up as a change of its parent.
QString NearestFolder(QString path) {
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) return {};
        path = parent;
    }
    return path;
}

// The folders the COMn links lead into (/dev/serial/by-id, a udev rule's
// own folder...), where a returning adapter's names are made.
QSet<QString> LinkTargetFolders(const QString& portDir) {
    QSet<QString> folders;
    const QFileInfoList entries = QDir(portDir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() || !bus::ParseComName(entry.fileName().toStdString())) continue;
        if (const QString folder = NearestFolder(QFileInfo(entry.symLinkTarget()).path()); !folder.isEmpty())
            folders.insert(folder);
    }
    return folders;
}

}  // namespace

PortWatch::PortWatch(std::function<void()> changed, QObject* parent) : QObject(parent), changed_(std::move(changed)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
    connect(&settle_, &QTimer::timeout, this, [this] {
        Arm();  // folders may have been made or removed
        changed_();
    });
    Arm();
#if defined(Q_OS_WIN)
    QCoreApplication::instance()->installNativeEventFilter(&notices_);
#endif
}

PortWatch::~PortWatch() {
#if defined(Q_OS_WIN)
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(&notices_);
#endif
}

QStringList PortWatch::Folders() const { return watcher_.directories(); }

bool PortWatch::PortsMayHaveChanged(unsigned message, quintptr wParam) {
    return message == kDeviceChangeMessage &&
           (wParam == kDeviceArrival || wParam == kDeviceRemoveComplete || wParam == kDevNodesChanged);
}

bool PortWatch::DeviceNotices::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    Q_UNUSED(result);
#if defined(Q_OS_WIN)
    // The port list is made again for every notice, whatever device it names:
    // an adapter's port arrives with its device, and Wine, like a service
    // that adds ports, may send only "the device tree changed".
    if (eventType == "windows_generic_MSG") {
        const MSG* msg = static_cast<const MSG*>(message);
        if (PortsMayHaveChanged(msg->message, static_cast<quintptr>(msg->wParam))) settle_.start();
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;  // the message goes on to Qt and the windows as before
}

void PortWatch::Arm() {
#if defined(Q_OS_WIN)
    // Windows names its serial ports itself (\\.\COMn): there is no port
    // directory and no device folder to watch; the device notices stand in.
    return;
#endif
    const QString portDir = QString::fromStdString(bus::PortDirectory());
    QSet<QString> wanted = LinkTargetFolders(portDir);
    for (const QString& path : {portDir, QString::fromLatin1(kDeviceFolder)}) {
        if (const QString folder = NearestFolder(path); !folder.isEmpty()) wanted.insert(folder);
    }
    const QStringList watched = watcher_.directories();
    for (const QString& folder : watched) {
        if (!wanted.contains(folder)) watcher_.removePath(folder);
    }
    for (const QString& folder : wanted) {
        if (!watched.contains(folder)) watcher_.addPath(folder);
    }
}

}  // namespace tarkel
