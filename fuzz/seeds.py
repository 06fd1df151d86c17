#!/usr/bin/env python3
"""Writes the first inputs of the fuzz targets into the folder given, one folder per
target (fuzz_binary_seeds writes the workbooks and archives): small valid inputs and
hostile object graphs (cycles through direct dictionaries, shared resources, repeated
pages, /Contents DAGs, compression bombs). With --hostile FOLDER, writes those graphs
at the sizes that showed each fault."""
import struct
import sys
import zlib
from pathlib import Path


def pdf(objects):
    """A PDF whose object N is objects[N - 1], with a classic cross-reference table."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + (body if isinstance(body, bytes) else body.encode()) + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def stream(data, extra=""):
    return b"<< %s /Length %d >>\nstream\n" % (extra.encode(), len(data)) + data + b"\nendstream"


def one_page(resources, content=b"0 0 1 rg 0 0 10 10 re f", extra=()):
    return pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources %s /Contents 4 0 R >>" % resources,
                stream(content), *extra])


def pages_pdf(kids, page, objects=()):
    """A page tree over `kids` (object numbers, repeats allowed) with page object 3 = `page`."""
    return pdf(["<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids)),
                page, *objects])


def page(contents="4 0 R", resources="<< >>"):
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources %s /Contents %s >>" % (resources, contents)


def hostile_graphs(scale):
    """Object graphs that a naive walk takes for ever, quadratically or exponentially;
    `scale` 1 gives the sizes that showed each fault, smaller ones make seeds."""
    shared = max(2, int(6000 * scale))
    fonts = " ".join("/T%d %d 0 R" % (i, 6 + i) for i in range(shared))
    type3 = "<< /Type /Font /Subtype /Type3 /Resources 5 0 R >>"
    form = stream(b"0 0 0 1 k", "/Subtype /Form /BBox [0 0 1 1] /Resources 5 0 R")
    levels, width = (7, 24) if scale >= 1 else (3, 3)
    dag = [stream(b"0 g ")] + ["[%s]" % " ".join(["%d 0 R" % (4 + level)] * width) for level in range(levels)]
    bomb_size = (1 << 30) if scale >= 1 else (1 << 16)
    bomb = stream(zlib.compress(b"\0" * bomb_size, 9), "/Filter /FlateDecode")
    return {
        "pattern_cycle": pages_pdf([3], page(resources="5 0 R"), [stream(b"0 g"), (
            "<< /Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 1 >> /Resources 5 0 R >> >> >>")]),
        "type3_cycle": pages_pdf([3], page(resources="5 0 R"), [stream(b"0 g"), (
            "<< /Font << /F0 << /Type /Font /Subtype /Type3 /Resources 5 0 R >> >> >>")]),
        "type3_shared": pages_pdf([3], page(resources="5 0 R"),
                                  [stream(b"0 g"), "<< /Font << %s >> >>" % fonts] + [type3] * shared),
        "forms_shared": pages_pdf([3], page(resources="5 0 R"),
                                  [stream(b"0 g"), "<< /XObject << %s >> >>" % fonts] + [form] * shared),
        "repeated_page": pages_pdf([3] * max(2, int(10000 * scale)), page(), [stream(b"0 0 1 rg")]),
        "repeated_deflated_page": pages_pdf([3] * max(2, int(10000 * scale)), page(), [stream(
            zlib.compress(b"0 0 1 rg 0 0 10 10 re f\n" * max(1, int(700000 * scale)), 9), "/Filter /FlateDecode")]),
        "listed_contents": pages_pdf([3], page(contents="[%s]" % " ".join(["4 0 R"] * max(2, int(25000 * scale)))),
                                    [stream(b"0 0 1 rg 0 0 10 10 re f\n" * max(1, int(3500 * scale)))]),
        "contents_dag": pages_pdf([3], page(contents="%d 0 R" % (3 + levels)), dag),
        "contents_bomb": pages_pdf([3], page(contents="[4 0 R 4 0 R 4 0 R 4 0 R]"), [bomb]),
        "empty_flate": pages_pdf([3], page(), [b"<< /Filter /FlateDecode /Length 0 >>\nstream\n\nendstream"]),
    }


def xref_stream_pdf(objects, packed):
    """A PDF whose object N is objects[N - 1], those numbered in `packed` stored in one
    object stream (the last object) whose /Length is object packed[-1]: it measures itself."""
    members = [n for n in packed]
    bodies = [objects[n - 1] for n in members]
    header, offset = [], 0
    for n, body in zip(members, bodies):
        header.append("%d %d" % (n, offset))
        offset += len(body) + 1
    header = " ".join(header)
    data = header + " " + " ".join(bodies)
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    stream_number = len(objects) + 1
    for n, body in enumerate(objects, 1):
        if n in members:
            continue
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + body.encode() + b"\nendobj\n"
    offsets[stream_number] = len(out)
    out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d 0 R >>\nstream\n" %
            (stream_number, len(members), len(header) + 1, members[-1]) + data.encode() + b"\nendstream\nendobj\n")
    xref_number = stream_number + 1
    offsets[xref_number] = len(out)
    rows = struct.pack(">BIH", 0, 0, 0xffff)
    for n in range(1, xref_number + 1):
        rows += (struct.pack(">BIH", 2, stream_number, members.index(n)) if n in members
                 else struct.pack(">BIH", 1, offsets[n], 0))
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n" %
            (xref_number, xref_number + 1, len(rows)) + rows + b"\nendstream\nendobj\n")
    out += b"startxref\n%d\n%%%%EOF\n" % offsets[xref_number]
    return bytes(out)


def packed_pdf(objects, packed, index=None):
    """A PDF whose object N is objects[N - 1], those numbered in `packed` in an object
    stream, under a cross-reference stream (/W [1 2 1]) listing the subsections `index`."""
    out = bytearray(b"%PDF-1.5\n")
    entries = {0: (0, 0, 255)}
    stream_number, xref_number = len(objects) + 1, len(objects) + 2
    for n, body in enumerate(objects, 1):
        if n not in packed:
            entries[n] = (1, len(out), 0)
            out += b"%d 0 obj\n" % n + body.encode() + b"\nendobj\n"
    header, data = [], ""
    for i, n in enumerate(packed):
        header.append("%d %d" % (n, len(data)))
        data += objects[n - 1] + "\n"
        entries[n] = (2, stream_number, i)
    header = " ".join(header) + " "
    entries[stream_number] = (1, len(out), 0)
    out += stream((header + data).encode(), "/Type /ObjStm /N %d /First %d" % (len(packed), len(header))).replace(
        b"<<", b"%d 0 obj\n<<" % stream_number, 1) + b"\nendobj\n"
    entries[xref_number] = (1, len(out), 0)
    index = index or [(0, xref_number + 1)]
    rows = b"".join(struct.pack(">BHB", *entries.get(n, (0, 0, 0))) for first, count in index
                    for n in range(first, first + count))
    spans = " ".join("%d %d" % pair for pair in index)
    out += b"%d 0 obj\n" % xref_number + stream(rows, "/Type /XRef /Size %d /W [1 2 1] /Index [%s] /Root 1 0 R" % (
        xref_number + 1, spans)) + b"\nendobj\nstartxref\n%d\n%%%%EOF\n" % entries[xref_number][1]
    return bytes(out)


def updated_pdf(base, number, body):
    """`base` with an incremental update that writes object `number` again."""
    prev = int(base[base.rindex(b"startxref") + 10:].split()[0])
    size = int(base[base.rindex(b"/Size") + 6:].split()[0])
    out = bytearray(base)
    at = len(out)
    out += b"%d 0 obj\n%s\nendobj\n" % (number, body.encode())
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (number, at)
    out += b"trailer\n<< /Size %d /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, prev, xref)
    return bytes(out)


def cross_reference_seeds():
    """Tables of every kind: classic, updated, in a stream with subsections, in object streams."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page(),
               stream(b"0 0 1 rg 0 0 10 10 re f").decode(), "[1 2.5 (text) /Name null true]"]
    classic = pdf(objects)
    return {
        "classic": classic,
        "updated": updated_pdf(classic, 3, page(resources="<< /ProcSet [/PDF] >>")),
        "packed": packed_pdf(objects, [2, 3, 5]),
        "packed_index": packed_pdf(objects, [5], index=[(0, 3), (3, 5)]),
    }


