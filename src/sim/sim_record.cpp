#include "sim_record.h"

#include <cstdio>
#include <numeric>
#include <sstream>

namespace tarkel::sim {
namespace {

// Command name for a report; codes the bus does not know keep their value.
std::string CommandLabel(std::uint8_t code) {
    if (proto::FindCommand(code) != nullptr) return proto::CommandName(code);
    char text[16];
    std::snprintf(text, sizeof text, "UNKNOWN_0x%02X", unsigned{code});
    return text;
}

bool HasActivity(const AddressRecord& record) { return record.device || !record.commands.empty(); }

void WriteRefusedText(std::ostream& out, const CommandTally& tally) {
    out << " refused=" << tally.Refused();
    for (std::size_t status = 1; status < tally.refused.size(); ++status) {
        if (tally.refused[status] != 0) {
            out << ' ' << proto::StatusName(static_cast<std::uint8_t>(status)) << '=' << tally.refused[status];
        }
    }
}

void WriteTallyJson(std::ostream& out, const CommandTally& tally) {
    out << "{\"seen\":" << tally.seen << ",\"ok\":" << tally.ok << ",\"refused\":" << tally.Refused()
        << ",\"refusedBy\":{";
    const char* separator = "";
    for (std::size_t status = 1; status < tally.refused.size(); ++status) {
        if (tally.refused[status] == 0) continue;
        out << separator << '"' << proto::StatusName(static_cast<std::uint8_t>(status))
            << "\":" << tally.refused[status];
        separator = ",";
    }
    out << "},\"dropped\":" << tally.dropped << ",\"corrupted\":" << tally.corrupted << '}';
}

void WriteCardsJson(std::ostream& out, const AddressRecord& record) {
    const CardTally& c = record.cards;
    out << "{\"fed\":" << record.fed << ",\"entered\":" << c.entered << ",\"refused\":" << c.refused
        << ",\"handedOut\":" << c.handedOut << ",\"autoEjected\":" << c.autoEjected << ",\"retained\":" << c.retained
        << '}';
}

}  // namespace

std::uint64_t CommandTally::Refused() const {
    return std::accumulate(refused.begin(), refused.end(), std::uint64_t{0});
}

void CommandTally::Add(const CommandTally& other) {
    seen += other.seen;
    ok += other.ok;
    for (std::size_t i = 0; i < refused.size(); ++i) refused[i] += other.refused[i];
    dropped += other.dropped;
    corrupted += other.corrupted;
}

CommandTally AddressRecord::Total() const {
    CommandTally total;
    for (const auto& [code, tally] : commands) total.Add(tally);
    return total;
}

std::string SimRecord::ToText() const {
    std::ostringstream out;
    for (std::size_t address = 0; address < addresses.size(); ++address) {
        const AddressRecord& record = addresses[address];
        if (!HasActivity(record)) continue;
        for (const auto& [code, tally] : record.commands) {
            out << "address " << address << ' ' << CommandLabel(code) << " seen=" << tally.seen << " ok=" << tally.ok;
            WriteRefusedText(out, tally);
            out << " dropped=" << tally.dropped << " corrupted=" << tally.corrupted << '\n';
        }
        if (record.device) {
            const CardTally& c = record.cards;
            out << "address " << address << " cards fed=" << record.fed << " entered=" << c.entered
                << " refused=" << c.refused << " handedOut=" << c.handedOut << " autoEjected=" << c.autoEjected
                << " retained=" << c.retained << '\n';
        }
    }
    out << "discarded bytes=" << discardedBytes << '\n';
    if (noiseBursts != 0) out << "noise bursts=" << noiseBursts << '\n';
    if (unplugs != 0) out << "unplugs=" << unplugs << '\n';
    return out.str();
}

std::string SimRecord::ToJson() const {
    std::ostringstream out;
    out << "{\"addresses\":[";
    const char* separator = "";
    for (std::size_t address = 0; address < addresses.size(); ++address) {
        const AddressRecord& record = addresses[address];
        if (!HasActivity(record)) continue;
        out << separator << "{\"address\":" << address << ",\"device\":" << (record.device ? "true" : "false")
            << ",\"commands\":{";
        const char* commandSeparator = "";
        for (const auto& [code, tally] : record.commands) {
            out << commandSeparator << '"' << CommandLabel(code) << "\":";
            WriteTallyJson(out, tally);
            commandSeparator = ",";
        }
        out << "},\"cards\":";
        WriteCardsJson(out, record);
        out << '}';
        separator = ",";
    }
    out << "],\"discardedBytes\":" << discardedBytes << ",\"noiseBursts\":" << noiseBursts << ",\"unplugs\":" << unplugs
        << "}\n";
    return out.str();
}

}  // namespace tarkel::sim
