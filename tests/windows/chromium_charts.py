#!/usr/bin/python3
"""chromium_charts.py PAGE.html WORK_DIR

Headless Chromium draws the HTML page that tarkel_report made (under Wine, by
scripts/windows-build.sh) to a picture in WORK_DIR, which must show the
charts in their own colours: the scan line and bars, the eject line and bars
and the failure grid's cells without failure, as the Linux browser test
(tests/report/report_browser_test.cpp) checks them. The browser's home and
profile are in WORK_DIR; its process group is killed when it ends or times
out. Exit status 0 when the charts are there, 1 otherwise (the reason on
stderr)."""
import os
import signal
import struct
import subprocess
import sys
import zlib

WINDOW = (1280, 2200)
# colour, tolerance, at least this many pixels, what it is
CHART_COLOURS = [
    ((0x1E, 0x88, 0xE5), 40, 200, "the scan line and bars"),
    ((0xA5, 0xD6, 0xA7), 6, 2000, "the grid's cells without failure"),
    ((0xFB, 0x8C, 0x00), 40, 100, "the eject line and bars"),
]


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("PNG of depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def main():
    page, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    picture = os.path.join(work, "page.png")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=work, XDG_CACHE_HOME=work, XDG_DATA_HOME=work)
    browser = subprocess.Popen(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync", "--hide-scrollbars",
         "--user-data-dir=" + os.path.join(work, "profile"), "--screenshot=" + picture,
         "--window-size=%d,%d" % WINDOW, "file://" + page],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        said = browser.communicate(timeout=90)[0].decode(errors="replace")
    except subprocess.TimeoutExpired:
        said = "(timed out)"
    finally:
        try:
            os.killpg(browser.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        browser.wait()
    if not os.path.exists(picture):
        sys.exit("Chromium made no picture of %s: %s" % (page, said[-2000:]))
    width, height, rows = read_png(picture)
    found = []
    for colour, tolerance, least, what in CHART_COLOURS:
        count = sum(1 for row in rows for pixel in row
                    if all(abs(pixel[c] - colour[c]) <= tolerance for c in range(3)))
        if count < least:
            sys.exit("the page drawn by Chromium lacks %s: %d pixels of #%02x%02x%02x, at least %d expected"
                     % (what, count, colour[0], colour[1], colour[2], least))
        found.append("%s %d px" % (what, count))
    print("Chromium drew the page (%dx%d): %s" % (width, height, ", ".join(found)))


if __name__ == "__main__":
    main()
