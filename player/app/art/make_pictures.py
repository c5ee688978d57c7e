#!/usr/bin/env python3
"""Draws the player's button, page and site pictures, the update window's button bar and the
icon, and writes them as picture_data.cpp (PNG bytes), update_picture_data.cpp (JPEG bytes) and
player.ico beside the sources. Run it after changing a drawing;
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


# Baseline JPEG (ISO/IEC 10918-1): 4:2:0 YCbCr, the example tables of its Annex K.
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27,
          20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58,
          59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
LUMA_QUANT = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
              14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_QUANT = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
                47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728"
    "292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a83848586878889"
    "8a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2"
    "e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a26"
    "2728292a35363738393a434445464748494a535455565758595a636465666768696a737475767778797a828384858687"
    "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9da"
    "e2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))
COSINES = [[math.cos((2 * x + 1) * u * math.pi / 16) * (math.sqrt(0.5) if u == 0 else 1.0) / 2
            for x in range(8)] for u in range(8)]


def huffman_codes(table):
    bits, values = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code, k = code + 1, k + 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out, self.value, self.count = bytearray(), 0, 0

    def put(self, value, length):
        self.value, self.count = (self.value << length) | (value & ((1 << length) - 1)), self.count + length
        while self.count >= 8:
            self.count -= 8
            byte = (self.value >> self.count) & 0xFF
            self.out += b"\xff\x00" if byte == 0xFF else bytes((byte,))

    def flush(self):
        if self.count:
            self.put(0x7F, 8 - self.count)


def dct_block(samples):
    """Quantisable coefficients of 64 level-shifted samples, row by row; a flat block has only DC."""
    if all(v == samples[0] for v in samples):
        return [8.0 * samples[0]] + [0.0] * 63
    rows = [[sum(COSINES[u][x] * samples[y * 8 + x] for x in range(8)) for u in range(8)] for y in range(8)]
    return [sum(COSINES[v][y] * rows[y][u] for y in range(8)) for v in range(8) for u in range(8)]


def magnitude(value):
    size = abs(value).bit_length()
    return size, value if value >= 0 else value + (1 << size) - 1


def jpeg(width, height, colour, quality=90):
    """colour(x, y) -> (r, g, b); width and height multiples of 16."""
    scale = 200 - 2 * quality
    quants = [[max(1, min(255, (q * scale + 50) // 100)) for q in table] for table in (LUMA_QUANT, CHROMA_QUANT)]
    tables = [(huffman_codes(DC_LUMA), huffman_codes(AC_LUMA)), (huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA))]
    writer, previous = BitWriter(), [0, 0, 0]

    def encode(samples, component):
        kind = 0 if component == 0 else 1
        coefficients = dct_block(samples)
        quant = quants[kind]
        values = [int(round(coefficients[z] / quant[z])) for z in ZIGZAG]
        dc_codes, ac_codes = tables[kind]
        size, bits = magnitude(values[0] - previous[component])
        previous[component] = values[0]
        writer.put(*dc_codes[size])
        writer.put(bits, size)
        run = 0
        for value in values[1:]:
            if value == 0:
                run += 1
                continue
            while run > 15:
                writer.put(*ac_codes[0xF0])
                run -= 16
            size, bits = magnitude(value)
            writer.put(*ac_codes[(run << 4) | size])
            writer.put(bits, size)
            run = 0
        if run:
            writer.put(*ac_codes[0x00])

    for my in range(0, height, 16):
        for mx in range(0, width, 16):
            pixels = [[colour(mx + x, my + y) for x in range(16)] for y in range(16)]
            ycc = [[(0.299 * r + 0.587 * g + 0.114 * b - 128,
                     -0.168736 * r - 0.331264 * g + 0.5 * b,
                     0.5 * r - 0.418688 * g - 0.081312 * b) for (r, g, b) in row] for row in pixels]
            for by, bx in ((0, 0), (0, 8), (8, 0), (8, 8)):
                encode([round(ycc[by + y][bx + x][0]) for y in range(8) for x in range(8)], 0)
            for c in (1, 2):
                encode([round(sum(ycc[2 * y + j][2 * x + i][c] for j in (0, 1) for i in (0, 1)) / 4)
                        for y in range(8) for x in range(8)], c)
    writer.flush()

    def segment(marker, data):
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data
    out = b"\xff\xd8" + segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
    for index, quant in enumerate(quants):
        out += segment(0xDB, bytes((index,)) + bytes(quant[z] for z in ZIGZAG))
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + bytes((1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1)))
    for index, (dc, ac) in enumerate(((DC_LUMA, AC_LUMA), (DC_CHROMA, AC_CHROMA))):
        for kind, (bits, values) in ((0x00, dc), (0x10, ac)):
            out += segment(0xC4, bytes((kind | index,) + tuple(bits)) + bytes(values))
    out += segment(0xDA, bytes((3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0)))
    return out + bytes(writer.out) + b"\xff\xd9"


def update_bar(x, y):
    """The update window's button bar: a dark band gradient under a thin accent line."""
    if y < 2:
        return (128, 0, 0)
    shade = 46 - (y // 16) * 22 // 67
    return (shade - 6, shade - 6, shade)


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
    bar = ["// Generated by art/make_pictures.py: the update window's button bar, a JPEG drawn for this",
           "// program.", '#include "player/app/pictures.h"', "", "#include <cstdint>", "", "namespace pictures {",
           "namespace {", "", array("UPDATE_BAR", jpeg(1920, 1080, update_bar)), "}  // namespace", "",
           "gui::Picture update_bar_picture() { return {UPDATE_BAR, sizeof(UPDATE_BAR)}; }", "",
           "}  // namespace pictures", ""]
    with open(os.path.join(APP, "update_picture_data.cpp"), "w") as f:
        f.write("\n".join(bar))


if __name__ == "__main__":
    main()
