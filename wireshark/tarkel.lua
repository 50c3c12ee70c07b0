-- Wireshark dissector for the tarkel dispenser bus (docs/protocol.md), for
-- the capture files that the console's bus monitor and tarkel_cycle write
-- (pcapng, link type USER0 = 147, one packet per frame or per run of bytes).
--
--   tshark -X lua_script:tarkel.lua -r capture.pcapng
--   or copy it into Wireshark's personal Lua plugins folder.
--
-- Decodes the start byte, address, sequence, command, data length, data
-- (status and payload of an answer) and the CRC-16/MODBUS checksum, marked
-- bad when it is wrong. The direction comes from the packet's flags (host to
-- device or back), never from the bytes, so the host's own request heard
-- back (an RS-485 adapter's echo) shows as what it is. What the library took
-- each received packet for, and what each call returned, is in the tool's own
-- record, the packet's first comment that starts with "tarkel-segment: " or
-- "tarkel-result: " (src/capture/pcapng_writer.h); no other comment is read,
-- so a user's own comments stay comments. It becomes filterable fields:
-- tarkel.verdict, tarkel.result, and tarkel.echo and tarkel.noise, present
-- only where true. An answer names its request (tarkel.request_in) in a single
-- pass; the request's tarkel.answer_in needs a second pass (tshark -2).

local tarkel = Proto("tarkel", "Tarkel dispenser bus")

local REQUEST_START = 0xA5
local ANSWER_START = 0x5A
local HEADER_SIZE = 6
local CRC_SIZE = 2
local MAX_DATA = 1200

-- The command and status tables of src/protocol (a test compares them).
local commands = {
    [0x10] = "RESET",
    [0x11] = "QUERY_STATE",
    [0x20] = "MOVE_CARD",
    [0x21] = "EJECT_FRONT",
    [0x22] = "EJECT_OUT",
    [0x23] = "CAPTURE_BACK",
    [0x24] = "CAPTURE_OUT",
    [0x30] = "SET_TERMINATION_POS",
    [0x31] = "ENABLE_WORK",
    [0x32] = "SET_AUTO_EJECT_TIME",
    [0x40] = "READ_RECYCLE_COUNT",
    [0x41] = "CLEAR_RECYCLE_COUNT",
    [0x50] = "MAC_INIT",
    [0x51] = "SET_MAC_ADDR",
    [0x60] = "READ_BARCODE",
    [0x61] = "SET_BARCODE",
}

local statuses = {
    [0x00] = "OK",
    [0x01] = "UNKNOWN_COMMAND",
    [0x02] = "BAD_LENGTH",
    [0x03] = "BAD_PARAMETER",
    [0x04] = "NO_CARD",
    [0x05] = "ENTRY_FORBIDDEN",
    [0x06] = "MACHINE_FAULT",
    [0x07] = "BARCODE_UNREADABLE",
    [0x08] = "BUSY",
}

-- The smallest and largest payload after the status byte of an OK answer to
-- each command (src/protocol/commands.cpp; a test compares them): an answer
-- of another size is one the library refuses as bad answer data.
local ok_payload = {
    [0x10] = { 0, 1199 },
    [0x11] = { 6, 6 },
    [0x20] = { 0, 0 },
    [0x21] = { 0, 0 },
    [0x22] = { 0, 0 },
    [0x23] = { 0, 0 },
    [0x24] = { 0, 0 },
    [0x30] = { 0, 0 },
    [0x31] = { 0, 0 },
    [0x32] = { 0, 0 },
    [0x40] = { 1, 1 },
    [0x41] = { 0, 0 },
    [0x50] = { 0, 0 },
    [0x51] = { 0, 0 },
    [0x60] = { 0, 1199 },
    [0x61] = { 0, 0 },
}

local starts = {
    [REQUEST_START] = "request, host to device",
    [ANSWER_START] = "answer, device to host",
}

local checksum_states = { [0] = "bad", [1] = "good" }

local f = tarkel.fields
f.start = ProtoField.uint8("tarkel.start", "Start byte", base.HEX, starts)
f.kind = ProtoField.string("tarkel.kind", "Frame")
f.address = ProtoField.uint8("tarkel.address", "Address", base.DEC)
f.sequence = ProtoField.uint8("tarkel.sequence", "Sequence", base.DEC)
f.command = ProtoField.uint8("tarkel.command", "Command", base.HEX, commands)
f.command_name = ProtoField.string("tarkel.command_name", "Command name")
f.length = ProtoField.uint16("tarkel.length", "Data length", base.DEC)
f.data = ProtoField.bytes("tarkel.data", "Data")
f.status = ProtoField.uint8("tarkel.status", "Status", base.HEX, statuses)
f.payload = ProtoField.bytes("tarkel.payload", "Payload")
f.checksum = ProtoField.uint16("tarkel.checksum", "Checksum", base.HEX)
f.checksum_calculated = ProtoField.uint16("tarkel.checksum.calculated", "Calculated checksum", base.HEX)
f.checksum_status = ProtoField.uint8("tarkel.checksum.status", "Checksum status", base.DEC, checksum_states)
f.answer_in = ProtoField.framenum("tarkel.answer_in", "Answer in frame", base.NONE, frametype.RESPONSE)
f.request_in = ProtoField.framenum("tarkel.request_in", "Request in frame", base.NONE, frametype.REQUEST)
f.discarded = ProtoField.bytes("tarkel.discarded", "Discarded bytes")
f.direction = ProtoField.string("tarkel.direction", "Direction")
f.verdict = ProtoField.string("tarkel.verdict", "Library's verdict")
f.result = ProtoField.string("tarkel.result", "Result of the call")
f.echo = ProtoField.bool("tarkel.echo", "Echo of the host's request")
f.noise = ProtoField.bool("tarkel.noise", "Noise outside any frame")
f.trailing = ProtoField.bytes("tarkel.trailing", "Bytes after the frame")

local expert_bad_checksum = ProtoExpert.new("tarkel.checksum.bad", "Bad checksum",
    expert.group.CHECKSUM, expert.severity.ERROR)
local expert_no_frame = ProtoExpert.new("tarkel.no_frame", "Bytes outside any frame",
    expert.group.MALFORMED, expert.severity.WARN)
local expert_incomplete = ProtoExpert.new("tarkel.incomplete", "Frame cut off when the library's wait ended",
    expert.group.SEQUENCE, expert.severity.NOTE)
local expert_unmatched = ProtoExpert.new("tarkel.unmatched", "Answer without its request in the capture",
    expert.group.SEQUENCE, expert.severity.NOTE)
local expert_refused = ProtoExpert.new("tarkel.refused", "Answer candidate the library refused",
    expert.group.PROTOCOL, expert.severity.WARN)
local expert_failed = ProtoExpert.new("tarkel.failed", "The call failed",
    expert.group.RESPONSE_CODE, expert.severity.NOTE)
tarkel.experts = { expert_bad_checksum, expert_no_frame, expert_incomplete, expert_unmatched, expert_refused,
    expert_failed }

local frame_comment = Field.new("frame.comment")
local interface_id = Field.new("frame.interface_id")

-- pinfo.p2p_dir, which Wireshark sets from the pcapng packet flags.
local P2P_DIR_SENT = 0
local P2P_DIR_RECV = 1

-- The tool's own record in a packet's comments (src/capture/pcapng_writer.h).
local SEGMENT_MARKER = "tarkel-segment: "
local RESULT_MARKER = "tarkel-result: "

-- Received kinds that are bytes rather than a frame from the device.
local not_a_frame = { ["echo"] = true, ["noise"] = true, ["incomplete frame"] = true, ["unknown"] = true }

-- CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF.
local function crc16_modbus(tvb, offset, length)
    local crc = 0xFFFF
    for i = offset, offset + length - 1 do
        crc = bit32.bxor(crc, tvb(i, 1):uint())
        for _ = 1, 8 do
            if bit32.band(crc, 1) == 1 then
                crc = bit32.bxor(bit32.rshift(crc, 1), 0xA001)
            else
                crc = bit32.rshift(crc, 1)
            end
        end
    end
    return crc
end

-- Answer and request pairing. The writers put a call's received packets
-- right after its request, so the latest request on an interface is the one
-- a received packet there belongs to, and its answer is the received packet
-- the library accepted. Once the fields can be read (a single pass, the
-- second pass, or a first pass with a filter) each frame is paired for sure,
-- once, by its interface and the library's verdict. The first pass of
-- tshark -2 builds no tree, so there neither the interface nor the tool's
-- record can be read: it guesses by the bytes and the direction alone, and
-- the sure pairing wins wherever there is one. The guess: a received packet
-- belongs to the latest request in the file, and answers the latest request
-- to its address when it is a sound answer with that request's address,
-- sequence and command whose data fits the command (as the library's own
-- check). In a file whose calls are interleaved (two ports' captures
-- merged with mergecap) the guess may miss an answer, but it names no wrong one.
local guess, sure  -- guess.last: the latest request; sure.last: interface id -> its latest request

local function forget()
    guess = { last = nil, by_address = {}, request_of = {}, answer_of = {}, done = {} }
    sure = { last = {}, request_of = {}, answer_of = {}, done = {} }
end
forget()
tarkel.init = forget

local function pair_guess(number, outbound, key, address, fits)
    if guess.done[number] then return end
    guess.done[number] = true
    if outbound then
        guess.last = { number = number, key = key, answered = false }
        if address ~= nil then guess.by_address[address] = guess.last end
        return
    end
    if guess.last == nil then return end
    guess.request_of[number] = guess.last.number
    local request = address ~= nil and guess.by_address[address] or nil
    if fits and request ~= nil and key == request.key and not request.answered then
        request.answered = true
        guess.answer_of[request.number] = number
    end
end

local function pair_sure(number, interface, outbound, key, accepted)
    if sure.done[number] then return end
    sure.done[number] = true
    if outbound then
        sure.last[interface] = { number = number, key = key, answered = false }
        return
    end
    local request = sure.last[interface]
    if request == nil then return end
    sure.request_of[number] = request.number
    if accepted and key ~= nil and key == request.key and not request.answered then
        request.answered = true
        sure.answer_of[request.number] = number
    end
end

local function command_text(code)
    return commands[code] or string.format("UNKNOWN 0x%02X", code)
end

-- A whole frame at the start of tvb, or nil when the bytes are no frame.
local function frame_size(tvb)
    local size = tvb:len()
    if size < HEADER_SIZE + CRC_SIZE then return nil end
    local start = tvb(0, 1):uint()
    if start ~= REQUEST_START and start ~= ANSWER_START then return nil end
    local length = tvb(4, 2):uint()
    if length > MAX_DATA or size < HEADER_SIZE + length + CRC_SIZE then return nil end
    return HEADER_SIZE + length + CRC_SIZE
end

-- Whether a sound answer's data has the layout of an answer to its command.
local function answer_fits(tvb, size)
    local length = size - HEADER_SIZE - CRC_SIZE
    local limits = ok_payload[tvb(3, 1):uint()]
    if limits == nil or length < 1 then return false end
    if tvb(HEADER_SIZE, 1):uint() ~= 0 then return length == 1 end
    return length - 1 >= limits[1] and length - 1 <= limits[2]
end

-- The tool's own record: the text after the marker in the first comment
-- that starts with it; nil when there is none. No other comment is read.
local function record_of(comments, marker)
    for _, comment in ipairs(comments) do
        local text = tostring(comment.value)
        if text:sub(1, #marker) == marker then return text:sub(#marker + 1) end
    end
    return nil
end

function tarkel.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "TARKEL"
    -- The packet's flags set pinfo.p2p_dir (0 sent, 1 received); a capture
    -- without them leaves only the start byte to go by.
    local size = frame_size(tvb)
    local outbound
    if pinfo.p2p_dir == P2P_DIR_SENT then
        outbound = true
    elseif pinfo.p2p_dir == P2P_DIR_RECV then
        outbound = false
    else
        outbound = size ~= nil and tvb(0, 1):uint() == REQUEST_START
    end
    local comments = { frame_comment() }
    local said = not outbound and record_of(comments, SEGMENT_MARKER) or nil
    local result = outbound and record_of(comments, RESULT_MARKER) or nil
    -- Without the tool's record (a capture from elsewhere) the bytes decide.
    local verdict = outbound and "request" or said or (size ~= nil and "answer" or "noise")
    local discarded = not outbound and verdict ~= "answer"
    local root = tree:add(tarkel, tvb(), "Tarkel dispenser bus")
    root:add(f.direction, tvb(0, 0), outbound and "host to device" or "device to host"):set_generated()
    root:add(f.verdict, tvb(0, 0), verdict):set_generated()
    if result ~= nil then root:add(f.result, tvb(0, 0), result):set_generated() end
    local is_echo = verdict == "echo"
    local is_noise = verdict == "noise"
    -- Flags only where true, so that "tarkel.noise" and "!tarkel.echo" filter as they read.
    if is_echo then root:add(f.echo, tvb(0, 0), true):set_generated() end
    if is_noise then root:add(f.noise, tvb(0, 0), true):set_generated() end
    -- The key of a sound frame of its direction: what pairs an answer with its request.
    local key = nil
    local sound = size ~= nil
        and crc16_modbus(tvb, 0, size - CRC_SIZE) == tvb(size - 2, 1):uint() + tvb(size - 1, 1):uint() * 256
        and tvb(0, 1):uint() == (outbound and REQUEST_START or ANSWER_START)
    if sound then key = string.format("%d/%d/%d", tvb(1, 1):uint(), tvb(2, 1):uint(), tvb(3, 1):uint()) end
    local fits = sound and not outbound and answer_fits(tvb, size)
    local id = interface_id()
    if id == nil then
        pair_guess(pinfo.number, outbound, key, sound and tvb(1, 1):uint() or nil, fits)
    else
        -- Where the tool's record is there, only the answer the library accepted answers.
        local accepted = said == "answer" or (said == nil and fits)
        pair_sure(pinfo.number, tostring(id.value), outbound, key, accepted)
    end
    local request = sure.request_of[pinfo.number] or guess.request_of[pinfo.number]
    local answer = sure.answer_of[pinfo.number] or guess.answer_of[pinfo.number]
    if not outbound and request ~= nil then root:add(f.request_in, request):set_generated() end
    if outbound and answer ~= nil then root:add(f.answer_in, answer):set_generated() end
    pinfo.cols.src = outbound and "host" or "device"
    pinfo.cols.dst = outbound and "device" or "host"

    if size == nil or (not outbound and not_a_frame[verdict]) then
        -- The echo, noise (request-shaped bytes too), a cut-off frame, or bytes
        -- of a kind this dissector does not know: bytes, not a frame from the device.
        root:add(f.discarded, tvb())
        local label
        if is_echo then
            label = "echo of the request"
        elseif is_noise then
            label = "outside any frame"
            root:add_proto_expert_info(expert_no_frame)
        elseif verdict == "incomplete frame" then
            label = "of a frame cut off (incomplete frame)"
            root:add_proto_expert_info(expert_incomplete)
        elseif verdict == "unknown" then
            label = "unclassified"  -- a kind newer than this dissector, or a writer that keeps no kinds
        else
            label = outbound and "of a request that is no frame" or verdict
        end
        pinfo.cols.info = string.format("%d byte(s) %s%s", tvb:len(), label, discarded and " (discarded)" or "")
        return tvb:len()
    end

    local start = tvb(0, 1):uint()
    local address = tvb(1, 1):uint()
    local sequence = tvb(2, 1):uint()
    local command = tvb(3, 1):uint()
    local length = tvb(4, 2):uint()
    local is_request = outbound

    root:add(f.start, tvb(0, 1))
    root:add(f.kind, tvb(0, 1), is_request and "request" or "answer")
    root:add(f.address, tvb(1, 1))
    root:add(f.sequence, tvb(2, 1))
    root:add(f.command, tvb(3, 1))
    root:add(f.command_name, tvb(3, 1), command_text(command))
    root:add(f.length, tvb(4, 2))
    local status_text = ""
    if length > 0 then
        local data = root:add(f.data, tvb(HEADER_SIZE, length))
        if not is_request and start == ANSWER_START then
            local status = tvb(HEADER_SIZE, 1):uint()
            data:add(f.status, tvb(HEADER_SIZE, 1))
            status_text = " " .. (statuses[status] or string.format("status 0x%02X", status))
            if length > 1 then data:add(f.payload, tvb(HEADER_SIZE + 1, length - 1)) end
        end
    end

    local checksum_at = HEADER_SIZE + length
    local sent = tvb(checksum_at, 1):uint() + tvb(checksum_at + 1, 1):uint() * 256  -- low byte first
    local calculated = crc16_modbus(tvb, 0, checksum_at)
    local good = sent == calculated
    local checksum = root:add(f.checksum, tvb(checksum_at, CRC_SIZE), sent)
    checksum:append_text(good and " [good]" or string.format(" [BAD, should be 0x%04X]", calculated))
    checksum:add(f.checksum_calculated, tvb(checksum_at, CRC_SIZE), calculated):set_generated()
    checksum:add(f.checksum_status, tvb(checksum_at, CRC_SIZE), good and 1 or 0):set_generated()
    if not good then checksum:add_proto_expert_info(expert_bad_checksum) end

    if size < tvb:len() then root:add(f.trailing, tvb(size)) end
    if discarded then
        root:add(f.discarded, tvb())
        root:add_proto_expert_info(expert_refused)
    end
    if not is_request and not discarded and request == nil then root:add_proto_expert_info(expert_unmatched) end
    local failed = result ~= nil and result ~= "OK"
    if failed then root:add_proto_expert_info(expert_failed, "The call failed: " .. result) end

    local device = string.format("device %d", address)
    pinfo.cols.src = is_request and "host" or device
    pinfo.cols.dst = is_request and device or "host"
    pinfo.cols.info = string.format("%s %s addr=%d seq=%d%s%s%s%s", is_request and "Request" or "Answer ",
        command_text(command), address, sequence, status_text, good and "" or " [BAD CHECKSUM]",
        discarded and (" (" .. verdict .. ", discarded)") or "", failed and (" -> " .. result) or "")
    return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, tarkel)
