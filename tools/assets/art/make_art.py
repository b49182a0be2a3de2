#!/usr/bin/python3
"""The device's small pictures, drawn here as text (one character a pixel,
"." transparent) and written as PNG files into OUT_DIR, from which
image_convert makes the card's ".image" files and the built-in images.
Usage: make_art.py OUT_DIR"""
import os
import sys

from PIL import Image

GREEN = (0x22, 0xC5, 0x5E, 255)
DARK_GREEN = (0x16, 0x7A, 0x3A, 255)
WHITE = (255, 255, 255, 255)
RED = (0xDC, 0x26, 0x26, 255)

ART = {
    # Front display, 8 x 8: a green tick with a darker edge.
    "checkmark_front_8x8": ({"#": GREEN, "+": DARK_GREEN}, [
        "........",
        ".......#",
        "......#+",
        "#....#+.",
        "+#..#+..",
        ".+##+...",
        "..++....",
        "........",
    ]),
    # Back display, 11 x 11: a white tick.
    "checkmark_back_11x11": ({"#": WHITE}, [
        "...........",
        "..........#",
        ".........##",
        "........##.",
        ".......##..",
        "#.....##...",
        "##...##....",
        ".##.##.....",
        "..###......",
        "...#.......",
        "...........",
    ]),
    # Front display, 8 x 8: a red disc with a white exclamation mark.
    "I_error_front_8x8": ({"R": RED, "W": WHITE}, [
        "..RRRR..",
        ".RRWWRR.",
        "RRRWWRRR",
        "RRRWWRRR",
        "RRRWWRRR",
        "RRRRRRRR",
        ".RRWWRR.",
        "..RRRR..",
    ]),
    # Back display, 11 x 11: a circle with an exclamation mark.
    "I_error_back_11x11": ({"#": WHITE}, [
        "...#####...",
        "..#.....#..",
        ".#...#...#.",
        "#....#....#",
        "#....#....#",
        "#....#....#",
        "#....#....#",
        "#.........#",
        ".#...#...#.",
        "..#.....#..",
        "...#####...",
    ]),
    # Back display, 12 x 12: a chip with its pins.
    "I_install_back_12x12": ({"#": WHITE}, [
        "....#..#....",
        "....#..#....",
        "..########..",
        "..#......#..",
        "###......###",
        "..#..##..#..",
        "..#..##..#..",
        "###......###",
        "..#......#..",
        "..########..",
        "....#..#....",
        "....#..#....",
    ]),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (colours, rows) in ART.items():
        image = Image.new("RGBA", (len(rows[0]), len(rows)))
        image.putdata([colours.get(c, (0, 0, 0, 0)) for row in rows for c in row])
        image.save(os.path.join(out, name + ".png"))


if __name__ == "__main__":
    main()
