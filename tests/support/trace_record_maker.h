// A trace record as the library hands one to a trace handler, pointing into
// buffers of its own, for tests of what handlers make of records (the
// capture files, the bus monitor). Header only; needs tarkel_protocol.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "protocol/frame.h"
#include "tarkel_trace.h"

namespace tarkel::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes EncodedFrame(std::uint8_t start, std::uint8_t address, std::uint8_t sequence, std::uint8_t command,
                          Bytes data) {
    return proto::EncodeFrame(start, proto::Frame{address, sequence, command, std::move(data)});
}

// The answer frame of a device at address to command with data (status first).
inline Bytes AnswerFrame(int address, std::uint8_t command, Bytes data, std::uint8_t sequence = 9) {
    return EncodedFrame(proto::kAnswerStart, static_cast<std::uint8_t>(address), sequence, command, std::move(data));
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Not copyable: the record points into the object's own members.
struct RecordMaker {
    std::string port = "COM7";
    Bytes request, received;
    TarkelTraceRecord record{};

    // A call at address with command (sequence 9, at a fixed time, taking
    // 2.5 ms) that received `receivedBytes`, the answer at answerOffset with
    // answerLength bytes (0: none), with result.
    RecordMaker(int address, std::uint8_t command, Bytes receivedBytes, unsigned answerOffset, unsigned answerLength,
                int result) {
        request = EncodedFrame(proto::kRequestStart, static_cast<std::uint8_t>(address), 9, command, {});
        received = std::move(receivedBytes);
        record.size = sizeof record;
        record.address = address;
        record.wallTimeMicros = 1'700'000'000'123'456;
        record.durationMicros = 2'500;
        record.port = port.c_str();
        record.command = command;
        record.sequence = 9;
        record.commandName = proto::CommandName(command);
        record.request = request.data();
        record.requestLength = static_cast<unsigned>(request.size());
        record.received = received.data();
        record.receivedLength = static_cast<unsigned>(received.size());
        record.answerOffset = answerOffset;
        record.answerLength = answerLength;
        record.result = result;
        record.resultName = "";
    }
    // A call answered by `answer` alone.
    RecordMaker(int address, std::uint8_t command, const Bytes& answer, int result)
        : RecordMaker(address, command, answer, 0, static_cast<unsigned>(answer.size()), result) {}
    RecordMaker(const RecordMaker&) = delete;
    RecordMaker& operator=(const RecordMaker&) = delete;

    void SetPort(std::string name) {
        port = std::move(name);
        record.port = port.c_str();
    }
    // A call that sent nothing (a bad argument or handle).
    void SendNothing() {
        record.request = nullptr;
        record.requestLength = 0;
        record.sequence = -1;
    }
};

}  // namespace tarkel::test
