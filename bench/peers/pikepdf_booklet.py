#!/usr/bin/python3
"""A saddle-stitched booklet of INPUT's pages, two to a sheet side as form XObjects.

  pikepdf_booklet.py INPUT.pdf OUTPUT.pdf
"""
import sys

import pikepdf


def booklet_order(count):
    """Page indices (None for a blank) of each sheet side, left then right."""
    padded = (count + 3) // 4 * 4
    sides = []
    for sheet in range(padded // 4):
        outer, inner = 2 * sheet, 2 * sheet + 1
        sides.append((padded - 1 - outer, outer))
        sides.append((inner, padded - 1 - inner))
    return [tuple(i if i < count else None for i in side) for side in sides]


def main(source_path, output_path):
    source = pikepdf.open(source_path)
    output = pikepdf.new()
    box = source.pages[0].mediabox
    width, height = float(box[2]) - float(box[0]), float(box[3]) - float(box[1])
    forms = {}
    for side in booklet_order(len(source.pages)):
        page = output.add_blank_page(page_size=(2 * width, height))
        for slot, index in enumerate(side):
            if index is None:
                continue
            if index not in forms:
                forms[index] = output.copy_foreign(source.pages[index].as_form_xobject())
            page.add_overlay(forms[index], pikepdf.Rectangle(slot * width, 0, (slot + 1) * width, height))
    output.save(output_path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
