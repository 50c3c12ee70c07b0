"""The status block of ``Tarkel_QueryState``, decoded as the console decodes
it into its nine status labels.

The decoding is one table (which byte, which bits or which value means what,
and the console's caption for each), so :meth:`Status.captions` gives the
same texts the console shows; the test ``test_bus_facts.py`` holds them
against the console's own decoding.
"""

from __future__ import annotations

import enum
from dataclasses import dataclass
from typing import Any, Final, NamedTuple, Union


class Sensor(enum.Enum):
    """What a sensor (or the whole channel) sees."""

    EMPTY = 0
    HAVE_CARD = 1


class CardInPosition(enum.Enum):
    """Byte 1: whether a card stands in position. UNKNOWN for any value but
    '0' and '1' (the raw byte is in :attr:`Status.raw`)."""

    MISSING = 0x30
    NORMAL = 0x31
    UNKNOWN = -1


class EntryState(enum.Enum):
    """Byte 2: card entry."""

    ENABLED = 0x30
    DISABLED = 0x31
    UNKNOWN = -1


class MachineState(enum.Enum):
    """Byte 3: the mechanism."""

    NORMAL = 0x30
    FAULT = 0x31
    UNKNOWN = -1


class CardPosition(enum.Enum):
    """Byte 4: where an entered card stops, one member per
    :class:`tarkel.Termination` that :meth:`tarkel.Bus.set_termination` sets,
    so a script reads back its own setting. (The console's caption names only
    the read position and the rear clamp, and shows '2', the print position,
    as an undefined value; :meth:`Status.captions` keeps that.)"""

    READ = 0x30
    REAR = 0x31
    PRINT = 0x32
    UNKNOWN = -1


StateEnum = Union[CardInPosition, EntryState, MachineState, CardPosition]


class _Caption(NamedTuple):
    english: str
    chinese: str

    def pick(self, english: bool) -> str:
        return self.english if english else self.chinese


class _SensorRow(NamedTuple):
    field: str
    mask: int
    have_card: _Caption
    empty: _Caption


class _StateRow(NamedTuple):
    field: str
    byte: int
    kind: type[StateEnum]
    zero: _Caption  # the byte is '0'
    one: _Caption  # the byte is '1'
    undefined: _Caption  # anything else, formatted with the byte's value


# The console's table, in the order it sets its labels.
_SENSOR_ROWS: Final = (
    _SensorRow("sensor1", 0x01, _Caption("SENSOR1 STATUS: HAVE CARD", "传感器1状态：有卡"),
               _Caption("SENSOR1 STATUS: EMPTY", "传感器1状态：无卡")),
    _SensorRow("sensor2", 0x02, _Caption("SENSOR2 STATUS: HAVE CARD", "传感器2状态：有卡"),
               _Caption("SENSOR2 STATUS: EMPTY", "传感器2状态：无卡")),
    _SensorRow("sensor3", 0x04, _Caption("SENSOR3 STATUS: HAVE CARD", "传感器3状态：有卡"),
               _Caption("SENSOR3 STATUS: EMPTY", "传感器3状态：无卡")),
    _SensorRow("channel", 0x07, _Caption("CHANNEL STATUS: HAVE CARD", "通道内状态：有卡"),
               _Caption("CHANNEL STATUS: EMPTY", "通道内状态：无卡")),
)

