// Tells the console when the serial ports of the machine may have changed:
// COMn links come and go in the port directory, adapters come and go in /dev,
// and by-id names are made and removed in the folders the links lead into.
// The folders are watched through the file system's change notices; no port
// is opened to find out, since opening one can toggle its control lines and
// reset the equipment behind it. On Windows nothing is watched (Reload
// refreshes the list there).
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace tarkel {

class PortWatch : public QObject {
    Q_OBJECT
public:
    // `changed` runs on this object's thread once the folders have been quiet
    // for a moment after a change.
    explicit PortWatch(std::function<void()> changed, QObject* parent = nullptr);

    // The folders watched now.
    QStringList Folders() const;

private:
    void Arm();

    std::function<void()> changed_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

}  // namespace tarkel
