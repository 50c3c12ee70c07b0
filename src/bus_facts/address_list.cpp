/*
 * Turns text such as "0,2-4" into the addresses 0, 2, 3 and 4, in the order given.
 * ParseAddressList cuts the text at commas and each item at its first dash, and ReadAddress checks
 * the single numbers. The first bad item ends the parse, so a result holds either addresses or an
 * error text, never both.
 */
#include "address_list.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "bus_facts.h"

namespace tarkel::bus {
namespace {

std::optional<int> ReadAddress(std::string_view text, AddressSpelling spelling) {
    int base = 10;
    if (spelling == AddressSpelling::kDecimalOrHex && (text.starts_with("0x") || text.starts_with("0X"))) {
        // A bare "0x" leaves nothing behind and is refused by the empty check below.
        text.remove_prefix(2);
        base = 16;
    }
    int value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Comparing end with the end of the text refuses trailing characters, as in "3a". The sign
    // check matters for "1--3", whose second half reads as -3.
    if (error != std::errc{} || end != text.data() + text.size() || value < 0 || value > kHighestAddress)
        return std::nullopt;
    return value;
}

}  // namespace

AddressList ParseAddressList(std::string_view text, AddressSpelling spelling) {
    AddressList list;
    const std::string range_text = std::string("0..").append(std::to_string(kHighestAddress));
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        // An empty text or a trailing comma yields an empty item, which is refused as no address.
        const std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::size_t dash = item.find('-');
        // Without a dash, substr takes the whole item, and last becomes a copy of first: a range
        // of one.
        const auto first = ReadAddress(item.substr(0, dash), spelling);
        const auto last = dash == std::string_view::npos ? first : ReadAddress(item.substr(dash + 1), spelling);
        if (!first || !last || *first > *last) {
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
            // when a literal is prepended to a std::string.
            list.error.append("'").append(item).append("' is not an address ").append(range_text);
            list.error.append(" or a range like 0-3");
            list.addresses.clear();
            return list;
        }
        for (int address = *first; address <= *last; ++address) {
            // Ranges may not overlap either: "0-3,2" fails at the 2.
            if (std::find(list.addresses.begin(), list.addresses.end(), address) != list.addresses.end()) {
                list.error.append("address ").append(std::to_string(address)).append(" is given twice");
                list.addresses.clear();
                return list;
            }
            list.addresses.push_back(address);
        }
        if (comma == std::string_view::npos) return list;
        start = comma + 1;
    }
}

}  // namespace tarkel::bus
