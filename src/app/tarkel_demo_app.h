// The application object: owns the Qt application and runs the console as a
// modal dialog; that run is the whole working life of the process.
#pragma once

#include <QApplication>

class Ctarkel_demoApp {
public:
    // Qt needs argc/argv, so the one instance is built in main rather than
    // during static initialisation.
    Ctarkel_demoApp(int& argc, char** argv);

    // Runs the console until it closes; always returns 0.
    int InitInstance();

private:
    QApplication app_;
};