def length_seeds():
    """Stream lengths that cannot be measured without reading a stream: a stream's own,
    two streams' each other's, a chain of them, and an object stream's that lies in it."""
    content = b"<< /Length %s >>\nstream\n0 g 0 0 5 5 re f\nendstream"
    chain = [(content % (b"%d 0 R" % (5 + i))).decode() for i in range(40)] + ["16"]
    return {
        "length_itself": pages_pdf([3], page(), [(content % b"4 0 R").decode()]),
        "lengths_each_other": pages_pdf([3], page(), [(content % b"5 0 R").decode(),
                                                     "<< /Length 4 0 R >>\nstream\nxyz\nendstream"]),
        "length_chain": pages_pdf([3], page(), chain),
        "object_stream_length_inside": xref_stream_pdf(
            ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page(),
             (content % b"5 0 R").decode(), "16", "99"], [5, 6]),
    }


def pdf_seeds():
    return {
        "plain": pages_pdf([3], page(), [stream(b"0 0 1 rg 0 0 10 10 re f")]),
        "form": pages_pdf([3], page("4 0 R", "<< /XObject << /F0 5 0 R >> >>"), [
            stream(b"/F0 Do"), stream(b"0 0 1 rg", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>")]),
        "flate": pages_pdf([3], page("[4 0 R 5 0 R]"), [
            stream(zlib.compress(b"0 0 1 rg 0 0 10 10 re f"), "/Filter /FlateDecode"),
            stream(b"", "/Filter /FlateDecode")]),
        "smask": pages_pdf([3], page(resources=(
            "<< /ExtGState << /G0 << /SMask << /S /Luminosity /G 5 0 R >> /ca 0.5 /BM /Multiply >> >> >>")), [
            stream(b"0 g"), stream(b"0 g", "/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >>")]),
        **hostile_graphs(0.001),
        **length_seeds(),
    }


def png_seed():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" + b"\xff" * 6 + b"\0" + b"\0" * 6)) + chunk(b"IEND", b"")


def sqlite_seeds():
    """Small databases, each read by the query the first byte picks."""
    import os
    import sqlite3
    import tempfile
    seeds = {}
    scripts = {
        "table": "CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, NULL), (3, 'z');",
        "view": "CREATE TABLE u (a, b); INSERT INTO u VALUES (1.5, x'00ff'); CREATE VIEW t AS SELECT a, b FROM u;",
        "index": "CREATE TABLE t (a TEXT PRIMARY KEY, b BLOB) WITHOUT ROWID; INSERT INTO t VALUES ('k', 'v');",
    }
    for name, script in scripts.items():
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "s.db")
            connection = sqlite3.connect(path)
            connection.executescript(script)
            connection.commit()
            connection.close()
            seeds[name] = b"\x00" + Path(path).read_bytes()
    return seeds


SVG = b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="20">'


def svg_seeds():
    return {
        "shapes": SVG + b'<rect width="20" height="20" fill="#f00"/><circle cx="30" cy="10" r="5" stroke="blue"/></svg>',
        "text": SVG + b'<text x="1" y="15" font-family="sans-serif" font-size="12">Ag</text></svg>',
        "gradient": SVG + (b'<defs><linearGradient id="g" spreadMethod="pad"><stop offset="0" stop-color="#0f0"/>'
                           b'<stop offset="1"/></linearGradient><pattern id="p" width="4" height="4" '
                           b'patternUnits="userSpaceOnUse"><rect width="2" height="2" fill="url(#g)"/></pattern>'
                           b'</defs><rect width="40" height="20" fill="url(#p)" mask="url(#m)"/>'
                           b'<mask id="m"><rect width="40" height="20" fill="#fff"/></mask></svg>'),
        "image": SVG + (b'<image width="4" height="4" xlink:href="data:image/png;base64,'
                        b'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="/>'
                        b'<use xlink:href="#r"/><rect id="r" width="1" height="1" filter="url(#f)"/>'
                        b'<filter id="f"><feGaussianBlur stdDeviation="1"/></filter></svg>'),
        "viewbox": b'<svg xmlns="http://www.w3.org/2000/svg" width="200" viewBox="0 0 4 2"><path d="M0 0L4 2z"/></svg>',
        "placed": SVG + (b'<image width="20" height="20" transform="rotate(5)" href="data:image/svg+xml,%3Csvg '
                         b'xmlns=\'http://www.w3.org/2000/svg\' width=\'4\' height=\'4\'%3E%3ClinearGradient '
                         b'id=\'g\'/%3E%3Crect width=\'4\' height=\'4\' fill=\'url(%23g)\'/%3E%3C/svg%3E"/></svg>'),
    }


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--hostile":
        # The graphs at the sizes that showed each fault, one PDF each.
        folder = Path(sys.argv[2])
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in hostile_graphs(1).items():
            (folder / (name + ".pdf")).write_bytes(data)
        return
    root = Path(sys.argv[1])
    seeds = {
        "json_job": {"empty": b"{}", "job": b'{"name": "a", "sheet": {"width_mm": 1e308}, "cells": [[[[[]]]]]}'},
        "merge_patch": {"name": b'{"name": "b"}', "nested": b'{"sheet": {"width_mm": 210}, "bleed": null}'},
        "page_range": {"simple": b"10\n1-3,5,7-", "all": b"3\nall", "reverse": b"100\n9-2, 4"},
        # The first byte picks the filters (one Flate step here), the second their parameters.
        "stream_decode": {"flate": b"\x01\x00" + zlib.compress(b"abc" * 100), "empty": b"\x01\x00",
                          "png_predictor": b"\x01\x0b" + zlib.compress(b"\x02abc\x01def"),
                          "hex": b"\x0f\x00616263>"},
        "pdf_output": pdf_seeds(),
        "pdfx_scan": pdf_seeds(),
        "cross_reference": {**cross_reference_seeds(), **length_seeds()},
        "image": {"png": b"\x00" + png_seed(), "jpeg": b"\x01\xff\xd8\xff\xd9", "tiff": b"\x02II*\x00\x08\x00\x00\x00"},
        "svg": svg_seeds(),
        # The first byte picks the delimiter (, ; tab |) and, with 4, a header record.
        "csv": {"header": b'\x04name,qty\r\nAnn,1\n"B ""x""",2\n', "semicolon": b"\x05a;b\n1;2\n",
                "tab": b"\x02a\tb\n\xef\xbb\xbf1\t\n"},
        "json_source": {"rows": b'[{"name": "Ann", "qty": 1}, {"name": "Bo", "qty": 2.5, "x": null}]',
                        "nested": b'[{"a": {"b": [1, 2]}, "c": true}]', "empty": b"[]"},
        "sqlite": sqlite_seeds(),
    }
    for target, files in seeds.items():
        folder = root / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