_STATE_ROWS: Final = (
    _StateRow("card_in_position", 1, CardInPosition,
              _Caption("CARD IN POSITION STATUS: MISSING", "卡到位状态：未到位"),
              _Caption("CARD IN POSITION STATUS: NORMAL", "卡到位状态：已到位"),
              _Caption("CARD IN POSITION STATUS, value = %d UNKNOW VALUE", "卡到位状态，value = %d 未定义的状态")),
    _StateRow("entry", 2, EntryState,
              _Caption("ENTER CARD STATUS: ENABLE ENTER CARD", "工作状态：允许进卡"),
              _Caption("ENTER CARD STATUS: DISABLE ENTER CARD", "工作状态：禁止进卡"),
              _Caption("ENTER CARD STATUS, value = %d UNKNOW VALUE", "工作状态，value = %d 未定义的状态")),
    _StateRow("machine", 3, MachineState,
              _Caption("MACHINE STATUS: NORMAL", "机器状态：正常"),
              _Caption("MACHINE STATUS: FAULT", "机器状态：故障"),
              _Caption("MACHINE STATUS, value = %d UNKNOW VALUE", "机器状态，value = %d 未定义的状态")),
    _StateRow("card_position", 4, CardPosition,
              _Caption("CARD POSITION: READ POSITION", "卡到位位置：读卡位置"),
              _Caption("CARD POSITION: REAR POSITION", "卡到位位置：后端夹卡位置"),
              _Caption("CARD POSITION, value = %d UNKNOW VALUE", "卡到位位置，value = %d 未定义的状态")),
)

_AUTO_EJECT_BYTE: Final = 5
_AUTO_EJECT_TIME: Final = _Caption("AUTO EJECT TIME: %ds", "自动弹卡时间： %d秒")

# Per state row: its field, its byte, its members by value and its UNKNOWN.
_STATE_LOOKUP: Final = tuple(
    (row.field, row.byte, {member.value: member for member in row.kind}, row.kind(-1)) for row in _STATE_ROWS
)

#: Bytes of the status block that a device fills.
STATUS_BYTES: Final = 6


@dataclass(frozen=True, slots=True)
class Status:
    """A device's status, decoded.

    The nine fields of the console's status labels: the three sensors and
    the channel (any sensor), whether a card is in position, card entry, the
    machine, where an entered card stops, and the automatic eject time in
    seconds. ``raw`` holds the six status bytes as the device sent them.
    """

    sensor1: Sensor
    sensor2: Sensor
    sensor3: Sensor
    channel: Sensor
    card_in_position: CardInPosition
    entry: EntryState
    machine: MachineState
    card_position: CardPosition
    auto_eject_time: int
    raw: bytes

    @classmethod
    def decode(cls, raw: bytes) -> Status:
        """Decodes the six status bytes (byte 0 sensors, 1 card in position,
        2 entry, 3 machine, 4 stop position, 5 eject time)."""
        if len(raw) < STATUS_BYTES:
            raise ValueError(f"a status block has {STATUS_BYTES} bytes, not {len(raw)}")
        raw = bytes(raw[:STATUS_BYTES])
        fields: dict[str, Any] = {}
        for sensor in _SENSOR_ROWS:
            fields[sensor.field] = Sensor.HAVE_CARD if raw[0] & sensor.mask else Sensor.EMPTY
        for field, byte, members, unknown in _STATE_LOOKUP:
            fields[field] = members.get(raw[byte], unknown)
        return cls(auto_eject_time=raw[_AUTO_EJECT_BYTE], raw=raw, **fields)

    @property
    def has_card(self) -> bool:
        """Whether a card stands in position."""
        return self.card_in_position is CardInPosition.NORMAL

    @property
    def sensors(self) -> tuple[bool, bool, bool]:
        """Sensors 1, 2 and 3: True where one sees a card."""
        return (self.sensor1 is Sensor.HAVE_CARD, self.sensor2 is Sensor.HAVE_CARD,
                self.sensor3 is Sensor.HAVE_CARD)

    def captions(self, english: bool = True) -> list[str]:
        """The nine texts of the console's status labels, in the order it
        sets them, in English or Chinese."""
        texts = []
        for sensor in _SENSOR_ROWS:
            have = self.raw[0] & sensor.mask
            texts.append((sensor.have_card if have else sensor.empty).pick(english))
        for state in _STATE_ROWS:
            value = self.raw[state.byte]
            if value == 0x30:
                texts.append(state.zero.pick(english))
            elif value == 0x31:
                texts.append(state.one.pick(english))
            else:
                texts.append(state.undefined.pick(english) % value)
        texts.append(_AUTO_EJECT_TIME.pick(english) % self.raw[_AUTO_EJECT_BYTE])
        return texts
