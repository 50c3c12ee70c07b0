#include "cycle_test_state.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "cycle_worker.h"
#include "globals.h"

namespace {

// How often the closing console looks whether its workers have ended, while
// it serves their control operations.
constexpr int kFinishPollMs = 5;

// Runs the user-interface thread's events (user input excepted, so nothing new
// starts while the console closes) for a short while.
void ServeEventsBriefly() {
    QEventLoop loop;
    QTimer::singleShot(kFinishPollMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

using tarkel::console::CycleWorker;

CycleTestState::CycleTestState() = default;

CycleTestState::~CycleTestState() { StopAndJoinAll(); }

void CycleTestState::JoinFinished() {
    std::erase_if(workers, [](const std::unique_ptr<CycleWorker>& worker) {
        if (!worker->Finished()) return false;
        worker->Join();
        return true;
    });
}

bool CycleTestState::AnyRunning() const {
    return std::any_of(workers.begin(), workers.end(),
                       [](const std::unique_ptr<CycleWorker>& worker) { return !worker->Finished(); });
}

void CycleTestState::StopAndJoinAll() {
    if (AnyRunning()) g_testRunning.store(0);
    for (auto& worker : workers) worker->Interrupt();
    // Without an application object there is no event loop a worker could be
    // waiting on, so joining directly cannot deadlock.
    if (QCoreApplication::instance()) {
        while (AnyRunning()) ServeEventsBriefly();
    }
    for (auto& worker : workers) worker->Join();
    workers.clear();
}
