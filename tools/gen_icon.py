#!/usr/bin/python3
"""Make Harkwin's desktop icon, packaging/harkwin.png, from data/player1.bmp.

Usage (from any directory):  /usr/bin/python3 tools/gen_icon.py

Needs Pillow (Debian package python3-pil).  The fighter's magenta colour key
becomes transparency, the fighter is cropped to its own outline, scaled to fill
the icon with a small margin and centred; the same picture always gives the
same bytes.
"""

import sys
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "data" / "player1.bmp"
TARGET = ROOT / "packaging" / "harkwin.png"
SIZE = 64
MARGIN = 2
MAGENTA = (255, 0, 255)


def keyed(picture):
    """The picture as RGBA, with the colour key fully transparent."""
    rgba = picture.convert("RGBA")
    rgba.putdata([(r, g, b, 0) if (r, g, b) == MAGENTA else (r, g, b, 255)
                  for r, g, b, _ in rgba.getdata()])
    return rgba


def fitted(sprite):
    """The sprite cropped to its opaque pixels and scaled into the icon."""
    box = sprite.getbbox()
    if box is None:
        sys.exit(f"{SOURCE} holds nothing but the colour key")
    sprite = sprite.crop(box)
    inner = SIZE - 2 * MARGIN
    scale = inner / max(sprite.size)
    size = (max(1, round(sprite.width * scale)), max(1, round(sprite.height * scale)))
    return sprite.resize(size, Image.LANCZOS)


def main():
    sprite = fitted(keyed(Image.open(SOURCE)))
    icon = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    icon.paste(sprite, ((SIZE - sprite.width) // 2, (SIZE - sprite.height) // 2))
    TARGET.parent.mkdir(exist_ok=True)
    icon.save(TARGET, optimize=True)
    print(f"wrote {TARGET.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
