#!/usr/bin/env python3
"""Works out, independently of the C++ writer, the bytes of the PDF files and PNG pictures the
PDF tests compare against, into data/pdf/. Run it again after changing its cases.

Pages are US Letter, Courier 8.5 on 11 points, 98 characters by 62 lines, the texts in
Windows-1252 with every other character written as <U+XXXX>; the picture's IDAT data goes in
as it is, decoded by the reader with the PNG predictors.
"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "pdf")
NOTICE = ("Characters the PDF font cannot show are written as <U+XXXX>, their number. "
          "The zip holds the exact text.")


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, depth=8, colour=2, interlace=0, split=1):
    channels = {2: 3, 6: 4}[colour]
    row = bytes((x * 40 + y * 90) % 256 for x in range(width * channels * depth // 8) for y in [0])
    raw = b"".join(b"\x00" + bytes((b + y * 17) % 256 for b in row) for y in range(height))
    data = zlib.compress(raw, 9)
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    cut = len(data) // split
    parts = [data[i * cut:(i + 1) * cut if i < split - 1 else len(data)] for i in range(split)]
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"tEXt", b"Comment\x00seal") +
            b"".join(chunk(b"IDAT", p) for p in parts) + chunk(b"IEND", b"")), data


def lines_of(text):
    if text.endswith("\n"):
        text = text[:-1]
    out = []
    for line in text.split("\n"):
        pieces = []
        while len(line) > 98:
            space = line[:98].rfind(" ")
            cut = 98 if space < 0 else space + 1
            pieces.append(line[:cut])
            line = line[cut:]
        pieces.append(line)
        out.append(pieces)
    return out


def shows(ch):
    try:
        ch.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


def pdf(texts, picture=None):
    changed = False
    plain = []
    for text in texts:
        out = "".join(c if shows(c) else "<U+%04X>" % ord(c) for c in text)
        changed = changed or out != text
        plain.append(out)
    pages = []
    for i, text in enumerate(plain):
        lines = lines_of(text)
        if i == 0 and changed:
            lines = lines_of(NOTICE) + [[""]] + lines
        pieces = [p for line in lines for p in line]
        for at in range(0, max(len(pieces), 1), 62):
            pages.append(pieces[at:at + 62] or [""])
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               ("<< /Type /Pages /Kids [%s] /Count %d >>" %
                (" ".join("%d 0 R" % (4 + 2 * i) for i in range(len(pages))), len(pages))).encode(),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"]
    image_object = 4 + 2 * len(pages)
    for i, page in enumerate(pages):
        res = b"/Font << /F1 3 0 R >>"
        if picture and i == 0:
            res += b" /XObject << /Im1 %d 0 R >>" % image_object
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + res +
                       b" >> /Contents %d 0 R >>" % (5 + 2 * i))
        content = b"BT /F1 8.5 Tf 11 TL 54 729.5 Td\n"
        for piece in page:
            raw = piece.encode("cp1252").replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
            content += b"(" + raw + b") Tj T*\n"
        content += b"ET\n"
        if picture and i == 0:
            content += b"q 72 0 0 72 486 666 cm /Im1 Do Q\n"
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    if picture:
        width, height, data = picture
        objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                       b"/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 "
                       b"/BitsPerComponent 8 /Columns %d >> /Length %d >>\nstream\n" %
                       (width, height, width, len(data)) + data + b"\nendstream")
    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(HERE, exist_ok=True)
    seal, seal_data = png(3, 2, split=2)
    write("seal.png", seal)
    write("rgba.png", png(3, 2, colour=6)[0])
    write("deep.png", png(3, 2, depth=16)[0])
    write("interlaced.png", png(3, 2, interlace=1)[0])
    # The texts of the C++ test, byte for byte: one text; then two texts and the picture.
    one = ("Exhibit A (a\\b) costs \u20ac5 \u2014 \u201cquoted\u201d\n\n" + "word " * 30 + "\n" +
           "x" * 99 + "\nlast line\n")
    write("one-text.pdf", pdf([one]))
    two = ["First \u2192 page\n", "Second text, on its own page"]
    write("two-texts-picture.pdf", pdf(two, (3, 2, seal_data)))


if __name__ == "__main__":
    main()
