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
-- each received packet for is in the packet comment the writers put there
-- ("echo; discarded by the library", "bad checksum; ...", none for the
-- accepted answer) and becomes filterable fields: tarkel.echo, tarkel.noise,
-- tarkel.verdict. An answer names its request (tarkel.request_in) in a single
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
f.echo = ProtoField.bool("tarkel.echo", "Echo of the host's request")
f.noise = ProtoField.bool("tarkel.noise", "Noise outside any frame")
f.trailing = ProtoField.bytes("tarkel.trailing", "Bytes after the frame")

local expert_bad_checksum = ProtoExpert.new("tarkel.checksum.bad", "Bad checksum",
    expert.group.CHECKSUM, expert.severity.ERROR)
local expert_no_frame = ProtoExpert.new("tarkel.no_frame", "Bytes outside any frame",
    expert.group.MALFORMED, expert.severity.WARN)
local expert_unmatched = ProtoExpert.new("tarkel.unmatched", "Answer without its request in the capture",
    expert.group.SEQUENCE, expert.severity.NOTE)
local expert_refused = ProtoExpert.new("tarkel.refused", "Answer candidate the library refused",
    expert.group.PROTOCOL, expert.severity.WARN)
tarkel.experts = { expert_bad_checksum, expert_no_frame, expert_unmatched, expert_refused }

local frame_comment = Field.new("frame.comment")
local interface_id = Field.new("frame.interface_id")

-- pinfo.p2p_dir, which Wireshark sets from the pcapng packet flags.
local P2P_DIR_SENT = 0
local P2P_DIR_RECV = 1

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

-- Answer and request pairing, built on the first pass over the capture. The
-- writers put a call's received packets right after its request, so the
-- latest request on an interface is the one a received packet there belongs
-- to; its answer is the first sound frame back with the request's address,
-- sequence and command. (The first pass of tshark -2 builds no tree, so no
-- field, the packet comment included, can be read there: the pairing goes by
-- the bytes and the packet's direction alone.)
local last_request = {}  -- interface id -> {number, key, answered}
local answer_of = {}     -- request frame number -> answer frame number
local request_of = {}    -- received frame number -> request frame number

function tarkel.init()
    last_request = {}
    answer_of = {}
    request_of = {}
end

local function pair(pinfo, outbound, key)
    if pinfo.visited then return end
    local id = interface_id()
    local interface = id ~= nil and tostring(id.value) or "0"
    local request = last_request[interface]
    if outbound then
        last_request[interface] = { number = pinfo.number, key = key, answered = false }
    elseif request ~= nil then
        request_of[pinfo.number] = request.number
        if key ~= nil and key == request.key and not request.answered then
            request.answered = true
            answer_of[request.number] = pinfo.number
        end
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

-- The library's verdict from the packet comment: "bad checksum" of
-- "bad checksum; discarded by the library"; nil without a comment.
local function verdict_of(comment)
    if comment == nil then return nil end
    local text = tostring(comment.value)
    local cut = text:find(";", 1, true)
    if cut ~= nil then return text:sub(1, cut - 1) end
    if text:find("discarded", 1, true) ~= nil then return "discarded" end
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
    local said = verdict_of(frame_comment())
    local verdict = said or (outbound and "request" or "answer")
    local discarded = not outbound and verdict ~= "answer"
    local root = tree:add(tarkel, tvb(), "Tarkel dispenser bus")
    root:add(f.direction, tvb(0, 0), outbound and "host to device" or "device to host"):set_generated()
    root:add(f.verdict, tvb(0, 0), verdict):set_generated()
    local is_echo = verdict == "echo"
    local is_noise = verdict == "noise" or (size == nil and not is_echo and not outbound)
    root:add(f.echo, tvb(0, 0), is_echo):set_generated()
    root:add(f.noise, tvb(0, 0), is_noise):set_generated()
    -- The key of a sound frame: what pairs an answer with its request.
    local key = nil
    if size ~= nil and crc16_modbus(tvb, 0, size - CRC_SIZE) == tvb(size - 2, 1):uint() + tvb(size - 1, 1):uint() * 256
        and tvb(0, 1):uint() == (outbound and REQUEST_START or ANSWER_START) then
        key = string.format("%d/%d/%d", tvb(1, 1):uint(), tvb(2, 1):uint(), tvb(3, 1):uint())
    end
    -- Where the library's verdict can be read, a packet it refused answers nothing.
    if not outbound and said ~= nil then key = nil end
    pair(pinfo, outbound, key)
    local request = request_of[pinfo.number]
    if not outbound and request ~= nil then root:add(f.request_in, request):set_generated() end
    if outbound and answer_of[pinfo.number] ~= nil then root:add(f.answer_in, answer_of[pinfo.number]):set_generated() end
    pinfo.cols.src = outbound and "host" or "device"
    pinfo.cols.dst = outbound and "device" or "host"

    if size == nil or is_echo then
        -- Noise, the echo, or a cut-off frame: bytes, not a frame of this direction.
        root:add(f.discarded, tvb())
        if is_noise then root:add_proto_expert_info(expert_no_frame) end
        pinfo.cols.info = string.format("%d byte(s) %s%s", tvb:len(),
            is_echo and "echo of the request" or (is_noise and "outside any frame" or verdict),
            discarded and " (discarded)" or "")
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

    local device = string.format("device %d", address)
    pinfo.cols.src = is_request and "host" or device
    pinfo.cols.dst = is_request and device or "host"
    pinfo.cols.info = string.format("%s %s addr=%d seq=%d%s%s%s", is_request and "Request" or "Answer ",
        command_text(command), address, sequence, status_text, good and "" or " [BAD CHECKSUM]",
        discarded and (" (" .. verdict .. ", discarded)") or "")
    return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, tarkel)
