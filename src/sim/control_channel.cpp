/*
 * Runs one line of text as a command against a BusSimulator and returns the reply to print. The
 * line is split into words, the first word picks a function, and that function checks the word
 * count and the arguments before it changes anything in the simulator. A malformed command becomes
 * a reply that starts with "error: ", and only quit sets the reply's quit flag. Nothing is
 * remembered here between lines; what lasts is held by the simulator.
 */
#include "control_channel.h"

#include <sstream>
#include <vector>

#include "value_parsing.h"

namespace tarkel::sim {
namespace {

constexpr const char* kHelp =
    "commands: insert A front|rear [1d|qr|blank [DATA]], fault A on|off, silent A on|off, show [A], "
    "unplug SECONDS, record [json], help, quit\n";

// Splits at blanks, tabs and carriage returns into at most maxWords words, the last of which may
// hold blanks. With a limit of 5, "insert 3 front qr A  B " ends in the word "A  B": inner blanks
// stay, trailing ones go. The words are views into line and must not outlive it.
std::vector<std::string_view> SplitWords(std::string_view line, std::size_t maxWords) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos) break;
        if (words.size() + 1 == maxWords) {  // the last word keeps the rest of the line
            words.push_back(line.substr(at, line.find_last_not_of(" \t\r") + 1 - at));
            break;
        }
        // After the last word find_first_of gives npos, which min turns into the end of the line.
        const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

ControlReply Error(const std::string& message) { return {"error: " + message + "\n"}; }

// "5" or "0x5", as the simulator's options write addresses.
std::optional<std::uint8_t> ParseAddress(std::string_view word) {
    const bus::Parsed<int> address = bus::ParseAddress(word, bus::AddressSpelling::kDecimalOrHex);
    if (!address.Ok()) return std::nullopt;
    return static_cast<std::uint8_t>(address.value);
}

std::optional<bool> ParseOnOff(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

// Every kind may carry data, even blank; without a DATA word it is empty.
std::optional<Card> ParseCard(std::string_view kind, std::string_view data) {
    if (kind == "1d") return Card{BarcodeKind::OneD, std::string(data)};
    if (kind == "qr") return Card{BarcodeKind::Qr, std::string(data)};
    if (kind == "blank") return Card{BarcodeKind::Blank, std::string(data)};
    return std::nullopt;
}

ControlReply Insert(BusSimulator& sim, const std::vector<std::string_view>& words) {
    // A short line gives no address, so the test below stops before it touches words[2].
    const auto address = words.size() >= 3 ? ParseAddress(words[1]) : std::nullopt;
    if (!address || (words[2] != "front" && words[2] != "rear")) {
        return Error("usage: insert A front|rear [1d|qr|blank [DATA]]");
    }
    // Without a kind the device makes its own card, as the feeder does.
    std::optional<Card> card;
    if (words.size() >= 4) {
        card = ParseCard(words[3], words.size() >= 5 ? words[4] : std::string_view{});
        if (!card) return Error("the card kind is 1d, qr or blank");
    }
    const CardSide side = words[2] == "front" ? CardSide::Front : CardSide::Rear;
    const InsertResult result = sim.InsertCard(*address, side, std::move(card));
    std::string text = "insert " + std::to_string(*address) + ": " + InsertResultName(result) + "\n";
    if (result == InsertResult::Accepted) {
        // A card that went in is answered with the device's new state; a refusal keeps the line
        // that names the reason.
        if (const auto view = sim.Device(*address)) text = view->ToText() + "\n";
    }
    return {text};
}

// Serves both fault and silent: the command word picks the setter and also fills in the usage
// text.
ControlReply SetFlag(BusSimulator& sim, const std::vector<std::string_view>& words) {
    const auto address = words.size() == 3 ? ParseAddress(words[1]) : std::nullopt;
    const auto on = words.size() == 3 ? ParseOnOff(words[2]) : std::nullopt;
    if (!address || !on) return Error("usage: " + std::string(words[0]) + " A on|off");
    const bool found = words[0] == "fault" ? sim.SetMachineFault(*address, *on) : sim.SetSilent(*address, *on);
    if (!found) return Error("no device at address " + std::to_string(*address));
    return {sim.Device(*address)->ToText() + "\n"};
}

ControlReply Show(BusSimulator& sim, const std::vector<std::string_view>& words) {
    if (words.size() == 1) {
        std::string text;
        // Asks for each bus address in turn, so devices are listed in address order and addresses
        // without one are left out.
        for (std::uint8_t a = 0; a < bus::kAddressCount; ++a) {
            if (const auto view = sim.Device(a)) text += view->ToText() + "\n";
        }
        return {text.empty() ? "no devices\n" : text};
    }
    const auto address = words.size() == 2 ? ParseAddress(words[1]) : std::nullopt;
    if (!address) return Error("usage: show [A]");
    const auto view = sim.Device(*address);
    if (!view) return Error("no device at address " + std::to_string(*address));
    return {view->ToText() + "\n"};
}

ControlReply Unplug(BusSimulator& sim, const std::vector<std::string_view>& words) {
    const auto length = bus::ParseTime(words.size() == 2 ? words[1] : std::string_view(), bus::TimeSpelling::kSeconds);
    if (!length.Ok()) return Error("usage: unplug SECONDS (above 0, e.g. 2 or 0.5)");
    // Read before Unplug, so the reply does not depend on what Unplug does to the name.
    const std::string port = sim.PortName().empty() ? "the line" : sim.PortName();
    if (!sim.Unplug(length.value)) return Error("the line is not running");
    return {"unplugged " + port + " for " + std::string(words[1]) + " s\n"};
}

ControlReply PrintRecord(BusSimulator& sim, const std::vector<std::string_view>& words) {
    if (words.size() == 2 && words[1] == "json") return {sim.Record().ToJson()};
    if (words.size() != 1) return Error("usage: record [json]");
    return {sim.Record().ToText()};
}

}  // namespace

ControlReply ExecuteControl(BusSimulator& simulator, std::string_view line) {
    // Five words are the longest form, insert with DATA; stopping the split there lets DATA
    // contain blanks.
    const std::vector<std::string_view> words = SplitWords(line, 5);
    // An empty or blank line gets an empty reply, not an error.
    if (words.empty()) return {};
    const std::string_view command = words[0];
    if (command == "insert") return Insert(simulator, words);
    if (command == "fault" || command == "silent") return SetFlag(simulator, words);
    if (command == "show") return Show(simulator, words);
    if (command == "unplug") return Unplug(simulator, words);
    if (command == "record") return PrintRecord(simulator, words);
    if (command == "help") return {kHelp};
    if (command == "quit") return {"bye\n", true};
    return Error("unknown command '" + std::string(command) + "' (try help)");
}

}  // namespace tarkel::sim
