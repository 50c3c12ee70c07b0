// Tells the console when the serial ports of the machine may have changed:
// COMn links come and go in the port directory, adapters come and go in /dev,
// and by-id names are made and removed in the folders the links lead into.
// The folders are watched through the file system's change notices; no port
// is opened to find out, since opening one can toggle its control lines and
// reset the equipment behind it. On Windows the system tells every top-level
// window when a port arrives or is removed (WM_DEVICECHANGE: a port's
// arrival and removal, and "the device tree changed"); a native event filter
// hears it for the console.
#pragma once

#include <QAbstractNativeEventFilter>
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
    ~PortWatch() override;

    // The folders watched now.
    QStringList Folders() const;

    // True for a WM_DEVICECHANGE that may change the ports: a device arrived
    // or was removed, or the device tree changed (wParam of the message).
    static bool PortsMayHaveChanged(unsigned message, quintptr wParam);

private:
    void Arm();

    // Hears the system's device notices among the application's native
    // messages (Windows only; installed for the watch's lifetime).
    class DeviceNotices : public QAbstractNativeEventFilter {
    public:
        explicit DeviceNotices(QTimer& settle) : settle_(settle) {}
        bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    private:
        QTimer& settle_;
    };

    std::function<void()> changed_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    DeviceNotices notices_{settle_};
};

}  // namespace tarkel
