// A status block with bytes 0..5 as given and every other byte set to filler.
#pragma once

#include <cstring>

#include "tarkel_dll.h"

inline StatusBlock MakeStatusBlock(unsigned char sensors, unsigned char inPosition, unsigned char entry,
                                   unsigned char machine, unsigned char position, unsigned char ejectTime,
                                   unsigned char filler = 0) {
    StatusBlock block;
    std::memset(&block, filler, sizeof block);
    block.sensors = sensors;
    block.cardInPosition = inPosition;
    block.enterCardState = entry;
    block.machineState = machine;
    block.cardPosition = position;
    block.autoEjectTime = ejectTime;
    return block;
}
