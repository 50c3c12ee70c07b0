/*
 * Sets up a simulated bus for a test and compares a JSON report with what the simulator recorded.
 * SimulatedBus points TARKEL_PORT_DIR at its own folder, starts the simulator, and undoes both
 * when destroyed. ExpectReportMatchesRecord finds the command of a report row through kCommands
 * and its counts through CountsOf, then lets ExpectRowMatches compare them. The same table drives
 * the search for requests the report leaves out, so an operation has to be listed there to be
 * covered.
 */
#include "sim_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QJsonArray>
#include <map>

#include "protocol/commands.h"

namespace tarkel::runner::testing {
namespace {

using proto::Command;

// Keys are the operation names as the JSON report spells them; a name that differs makes CommandOf
// throw.
const std::map<std::string, Command> kCommands{{"query", Command::QueryState},
                                               {"scan", Command::ReadBarcode},
                                               {"front", Command::EjectFront},
                                               {"eject", Command::EjectOut},
                                               {"retain", Command::CaptureOut}};

sim::CommandCounts CountsOf(const sim::SimRecord& record, int address, std::uint8_t command) {
    const auto& commands = record.addresses[static_cast<std::size_t>(address)].commands;
    // A command the simulator has no entry for counts as zeros, so a row with no attempts can
    // still be compared.
    const auto found = commands.find(command);
    return found == commands.end() ? sim::CommandCounts{} : found->second;
}

void ExpectRowMatches(const QJsonObject& row, const sim::CommandCounts& counts, const std::string& where) {
    SCOPED_TRACE(where);
    const QJsonObject reasons = row["failures_by_reason"].toObject();
    EXPECT_EQ(static_cast<std::uint64_t>(row["attempts"].toInteger()), counts.seen);
    EXPECT_EQ(static_cast<std::uint64_t>(row["successes"].toInteger()), counts.ok);
    EXPECT_EQ(static_cast<std::uint64_t>(reasons["no_answer"].toInteger()), counts.dropped);
    EXPECT_EQ(static_cast<std::uint64_t>(reasons["bad_frame"].toInteger()), counts.corrupted);
    EXPECT_EQ(static_cast<std::uint64_t>(reasons["device_refused"].toInteger()), counts.Refused());
    // The simulator's record has no counterpart for these two reasons, so a matching run must not
    // report them.
    EXPECT_EQ(reasons["port_gone"].toInteger(), 0);
    EXPECT_EQ(reasons["other"].toInteger(), 0);
    const QJsonObject refusals = row["refused_by_status"].toObject();
    // Starts at 1, leaving index 0 out. A status the report omits reads as 0, so it passes when
    // the simulator did not refuse with it either.
    for (std::uint8_t status = 1; status < counts.refused.size(); ++status)
        EXPECT_EQ(static_cast<std::uint64_t>(refusals[proto::StatusName(status)].toInteger()), counts.refused[status])
            << proto::StatusName(status);
}

}  // namespace

sim::SimOptions FeedingBus(std::vector<std::uint8_t> devices, std::uint64_t seed) {
    sim::SimOptions options;
    options.bus.devices = std::move(devices);
    options.bus.seed = seed;
    options.bus.feed.automatic = true;
    options.bus.feed.side = sim::CardSide::Rear;  // the stacker feed ignores the entry setting
    options.bus.feed.delay = std::chrono::milliseconds(50);
    return options;
}

SimulatedBus::SimulatedBus(sim::SimOptions options, unsigned comNumber) : comNumber_(comNumber) {
    // Copied before setenv replaces the variable, as the pointer from getenv may not survive that.
    // The optional keeps "was not set" apart from "was set to an empty text".
    if (const char* previous = ::getenv("TARKEL_PORT_DIR")) previousPortDir_ = previous;
    ::setenv("TARKEL_PORT_DIR", PortDir().c_str(), 1);
    options.line.comNumber = comNumber;
    options.line.portDir = PortDir();
    simulator_.Start(options);
}

SimulatedBus::~SimulatedBus() {
    // Stopped while the port folder still exists: dir_ is destroyed after this body. The variable
    // belongs to the whole process, so buses that overlap must be destroyed in reverse order, or
    // the earlier one's value comes back too soon.
    simulator_.Stop();
    if (previousPortDir_) {
        ::setenv("TARKEL_PORT_DIR", previousPortDir_->c_str(), 1);
    } else {
        ::unsetenv("TARKEL_PORT_DIR");
    }
}

std::string SimulatedBus::File(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

std::string SimulatedBus::PortDir() const { return File("ports"); }

std::uint8_t CommandOf(const std::string& operation) { return proto::ToByte(kCommands.at(operation)); }

std::uint64_t CycleRequestsSeen(const sim::SimRecord& record) {
    std::uint64_t seen = 0;
    for (int address = 0; address < 16; ++address)
        for (const auto& [name, command] : kCommands) seen += CountsOf(record, address, proto::ToByte(command)).seen;
    return seen;
}

void ExpectReportMatchesRecord(const QJsonObject& report, const sim::SimRecord& record) {
    std::vector<int> tested;
    for (const QJsonValue& address : report["addresses"].toArray()) tested.push_back(address["address"].toInt());
    // Without this, a report with no addresses would pass against a record with no requests. A
    // failure leaves this function, but not the calling test.
    ASSERT_FALSE(tested.empty());
    std::vector<std::string> reported;
    for (const QJsonValue& row : report["totals"].toArray())
        reported.push_back(row["operation"].toString().toStdString());

    for (const QJsonValue& entry : report["addresses"].toArray()) {
        const int address = entry["address"].toInt();
        for (const QJsonValue& row : entry["operations"].toArray()) {
            const std::string operation = row["operation"].toString().toStdString();
            ExpectRowMatches(row.toObject(), CountsOf(record, address, CommandOf(operation)),
                             "address " + std::to_string(address) + " " + operation);
        }
    }
    for (const QJsonValue& row : report["totals"].toArray()) {
        const std::string operation = row["operation"].toString().toStdString();
        sim::CommandCounts sum;
        // Summed from the record, not from the report's address rows, so the totals are checked
        // independently of them.
        for (int address : tested) sum.Add(CountsOf(record, address, CommandOf(operation)));
        ExpectRowMatches(row.toObject(), sum, "all " + operation);
    }
    // Nothing of the cycle test went anywhere else.
    for (int address = 0; address < 16; ++address) {
        const bool isTested = std::find(tested.begin(), tested.end(), address) != tested.end();
        for (const auto& [operation, command] : kCommands) {
            const bool isReported = std::find(reported.begin(), reported.end(), operation) != reported.end();
            // These pairs were compared above. What is left must be silent: with address 3 and
            // only query and eject reported, a scan at 3 fails, and so does an eject at 4.
            if (isTested && isReported) continue;
            EXPECT_EQ(CountsOf(record, address, proto::ToByte(command)).seen, 0u)
                << "address " << address << " " << operation << " is not in the report";
        }
    }
}

}  // namespace tarkel::runner::testing
