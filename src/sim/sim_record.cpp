/*
 * Turns the counters of a run into two reports, one of text lines and one JSON object, and
 * supplies the sums over them. ToText and ToJson walk the address array in index order, pass over
 * addresses that HasActivity turns down, and let the Write helpers append to the same stream. The
 * reports read the record without locking it, so it must not change while one is being built.
 */
#include "sim_record.h"

#include <cstdio>
#include <numeric>
#include <sstream>

namespace tarkel::sim {
namespace {

// Command name for a report; codes the bus does not know keep their value.
std::string CommandLabel(std::uint8_t code) {
    if (proto::FindCommand(code) != nullptr) return proto::CommandName(code);
    // The longest result is 12 characters and the terminator, so 16 bytes hold it; code 7 gives
    // UNKNOWN_0x07.
    char text[16];
    std::snprintf(text, sizeof text, "UNKNOWN_0x%02X", unsigned{code});
    return text;
}

// An address without a device still counts once requests were sent to it, so its dropped requests
// show up in the reports.
bool HasActivity(const AddressRecord& record) { return record.device || !record.commands.empty(); }

void WriteRefusedText(std::ostream& out, const CommandCounts& counts) {
    out << " refused=" << counts.Refused();
    for (std::size_t status = 1; status < counts.refused.size(); ++status) {
        if (counts.refused[status] != 0) {
            out << ' ' << proto::StatusName(static_cast<std::uint8_t>(status)) << '=' << counts.refused[status];
        }
    }
}

void WriteCountsJson(std::ostream& out, const CommandCounts& counts) {
    out << "{\"seen\":" << counts.seen << ",\"ok\":" << counts.ok << ",\"refused\":" << counts.Refused()
        << ",\"refusedBy\":{";
    const char* separator = "";
    for (std::size_t status = 1; status < counts.refused.size(); ++status) {
        if (counts.refused[status] == 0) continue;
        out << separator << '"' << proto::StatusName(static_cast<std::uint8_t>(status))
            << "\":" << counts.refused[status];
        // Set only after an entry is written, so skipped zero counts leave no stray comma: counts
        // at statuses 2 and 5 give one comma.
        separator = ",";
    }
    out << "},\"dropped\":" << counts.dropped << ",\"corrupted\":" << counts.corrupted << '}';
}

void WriteCardsJson(std::ostream& out, const AddressRecord& record) {
    const CardCounts& c = record.cards;
    out << "{\"fed\":" << record.fed << ",\"entered\":" << c.entered << ",\"refused\":" << c.refused
        << ",\"handedOut\":" << c.handedOut << ",\"autoEjected\":" << c.autoEjected << ",\"retained\":" << c.retained
        << '}';
}

}  // namespace

// Sums index 0 too, while the writers list statuses from 1, so the total matches the listed parts
// only as long as index 0 stays zero.
std::uint64_t CommandCounts::Refused() const {
    return std::accumulate(refused.begin(), refused.end(), std::uint64_t{0});
}

// Adds field by field: a new counter must be added here as well, or Total would leave it out.
void CommandCounts::Add(const CommandCounts& other) {
    seen += other.seen;
    ok += other.ok;
    for (std::size_t i = 0; i < refused.size(); ++i) refused[i] += other.refused[i];
    dropped += other.dropped;
    corrupted += other.corrupted;
}

CommandCounts AddressRecord::Total() const {
    CommandCounts total;
    for (const auto& [code, counts] : commands) total.Add(counts);
    return total;
}

std::string SimRecord::ToText() const {
    std::ostringstream out;
    for (std::size_t address = 0; address < addresses.size(); ++address) {
        const AddressRecord& record = addresses[address];
        if (!HasActivity(record)) continue;
        // The map is sorted by code, so lines come in the same order whatever order the requests
        // arrived in.
        for (const auto& [code, counts] : record.commands) {
            out << "address " << address << ' ' << CommandLabel(code) << " seen=" << counts.seen << " ok=" << counts.ok;
            WriteRefusedText(out, counts);
            out << " dropped=" << counts.dropped << " corrupted=" << counts.corrupted << '\n';
        }
        // Card counts belong to a present device, so an address that only received requests gets
        // no card line.
        if (record.device) {
            const CardCounts& c = record.cards;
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
        for (const auto& [code, counts] : record.commands) {
            // The label is written without escaping, so command names must hold no quotes or
            // backslashes.
            out << commandSeparator << '"' << CommandLabel(code) << "\":";
            WriteCountsJson(out, counts);
            commandSeparator = ",";
        }
        // Unlike the text report, cards are written even when "device" is false.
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
