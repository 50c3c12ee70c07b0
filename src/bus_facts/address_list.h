// Lists of bus addresses as people write them on a command line: "0,3,12",
// "0-3,8". One reading for every program that takes such a list (the runner's
// --addresses, the simulator's --devices and its fault lists).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarkel::bus {

enum class AddressSpelling {
    kDecimal,       // "12"
    kDecimalOrHex,  // "12" or "0xC", as the simulator's device-level options write bytes
};

struct AddressList {
    std::vector<int> addresses;  // in the order given
    std::string error;           // empty when the list is good
};

// Addresses 0..kHighestAddress and ranges "N-M" (N <= M), comma-separated, in
// the order given, each address once. An error names the item that is wrong:
// "'x' is not an address 0..15 or a range like 0-3", "address 3 is given twice".
AddressList ParseAddressList(std::string_view text, AddressSpelling spelling = AddressSpelling::kDecimal);

}  // namespace tarkel::bus
