#!/usr/bin/env python3
"""Draws the program's pictures (flat icons in the colours of the dark theme) and writes them with pictures.qrc.

Run it after changing a picture; the PNG files it writes are kept in the repository so that building needs no
Python. Only the standard library is used.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BRAND = (0x3B, 0x82, 0xF6, 255)
BRAND_DARK = (0x25, 0x63, 0xEB, 255)
CYAN = (0x38, 0xBD, 0xF8, 255)
TEXT = (0xE2, 0xE8, 0xF0, 255)
MUTED = (0x94, 0xA3, 0xB8, 255)
FAINT = (0x64, 0x74, 0x8B, 255)
PANEL = (0x1E, 0x29, 0x3B, 255)
CARD = (0x0F, 0x17, 0x2A, 255)
BORDER = (0x47, 0x55, 0x69, 255)
OK = (0x4A, 0xDE, 0x80, 255)
WARN = (0xFB, 0xBF, 0x24, 255)
ERR = (0xF8, 0x71, 0x71, 255)
WHITE = (255, 255, 255, 255)


class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.w, self.h = width, height
        self.px = [list(fill) for _ in range(width * height)]

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = list(colour)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour, t=1):
        self.rect(x0, y0, x1, y0 + t, colour)
        self.rect(x0, y1 - t, x1, y1, colour)
        self.rect(x0, y0, x0 + t, y1, colour)
        self.rect(x1 - t, y0, x1, y1, colour)

    def disc(self, cx, cy, r, colour, ring=None):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= r and (ring is None or d >= r - ring):
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, t=2.0):
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                dx, dy = x1 - x0, y1 - y0
                length = dx * dx + dy * dy
                u = 0 if length == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length))
                if math.hypot(px - (x0 + u * dx), py - (y0 + u * dy)) <= t / 2:
                    self.put(x, y, colour)

    def polygon(self, points, colour):
        for y in range(self.h):
            for x in range(self.w):
                px, py, inside = x + 0.5, y + 0.5, False
                for i in range(len(points)):
                    (ax, ay), (bx, by) = points[i], points[i - 1]
                    if (ay > py) != (by > py) and px < (bx - ax) * (py - ay) / (by - ay) + ax:
                        inside = not inside
                if inside:
                    self.put(x, y, colour)

    def png(self):
        raw = b"".join(b"\x00" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
                       for y in range(self.h))

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def icon(draw, size=32, fill=(0, 0, 0, 0)):
    c = Canvas(size, size, fill)
    draw(c)
    return c


def box(colour, checked, mark=WHITE, size=16):
    def draw(c):
        c.rect(1, 1, size - 1, size - 1, colour if checked else CARD)
        c.frame(1, 1, size - 1, size - 1, colour if checked else BORDER)
        if checked:
            c.line(4, 8, 7, 11, mark, 2)
            c.line(7, 11, 12, 5, mark, 2)
    return icon(draw, size)


def arrow(direction, colour):
    tips = {"down": [(8, 12), (24, 12), (16, 22)], "up": [(8, 20), (24, 20), (16, 10)]}
    return icon(lambda c: c.polygon(tips[direction], colour))


def window_button(kind, colour):
    def draw(c):
        if kind == "close":
            c.line(10, 10, 22, 22, colour)
            c.line(22, 10, 10, 22, colour)
        elif kind == "min":
            c.rect(9, 20, 23, 22, colour)
        elif kind == "max":
            c.frame(9, 9, 23, 23, colour, 2)
        else:
            c.frame(12, 8, 24, 20, colour, 2)
            c.rect(8, 12, 20, 24, CARD)
            c.frame(8, 12, 20, 24, colour, 2)
    return icon(draw)


def chevrons(count, colour):
    def draw(c):
        for i in range(count):
            y = 10 + i * 7
            c.line(9, y, 16, y + 6, colour)
            c.line(16, y + 6, 23, y, colour)
    return icon(draw)


def camera(colour, lens):
    def draw(c):
        c.rect(5, 10, 27, 25, colour)
        c.rect(11, 7, 19, 10, colour)
        c.disc(16, 17.5, 5, lens)
    return icon(draw)


def dock(side, colour):
    def draw(c):
        c.frame(5, 7, 27, 25, colour, 2)
        if side == "left":
            c.rect(5, 7, 12, 25, colour)
        else:
            c.rect(20, 7, 27, 25, colour)
    return icon(draw)


def play(colour):
    return icon(lambda c: c.polygon([(11, 8), (11, 24), (24, 16)], colour))


def video(colour, dot):
    def draw(c):
        c.rect(4, 10, 21, 23, colour)
        c.polygon([(21, 16), (28, 11), (28, 22)], colour)
        c.disc(9, 14, 2, dot)
    return icon(draw)


def eye(colour, crossed):
    def draw(c):
        c.disc(16, 16, 10, colour, ring=2)
        c.disc(16, 16, 4, colour)
        if crossed:
            c.line(6, 26, 26, 6, colour)
    return icon(draw)


def logo(width, height):
    c = Canvas(width, height)
    c.rect(0, 0, height, height, BRAND)
    c.frame(0, 0, height, height, BRAND_DARK, 2)
    for i, h in enumerate((0.4, 0.7, 0.55)):
        x = int(height * (0.2 + 0.22 * i))
        c.rect(x, int(height * (0.85 - h)), x + max(2, height // 8), int(height * 0.85), WHITE)
    if width > height:
        for i in range(3):
            x0 = height + 6 + i * (width - height - 8) // 3
            c.rect(x0, height // 3, x0 + (width - height - 8) // 3 - 4, height - height // 3, CYAN if i else TEXT)
    return c


def background(colour):
    def draw(c):
        for y in range(c.h):
            for x in range(c.w):
                if (x // 8 + y // 8) % 2:
                    c.put(x, y, colour)
    return icon(draw, 64, CARD)


PICTURES = {
    "1699.png": icon(lambda c: c.disc(16, 16, 12, BRAND)),
    "Ablock.png": icon(lambda c: (c.rect(6, 6, 26, 26, CYAN), c.frame(6, 6, 26, 26, BRAND_DARK, 2))),
    "Btn_Video_SaveImages_Disable.png": icon(lambda c: (c.rect(7, 7, 25, 25, FAINT), c.rect(11, 7, 21, 13, CARD))),
    "Btn_Video_SaveImages_Pressed.png": icon(lambda c: (c.rect(7, 7, 25, 25, BRAND), c.rect(11, 7, 21, 13, CARD))),
    "Btn_Video_SnapShot_Disable.png": camera(FAINT, CARD),
    "Btn_Video_SnapShot_Pressed.png": camera(BRAND, WHITE),
    "LOGO.png": logo(64, 64),
    "add.png": icon(lambda c: (c.rect(14, 6, 18, 26, TEXT), c.rect(6, 14, 26, 18, TEXT))),
    "admin.png": icon(lambda c: (c.disc(16, 11, 6, MUTED), c.disc(16, 30, 12, MUTED))),
    "all_hide.png": eye(FAINT, True),
    "all_show.png": eye(TEXT, False),
    "backimg.png": background(PANEL),
    "backimg2.png": background(BORDER),
    "block.png": icon(lambda c: (c.rect(6, 6, 26, 26, MUTED), c.frame(6, 6, 26, 26, BORDER, 2))),
    "camera_close.png": camera(FAINT, ERR),
    "camera_open.png": camera(TEXT, OK),
    "checked.png": box(BRAND, True),
    "click/checkbox.png": box(BRAND, True),
    "close.png": window_button("close", MUTED),
    "close_over.png": window_button("close", ERR),
    "coll_more.png": chevrons(1, MUTED),
    "coll_more_over.png": chevrons(1, TEXT),
    "coll_one.png": chevrons(2, MUTED),
    "coll_one_over.png": chevrons(2, TEXT),
    "discheck.png": box(FAINT, True, CARD),
    "disuncheck.png": box(FAINT, False),
    "dock_hide.png": dock("left", FAINT),
    "down.png": arrow("down", MUTED),
    "group_hide.png": eye(FAINT, True),
    "group_show.png": eye(CYAN, False),
    "help.png": icon(lambda c: (c.disc(16, 16, 12, MUTED, ring=2), c.rect(15, 20, 18, 23, MUTED),
                                c.line(12, 12, 16, 9, MUTED), c.line(16, 9, 20, 12, MUTED),
                                c.line(20, 12, 16, 18, MUTED))),
    "help_over.png": icon(lambda c: (c.disc(16, 16, 12, TEXT, ring=2), c.rect(15, 20, 18, 23, TEXT),
                                     c.line(12, 12, 16, 9, TEXT), c.line(16, 9, 20, 12, TEXT),
                                     c.line(20, 12, 16, 18, TEXT))),
    "hide.png": eye(MUTED, True),
    "max_size.png": window_button("max", MUTED),
    "max_size_over.png": window_button("max", TEXT),
    "min_size.png": window_button("min", MUTED),
    "min_size_over.png": window_button("min", TEXT),
    "normal/checkbox.png": box(BORDER, False),
    "normal_size.png": window_button("normal", MUTED),
    "normal_size_over.png": window_button("normal", TEXT),
    "over/checkbox.png": box(BRAND, False),
    "reduce.png": icon(lambda c: c.rect(6, 14, 26, 18, TEXT)),
    "refresh.png": icon(lambda c: (c.disc(16, 16, 10, MUTED, ring=2.5), c.rect(16, 4, 30, 16, (0, 0, 0, 0)),
                                   c.polygon([(16, 3), (24, 8), (16, 13)], MUTED))),
    "refresh2.png": icon(lambda c: (c.disc(16, 16, 10, CYAN, ring=2.5), c.rect(16, 4, 30, 16, (0, 0, 0, 0)),
                                    c.polygon([(16, 3), (24, 8), (16, 13)], CYAN))),
    "rq6_logo.png": logo(64, 64),
    "rq6_logo_wide.png": logo(176, 44),
    "run.png": play(OK),
    "running.png": icon(lambda c: (c.disc(16, 16, 12, OK, ring=3), c.disc(16, 16, 5, OK))),
    "runnning_n.png": icon(lambda c: (c.disc(16, 16, 12, FAINT, ring=3), c.disc(16, 16, 5, FAINT))),
    "show_dock.png": dock("right", MUTED),
    "show_dock2.png": dock("left", MUTED),
    "show_dock2_over.png": dock("left", TEXT),
    "show_dock_over.png": dock("right", TEXT),
    "title.png": logo(128, 32),
    "unchecked.png": box(BORDER, False),
    "video.png": video(MUTED, CARD),
    "video_over.png": video(TEXT, CARD),
    "video_run.png": video(OK, ERR),
}


def main():
    for name, canvas in PICTURES.items():
        path = os.path.join(HERE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(canvas.png())
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '  <qresource prefix="/res">']
    lines += ['    <file>%s</file>' % name for name in sorted(PICTURES)]
    lines += ['  </qresource>', '</RCC>', '']
    with open(os.path.join(HERE, "pictures.qrc"), "w") as out:
        out.write("\n".join(lines))
    print("%d pictures" % len(PICTURES))


if __name__ == "__main__":
    main()
