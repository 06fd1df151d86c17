#!/usr/bin/python3
"""Times the program's booklet export, plain and as PDF/X-4 with crop marks, beside a pikepdf imposition script and a plain
qpdf page copy on one generated file: whole processes, several runs each taken in turn,
medians of wall time, CPU time (user and system) and peak resident memory, and the ratios to the program's run. With
--baseline, an earlier build's driver runs the same two exports in the same turns, for
figures before and after a change. With --distinct-images, every page shows an image of its own (about 12 KB of
image data a page, so about 12 MB at 1,000 pages) instead of one image shared by all pages.

  bench/peers/compare.py --driver build/bin/export_driver [--baseline OLD/export_driver] [--pages 1000] [--runs 10]
                         [--distinct-images]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
A5 = (419.53, 595.28)


def striped_image(cairo, page=None):
    """A 200 x 200 image of colour bands; for a page, a band of noise seeded by its number makes it its own."""
    image = cairo.ImageSurface(cairo.FORMAT_RGB24, 200, 200)
    paint = cairo.Context(image)
    for y in range(0, 200, 20):
        paint.set_source_rgb(y / 200, 0.4, 1 - y / 200)
        paint.rectangle(0, y, 200, 20)
        paint.fill()
    if page is not None:
        image.flush()
        noise = random.Random(page)
        data = image.get_data()
        stride = image.get_stride()
        for y in range(82, 100):
            row = y * stride
            data[row:row + 800] = bytes(noise.getrandbits(8) if i % 4 != 3 else 0 for i in range(800))
        image.mark_dirty()
    return image


def make_input(path, pages, distinct_images):
    """`pages` A5 pages drawn by cairo, all showing one image (or each its own) and one font."""
    import cairo

    shared = striped_image(cairo)
    surface = cairo.PDFSurface(path, *A5)
    cr = cairo.Context(surface)
    cr.select_font_face("DejaVu Sans")
    for page in range(pages):
        cr.save()
        cr.translate(60, 120)
        cr.set_source_surface(striped_image(cairo, page) if distinct_images else shared, 0, 0)
        cr.paint()
        cr.restore()
        cr.set_source_rgb(0, 0, 0)
        cr.set_font_size(24)
        cr.move_to(60, 400)
        cr.show_text(f"Page {page + 1}")
        cr.show_page()
    surface.finish()


def run(command):
    """Wall seconds, peak resident MiB and CPU seconds of one process. The files the runs before it wrote
    are flushed first, so that a process that flushes its own files does not wait for theirs too."""
    os.sync()
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit(f"failed ({status}): {' '.join(command)}")
    return wall, usage.ru_maxrss / 1024, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--pages", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--distinct-images", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "input.pdf")
        make_input(source, args.pages, args.distinct_images)
        input_bytes = os.path.getsize(source)
        out = os.path.join(folder, "out.pdf")
        commands = {
            "Folvane booklet": [os.path.abspath(args.driver), source, out],
            "Folvane booklet PDF/X-4 with crop marks": [os.path.abspath(args.driver), "--pdfx4-crop-marks", source, out],
        }
        if args.baseline:
            baseline = os.path.abspath(args.baseline)
            commands["baseline booklet"] = [baseline, source, out]
            commands["baseline booklet PDF/X-4 with crop marks"] = [baseline, "--pdfx4-crop-marks", source, out]
        commands |= {
            "pikepdf script (form XObjects)": [sys.executable, os.path.join(HERE, "pikepdf_booklet.py"), source, out],
            "qpdf --empty --pages copy": ["qpdf", "--empty", "--pages", source, "--", out],
        }
        runs = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, command in commands.items():
                runs[name].append(run(command))
        results = {name: tuple(statistics.median(r[i] for r in taken) for i in range(3))
                   for name, taken in runs.items()}
    ours = results["Folvane booklet"]
    images = "an image of its own on each page" if args.distinct_images else "one image on every page"
    print(f"{args.pages} A5 pages, {images}, {input_bytes / 1e6:.1f} MB, {args.runs} runs each, medians")
    print(f"| run | wall s | CPU s | peak MiB | Folvane / this (wall) | Folvane / this (CPU) | Folvane / this (memory) |")
    print(f"|---|---|---|---|---|---|---|")
    for name, (wall, peak, cpu) in results.items():
        print(f"| {name} | {wall:.3f} | {cpu:.3f} | {peak:.1f} | {ours[0] / wall:.2f} | {ours[2] / cpu:.2f} | "
              f"{ours[1] / peak:.2f} |")
    marked = results["Folvane booklet PDF/X-4 with crop marks"]
    print(f"PDF/X-4 with crop marks / plain booklet: {marked[0] / ours[0]:.2f}x time, {marked[1] / ours[1]:.2f}x memory")


if __name__ == "__main__":
    main()
