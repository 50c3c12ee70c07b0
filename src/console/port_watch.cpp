#include "port_watch.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "port_names.h"

namespace tarkel {
namespace {

// A device node and its udev names appear one after the other; the list is
// made again once they have all settled.
constexpr int kSettleMs = 300;
// Where adapters come and go.
const char* const kDeviceFolder = "/dev";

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

PortWatch::PortWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
    connect(&settle_, &QTimer::timeout, this, [this] {
        Arm();  // folders may have been made or removed
        changed_();
    });
    Arm();
}

QStringList PortWatch::Folders() const { return watcher_.directories(); }

void PortWatch::Arm() {
#if defined(Q_OS_WIN)
    // Windows names its serial ports itself (\\.\COMn): there is no port
    // directory and no device folder to watch, so nothing is watched and the
    // port list follows a new adapter when the operator presses Reload.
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
