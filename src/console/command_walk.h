// The walk over the sixteen bus addresses that every per-address button makes:
// address 0 up to 15, serving only those whose check box (1012 + address) is
// ticked at the moment the walk reaches it.
#pragma once

#include "control_ids.h"
#include "control_layer.h"

namespace tarkel {

template <class ServeAddress>
void ForEachTickedAddress(const ui::DialogBase& dialog, ServeAddress&& serve) {
    for (int address = 0; address < ids::kAddressCount; ++address) {
        if (dialog.IsDlgButtonChecked(ids::AddressBox(address))) serve(address);
    }
}

}  // namespace tarkel
