#!/usr/bin/env python3
"""Draws the player's button, page and site pictures and its icon, and writes them as
picture_data.cpp (PNG bytes) and player.ico beside the sources. Run it after changing a drawing;
its outputs are kept in the tree so a build needs no Python."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.path.dirname(HERE)


class Canvas:
    def __init__(self, size, background=(0, 0, 0, 0)):
        self.size = size
        self.pixels = [list(background) for _ in range(size * size)]

    def put(self, x, y, colour, cover=1.0):
        if not (0 <= x < self.size and 0 <= y < self.size) or cover <= 0:
            return
        r, g, b, a = colour
        a = a * min(cover, 1.0) / 255.0
        p = self.pixels[y * self.size + x]
        out_a = a + p[3] / 255.0 * (1 - a)
        if out_a <= 0:
            return
        for i, c in enumerate((r, g, b)):
            p[i] = round((c * a + p[i] * p[3] / 255.0 * (1 - a)) / out_a)
        p[3] = round(out_a * 255)

    def fill(self, inside, colour, samples=4):
        """Paints every pixel by the share of its sample points for which inside(x, y) holds."""
        step = 1.0 / samples
        for y in range(self.size):
            for x in range(self.size):
                hits = sum(inside(x + (i + 0.5) * step, y + (j + 0.5) * step)
                           for i in range(samples) for j in range(samples))
                self.put(x, y, colour, hits / (samples * samples))

    def png(self):
        raw = b"".join(b"\0" + bytes(v for p in self.pixels[y * self.size:(y + 1) * self.size] for v in p)
                       for y in range(self.size))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    def inside(x, y):
        s = (side(a, b, x, y), side(b, c, x, y), side(c, a, x, y))
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return inside


def line(x0, y0, x1, y1, w):
    length = math.hypot(x1 - x0, y1 - y0)
    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / (length * length)))
        return math.hypot(x - (x0 + t * (x1 - x0)), y - (y0 + t * (y1 - y0))) <= w / 2
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# Glyphs on a 32 x 32 grid.
GLYPHS = {
    "play": triangle((10, 7), (10, 25), (25, 16)),
    "pause": union(rect(9, 8, 14, 24), rect(18, 8, 23, 24)),
    "resume": union(rect(7, 8, 11, 24), triangle((14, 8), (14, 24), (26, 16))),
    "stop": rect(9, 9, 23, 23),
    "link": union(ring(12, 16, 7, 2.5), ring(20, 16, 7, 2.5)),
    "minimise": rect(8, 20, 24, 23),
    "maximise": union(rect(8, 8, 24, 11), rect(8, 8, 11, 24), rect(21, 8, 24, 24), rect(8, 21, 24, 24)),
    "close": union(line(9, 9, 23, 23, 3), line(23, 9, 9, 23, 3)),
    "list": union(rect(8, 9, 24, 12), rect(8, 15, 24, 18), rect(8, 21, 24, 24)),
    "favourite": triangle((16, 6), (7, 25), (25, 25)),
    "history": union(ring(16, 16, 10, 2.5), rect(15, 9, 17.5, 17), rect(15, 15, 22, 17.5)),
    "functions": union(rect(8, 8, 15, 15), rect(17, 8, 24, 15), rect(8, 17, 15, 24), rect(17, 17, 24, 24)),
}

NORMAL = (225, 225, 230, 255)
HOVER = (255, 200, 80, 255)

# Button ids of MainWindow and their glyphs; the order is the table order in picture_data.cpp.
BUTTONS = [
    (0x1601e100, "minimise"), (0x1601e0ff, "maximise"), (0x1601e0fe, "close"),
    (0x1601025b, "play"), (0x16010267, "pause"), (0x16010268, "resume"),
    (0x16010269, "stop"), (0x1601026a, "link"),
    (0x1601e2d3, "list"), (0x1601e2d4, "favourite"), (0x1601e2d5, "history"), (0x1601e2d6, "functions"),
]

# Site pictures by image index: Huya, Bilibili, Kugou, Douyu.
SITES = [(255, 150, 0), (251, 114, 153), (30, 120, 230), (255, 93, 35)]


def glyph(name, colour, size=32):
    canvas = Canvas(size)
    shape = GLYPHS[name]
    scale = 32.0 / size
    canvas.fill(lambda x, y: shape(x * scale, y * scale), colour)
    return canvas


def site(colour):
    canvas = Canvas(32)
    canvas.fill(lambda x, y: (max(abs(x - 16) - 9, 0) ** 2 + max(abs(y - 16) - 9, 0) ** 2) <= 25,
                colour + (255,))
    canvas.fill(triangle((12, 9), (12, 23), (24, 16)), (255, 255, 255, 255))
    return canvas


def icon():
    canvas = Canvas(32)
    canvas.fill(circle(16, 16, 15), (128, 0, 0, 255))
    canvas.fill(triangle((12, 8), (12, 24), (25, 16)), (255, 255, 255, 255))
    return canvas


def ico_file(canvas):
    """An icon file with one 32-bit bitmap image (BGRA rows bottom-up, then the AND mask)."""
    size = canvas.size
    xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for y in reversed(range(size))
                   for p in canvas.pixels[y * size:(y + 1) * size])
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def array(name, data):
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 20]) + ",")
    return "const std::uint8_t %s[] = {\n%s\n};\n" % (name, "\n".join(lines))


def main():
    out = ["// Generated by art/make_pictures.py: PNG pictures drawn for this program.",
           '#include "player/app/pictures.h"', "", "#include <cstdint>", "", "namespace pictures {",
           "namespace {", ""]
    refs = []
    for button, name in BUTTONS:
        out.append(array("BUTTON_%08X_NORMAL" % button, glyph(name, NORMAL).png()))
        out.append(array("BUTTON_%08X_HOVER" % button, glyph(name, HOVER).png()))
        refs.append("    {0x%08x, {{BUTTON_%08X_NORMAL, sizeof(BUTTON_%08X_NORMAL)}, "
                    "{BUTTON_%08X_HOVER, sizeof(BUTTON_%08X_HOVER)}}}," % ((button,) + (button,) * 4))
    pages = ["list", "favourite", "history", "functions"]
    for i, name in enumerate(pages):
        out.append(array("PAGE_%d" % i, glyph(name, (60, 60, 70, 255), 16).png()))
    for i, colour in enumerate(SITES):
        out.append(array("SITE_%d" % i, site(colour).png()))
    out += ["struct ButtonPictures {", "    gui::ObjectId button;", "    gui::Picture pictures[2];", "};", "",
            "const ButtonPictures BUTTONS[] = {"] + refs + ["};", "", "}  // namespace", "",
            "std::vector<gui::Picture> button_pictures(gui::ObjectId button) {",
            "    for (const ButtonPictures& entry : BUTTONS) {",
            "        if (entry.button == button) return {entry.pictures[0], entry.pictures[1]};",
            "    }", "    return {};", "}", "",
            "std::vector<gui::Picture> page_pictures() {",
            "    return {" + ", ".join("{PAGE_%d, sizeof(PAGE_%d)}" % (i, i) for i in range(4)) + "};", "}", "",
            "std::vector<gui::Picture> site_pictures() {",
            "    return {" + ", ".join("{SITE_%d, sizeof(SITE_%d)}" % (i, i) for i in range(4)) + "};", "}", "",
            "}  // namespace pictures", ""]
    with open(os.path.join(APP, "picture_data.cpp"), "w") as f:
        f.write("\n".join(out))
    with open(os.path.join(HERE, "player.ico"), "wb") as f:
        f.write(ico_file(icon()))


if __name__ == "__main__":
    main()
