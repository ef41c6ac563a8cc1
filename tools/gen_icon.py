#!/usr/bin/python3
"""Make Harkwin's desktop icons, packaging/icons/harkwin-SIZE.png for SIZE 64,
128 and 256, from data/player1.bmp.

Usage (from any directory):  /usr/bin/python3 tools/gen_icon.py

Needs Pillow (Debian package python3-pil).  The fighter's magenta colour key
becomes transparency, the fighter is cropped to its own outline, scaled to fill
each icon with a margin of 1/32 of its size and centred; the same picture
always gives the same bytes.
"""

import sys
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "data" / "player1.bmp"
TARGETS = ROOT / "packaging" / "icons"
SIZES = (64, 128, 256)
MAGENTA = (255, 0, 255)


def keyed(picture):
    """The picture as RGBA, with the colour key fully transparent."""
    rgba = picture.convert("RGBA")
    rgba.putdata([(r, g, b, 0) if (r, g, b) == MAGENTA else (r, g, b, 255)
                  for r, g, b, _ in rgba.getdata()])
    return rgba


def fitted(sprite, size):
    """The sprite cropped to its opaque pixels and scaled into the icon."""
    box = sprite.getbbox()
    if box is None:
        sys.exit(f"{SOURCE} holds nothing but the colour key")
    sprite = sprite.crop(box)
    inner = size - 2 * (size // 32)
    scale = inner / max(sprite.size)
    scaled = (max(1, round(sprite.width * scale)), max(1, round(sprite.height * scale)))
    return sprite.resize(scaled, Image.LANCZOS)


def main():
    source = keyed(Image.open(SOURCE))
    TARGETS.mkdir(exist_ok=True)
    for size in SIZES:
        sprite = fitted(source, size)
        icon = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        icon.paste(sprite, ((size - sprite.width) // 2, (size - sprite.height) // 2))
        target = TARGETS / f"harkwin-{size}.png"
        icon.save(target, optimize=True)
        print(f"wrote {target.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
