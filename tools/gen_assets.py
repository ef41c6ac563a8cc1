#!/usr/bin/python3
"""Generate Harkwin's pictures, sounds, music and font into data/.

Usage (from any directory):  /usr/bin/python3 tools/gen_assets.py

Needs the Python standard library, Pillow (Debian package python3-pil) and the
DejaVu fonts (Debian package fonts-dejavu-core).  Every random choice comes
from a seeded generator, so each run writes the same bytes.

Sprites are drawn at SS times their final size on a transparent layer, scaled
down, and then laid on pure magenta (the colour key) with a hard alpha
threshold: edge pixels keep the sprite's own colour and never mix with the key.
"""

import math
import random
import shutil
import sys
import wave
from array import array
from dataclasses import dataclass
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont, ImageOps

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "data"

FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")
FONT_REGULAR = FONT_DIR / "DejaVuSans.ttf"
FONT_BOLD = FONT_DIR / "DejaVuSans-Bold.ttf"
FONT_LICENSE = Path("/usr/share/doc/fonts-dejavu-core/copyright")

MAGENTA = (255, 0, 255)
SS = 4                  # supersampling factor for sprites
SCREEN = (800, 600)
# Sample rate of every sound: the game's audio device rate, so the mixer
# takes the effects as they are instead of resampling them at every round.
RATE = 44100


# --------------------------------------------------------------------------
# Colour ramps and gradients

def lerp(a, b, t):
    return a + (b - a) * t


def ramp_colour(stops, t):
    """Colour at position t (0..1) along a list of (position, (r, g, b)) stops."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            u = (t - p0) / (p1 - p0) if p1 > p0 else 0.0
            return tuple(round(lerp(a, b, u)) for a, b in zip(c0, c1))
    return stops[-1][1]


def colorize(gray, stops):
    """Map a greyscale image through colour stops (0 = first, 255 = last)."""
    luts = [[ramp_colour(stops, i / 255)[c] for i in range(256)] for c in range(3)]
    return Image.merge("RGB", [gray.point(lut) for lut in luts])


def linear_gray(size, angle):
    """Greyscale ramp from 0 to 255 along `angle` degrees (90 = downwards)."""
    w, h = size
    dx, dy = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    ends = [x * dx + y * dy for x in (0, w - 1) for y in (0, h - 1)]
    lo, span = min(ends), (max(ends) - min(ends)) or 1.0
    img = Image.new("L", size)
    img.putdata([int(255 * (x * dx + y * dy - lo) / span)
                 for y in range(h) for x in range(w)])
    return img


def radial_gray(size, centre, radius):
    """Greyscale ramp from 0 at `centre` to 255 at `radius` and beyond."""
    w, h = size
    cx, cy = centre
    img = Image.new("L", size)
    img.putdata([min(255, int(255 * math.hypot(x - cx, y - cy) / radius))
                 for y in range(h) for x in range(w)])
    return img


@dataclass
class Fill:
    """Gradient paint over a shape's bounding box: stops laid along `angle`
    degrees, or, when `centre` is given (fractions of the box), outwards from
    that point to the farthest corner."""
    stops: list
    angle: float = 90
    centre: tuple = None

    def image(self, size):
        if self.centre is None:
            gray = linear_gray(size, self.angle)
        else:
            cx, cy = self.centre[0] * size[0], self.centre[1] * size[1]
            reach = max(math.hypot(x - cx, y - cy)
                        for x in (0, size[0]) for y in (0, size[1]))
            gray = radial_gray(size, (cx, cy), reach)
        return colorize(gray, self.stops).convert("RGBA")


def paint_image(paint, size):
    if isinstance(paint, Fill):
        return paint.image(size)
    return Image.new("RGBA", size, tuple(paint[:3]) + (255,))


def font(size, bold=False):
    return ImageFont.truetype(str(FONT_BOLD if bold else FONT_REGULAR), int(size))


# --------------------------------------------------------------------------
# Geometry helpers (coordinates in final pixels)

def mirror_y(points, cy):
    return [(x, 2 * cy - y) for x, y in points]


def rotate(points, degrees, centre):
    cx, cy = centre
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c)
            for x, y in points]


def jagged_circle(rng, cx, cy, radius, corners=9, roughness=0.35):
    """Irregular polygon around a centre, for bites, flames and rubble."""
    step = 2 * math.pi / corners
    start = rng.uniform(0, step)
    return [(cx + math.cos(start + i * step) * radius * rng.uniform(1 - roughness, 1),
             cy + math.sin(start + i * step) * radius * rng.uniform(1 - roughness, 1))
            for i in range(corners)]


def plus_sign(cx, cy, arm, thickness):
    a, t = arm, thickness / 2
    return [(cx - t, cy - a), (cx + t, cy - a), (cx + t, cy - t), (cx + a, cy - t),
            (cx + a, cy + t), (cx + t, cy + t), (cx + t, cy + a), (cx - t, cy + a),
            (cx - t, cy + t), (cx - a, cy + t), (cx - a, cy - t), (cx - t, cy - t)]


# --------------------------------------------------------------------------
# Drawing layer

class Layer:
    """Transparent RGBA drawing surface `scale` times the final size.

    All drawing methods take coordinates and lengths in final pixels."""

    def __init__(self, w, h, scale=SS):
        self.w, self.h, self.k = w, h, scale
        self.img = Image.new("RGBA", (w * scale, h * scale), (0, 0, 0, 0))

    def copy(self):
        other = Layer(self.w, self.h, self.k)
        other.img = self.img.copy()
        return other

    def xy(self, points):
        return [(x * self.k, y * self.k) for x, y in points]

    def box(self, box):
        return [v * self.k for v in box]

    def mask(self, draw):
        m = Image.new("L", self.img.size, 0)
        draw(ImageDraw.Draw(m))
        return m

    def paint(self, mask, paint):
        bbox = mask.getbbox()
        if bbox:
            fill = paint_image(paint, (bbox[2] - bbox[0], bbox[3] - bbox[1]))
            self.img.paste(fill, bbox[:2], mask.crop(bbox))

    def polygon(self, points, paint):
        self.paint(self.mask(lambda d: d.polygon(self.xy(points), fill=255)), paint)

    def ellipse(self, box, paint):
        self.paint(self.mask(lambda d: d.ellipse(self.box(box), fill=255)), paint)

    def circle(self, cx, cy, r, paint):
        self.ellipse((cx - r, cy - r, cx + r, cy + r), paint)

    def rect(self, box, paint, radius=0):
        self.paint(self.mask(lambda d: d.rounded_rectangle(
            self.box(box), radius * self.k, fill=255)), paint)

    def line(self, points, paint, width):
        self.paint(self.mask(lambda d: d.line(
            self.xy(points), fill=255, width=round(width * self.k), joint="curve")), paint)

    def ring(self, cx, cy, radius, width, paint, dashes=0, gap=0.4):
        """Circle outline `width` wide; with `dashes` > 0 cut into that many arcs."""
        def draw(d):
            outer = self.box((cx - radius, cy - radius, cx + radius, cy + radius))
            if dashes:
                seg = 360 / dashes
                for i in range(dashes):
                    d.pieslice(outer, i * seg - 90, (i + 1 - gap) * seg - 90, fill=255)
            else:
                d.ellipse(outer, fill=255)
            r = radius - width
            d.ellipse(self.box((cx - r, cy - r, cx + r, cy + r)), fill=0)
        self.paint(self.mask(draw), paint)

    def text(self, cx, cy, text, size, paint, bold=True):
        f = font(size * self.k, bold)
        self.paint(self.mask(lambda d: d.text(
            (cx * self.k, cy * self.k), text, font=f, fill=255, anchor="mm")), paint)

    def outline(self, colour, width=1.0):
        """Put a `width` pixel border of `colour` around everything drawn."""
        alpha = self.img.getchannel("A")
        grown = alpha.filter(ImageFilter.MaxFilter(2 * round(width * self.k) + 1))
        base = Image.new("RGBA", self.img.size, tuple(colour) + (0,))
        base.putalpha(grown)
        base.alpha_composite(self.img)
        self.img = base

    def mirror(self):
        self.img = ImageOps.mirror(self.img)

    def scaled(self, size=None):
        """Scale down to `size` (default: final size), alpha kept."""
        size = size or (self.w, self.h)
        return self.img.convert("RGBa").resize(size, Image.Resampling.BOX).convert("RGBA")

    def keyed(self):
        """Final-size RGB picture on the magenta colour key, hard-edged."""
        small = self.scaled()
        solid = small.getchannel("A").point(lambda a: 255 if a >= 128 else 0)
        out = Image.new("RGB", small.size, MAGENTA)
        out.paste(small.convert("RGB"), (0, 0), solid)
        return keep_off_key(out, solid)


def keep_off_key(img, solid):
    """Nudge sprite pixels that a 15/16-bit screen would round to magenta."""
    px, sp = img.load(), solid.load()
    for y in range(img.height):
        for x in range(img.width):
            r, g, b = px[x, y]
            if sp[x, y] and r >= 248 and g < 8 and b >= 248:
                px[x, y] = (r, 24, b)
    return img


# --------------------------------------------------------------------------
# Wear and tear, shared by the fighters and the obstacles

def opaque_point(layer, rng, margin=0.0):
    """Random pixel position (in layer pixels) well inside the drawn shape."""
    alpha = layer.img.getchannel("A")
    if margin:
        alpha = alpha.filter(ImageFilter.MinFilter(2 * round(margin * layer.k) + 1))
    px = alpha.load()
    x0, y0, x1, y1 = alpha.getbbox() or layer.img.getbbox()
    for _ in range(2000):
        x, y = rng.uniform(x0, x1 - 1), rng.uniform(y0, y1 - 1)
        if px[int(x), int(y)] > 200:
            return x, y
    return (x0 + x1) / 2, (y0 + y1) / 2


def edge_point(layer, rng):
    """Outermost opaque pixel along a random ray from the shape's centre."""
    px = layer.img.getchannel("A").load()
    x0, y0, x1, y1 = layer.img.getbbox()
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    angle = rng.uniform(0, 2 * math.pi)
    dx, dy = math.cos(angle), math.sin(angle)
    found, r = (cx, cy), 0
    while True:
        r += 1
        x, y = cx + dx * r, cy + dy * r
        if not (0 <= x < layer.img.width and 0 <= y < layer.img.height):
            return found
        if px[int(x), int(y)] > 128:
            found = (x, y)


def stamp(layer, draw, blur=0.0):
    """Draw marks on a clear sheet, soften them by `blur` pixels, and lay them
    over the layer only where the layer is already opaque."""
    sheet = Image.new("RGBA", layer.img.size, (0, 0, 0, 0))
    draw(ImageDraw.Draw(sheet))
    if blur:
        sheet = sheet.filter(ImageFilter.GaussianBlur(blur * layer.k))
    sheet.putalpha(ImageChops.multiply(sheet.getchannel("A"), layer.img.getchannel("A")))
    layer.img.alpha_composite(sheet)


def darken(layer, factor):
    r, g, b, a = layer.img.split()
    r, g, b = (c.point(lambda v: int(v * factor)) for c in (r, g, b))
    layer.img = Image.merge("RGBA", (r, g, b, a))


def scorch(layer, x, y, radius):
    r = radius * layer.k
    stamp(layer, lambda d: d.ellipse((x - r, y - r, x + r, y + r), fill=(26, 18, 12, 225)),
          blur=radius / 2.5)


def crack(layer, rng):
    """Dark jagged fissure, forking once."""
    x, y = opaque_point(layer, rng, margin=1.5)
    angle = rng.uniform(0, 2 * math.pi)
    trunk = [(x, y)]
    for _ in range(rng.randint(4, 7)):
        angle += rng.uniform(-0.8, 0.8)
        step = rng.uniform(1.8, 3.2) * layer.k
        x, y = x + math.cos(angle) * step, y + math.sin(angle) * step
        trunk.append((x, y))
    fork_at = trunk[len(trunk) // 2]
    fork_angle = angle + rng.choice((-1, 1)) * rng.uniform(0.7, 1.3)
    fork = [fork_at]
    for _ in range(3):
        fork_angle += rng.uniform(-0.6, 0.6)
        step = rng.uniform(1.5, 2.5) * layer.k
        fork.append((fork[-1][0] + math.cos(fork_angle) * step,
                     fork[-1][1] + math.sin(fork_angle) * step))
    k = layer.k

    def draw(d):
        d.line([(px + k * 0.5, py + k * 0.5) for px, py in trunk],
               fill=(255, 255, 255, 70), width=max(1, k // 2))
        d.line(trunk, fill=(14, 10, 8, 255), width=k, joint="curve")
        d.line(fork, fill=(14, 10, 8, 230), width=max(1, k * 3 // 4), joint="curve")
    stamp(layer, draw)


def bite(layer, rng, radius):
    """Tear a jagged chunk out of the shape's rim, burnt round the edge.
    Returns the centre and radius of the hole in layer pixels."""
    x, y = edge_point(layer, rng)
    r = radius * layer.k
    scorch(layer, x, y, radius * 1.5)
    hole = jagged_circle(rng, x, y, r, corners=10, roughness=0.45)
    alpha = layer.img.getchannel("A")
    ImageDraw.Draw(alpha).polygon(hole, fill=0)
    layer.img.putalpha(alpha)
    return x, y, r


def rubble(layer, rng, hole, colours):
    """Loose fragments lying in a hole, kept clear of the picture's rim."""
    x, y, r = hole
    draw = ImageDraw.Draw(layer.img)
    lo, hi_x, hi_y = 4 * layer.k, layer.img.width - 4 * layer.k, layer.img.height - 4 * layer.k
    for _ in range(rng.randint(2, 4)):
        px = min(max(x + rng.uniform(-r, r) * 0.6, lo), hi_x)
        py = min(max(y + rng.uniform(-r, r) * 0.6, lo), hi_y)
        size = rng.uniform(0.9, 1.8) * layer.k
        draw.polygon(jagged_circle(rng, px, py, size, corners=5, roughness=0.4),
                     fill=rng.choice(colours) + (255,))


def flame(layer, rng):
    """Small fire burning on the shape."""
    x, y = opaque_point(layer, rng, margin=2)
    draw = ImageDraw.Draw(layer.img)
    for radius, colour in ((3.2, (190, 35, 10)), (2.3, (255, 130, 20)), (1.2, (255, 235, 140))):
        draw.polygon(jagged_circle(rng, x, y, radius * layer.k, corners=8, roughness=0.4),
                     fill=colour + (255,))


def smoke(layer, rng, direction):
    """Trail of grey puffs drifting from a point on the shape along `direction`."""
    x, y = opaque_point(layer, rng, margin=2)
    dx, dy = direction
    draw = ImageDraw.Draw(layer.img)
    w, h = layer.img.size
    for i in range(4):
        r = (1.6 + i * 0.6) * layer.k
        x += (dx * rng.uniform(2.5, 3.5) + rng.uniform(-0.8, 0.8)) * layer.k
        y += (dy * rng.uniform(2.5, 3.5) + rng.uniform(-0.8, 0.8)) * layer.k
        x, y = min(max(x, r), w - r - 1), min(max(y, r), h - r - 1)
        shade = 55 + i * 18
        draw.ellipse((x - r, y - r, x + r, y + r), fill=(shade, shade, shade + 4, 255))


@dataclass
class Wear:
    """One step of damage, added on top of the steps before it."""
    dim: float          # brightness factor
    scorches: int
    cracks: int
    bites: int = 0
    bite_size: float = 4.0
    flames: int = 0
    smokes: int = 0


def wear_down(layer, wear, rng, smoke_dir=(-1, 0), debris=None):
    darken(layer, wear.dim)
    for _ in range(wear.scorches):
        x, y = opaque_point(layer, rng)
        scorch(layer, x, y, rng.uniform(2.5, 4.5))
    for _ in range(wear.cracks):
        crack(layer, rng)
    for _ in range(wear.bites):
        hole = bite(layer, rng, wear.bite_size * rng.uniform(0.8, 1.2))
        if debris:
            rubble(layer, rng, hole, debris)
    for _ in range(wear.flames):
        flame(layer, rng)
    for _ in range(wear.smokes):
        smoke(layer, rng, smoke_dir)


def worn_series(draw, steps, seed, outline, **wear_options):
    """The intact picture, then one picture per wear step, each step adding
    to the damage of the one before; all outlined and keyed."""
    layer = draw()
    rng = random.Random(seed)

    def finish(current):
        done = current.copy()
        done.outline(outline)
        return done.keyed()

    pictures = [finish(layer)]
    for wear in steps:
        wear_down(layer, wear, rng, **wear_options)
        pictures.append(finish(layer))
    return pictures


# --------------------------------------------------------------------------
# Fighters (50 x 50, drawn nose to the right)

FIGHTER_SIZE = 50
GUNMETAL = Fill([(0, (190, 195, 205)), (1, (70, 75, 85))])
DARK_METAL = Fill([(0, (110, 115, 125)), (1, (40, 42, 50))])
EXHAUST = Fill([(0, (255, 240, 150)), (0.5, (255, 150, 30)), (1, (220, 60, 10))], angle=180)


def thruster_flame(layer, x, y, length, half_width):
    """Exhaust flame pointing left from (x, y)."""
    layer.polygon([(x, y - half_width), (x - length, y), (x, y + half_width)], EXHAUST)


def glass_canopy(layer, box, stops):
    layer.ellipse(box, Fill(stops, angle=60))
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    layer.ellipse((x0 + w * 0.25, y0 + h * 0.15, x0 + w * 0.6, y0 + h * 0.42),
                  Fill([(0, (255, 255, 255)), (1, (200, 240, 255))]))


def draw_arrow_fighter(scale=SS):
    """Player 1: slim blue delta fighter with swept wings and two wing guns."""
    hull = Fill([(0, (165, 210, 255)), (0.5, (60, 115, 225)), (1, (22, 42, 120))])
    wing = Fill([(0, (120, 175, 250)), (1, (30, 60, 160))], angle=75)
    layer = Layer(FIGHTER_SIZE, FIGHTER_SIZE, scale)
    for y in (23, 27):
        thruster_flame(layer, 7, y, 6, 1.6)
    for flip, gun_y in ((lambda p: p, 8.2), (lambda p: mirror_y(p, 25), 39.6)):
        layer.polygon(flip([(15, 21), (6, 12), (3, 13), (8, 22)]), DARK_METAL)
        layer.rect((17, gun_y, 31, gun_y + 2.2), GUNMETAL, radius=0.8)
        layer.polygon(flip([(33, 21), (17, 3), (11, 3), (14, 21)]), wing)
        layer.polygon(flip([(17, 3), (11, 3), (12, 6), (18.5, 6)]), (235, 240, 255))
    layer.polygon([(48, 25), (41, 21), (16, 19.8), (7, 21.5), (7, 28.5), (16, 30.2),
                   (41, 29)], hull)
    layer.rect((4.5, 21.5, 8, 24.3), DARK_METAL, radius=0.6)
    layer.rect((4.5, 25.7, 8, 28.5), DARK_METAL, radius=0.6)
    layer.line([(14, 25), (27, 25)], (200, 225, 255), 0.8)
    glass_canopy(layer, (28, 21.8, 41, 28.2), [(0, (140, 240, 255)), (1, (10, 60, 130))])
    return layer


def draw_claw_fighter(scale=SS):
    """Player 2: round red gunship with forward claws, drawn nose right, then turned to face left."""
    hull = Fill([(0, (255, 150, 120)), (0.45, (210, 45, 35)), (1, (95, 10, 15))])
    wing = Fill([(0, (240, 95, 75)), (1, (120, 15, 20))], angle=100)
    layer = Layer(FIGHTER_SIZE, FIGHTER_SIZE, scale)
    for y in (20.5, 29.5):
        thruster_flame(layer, 6, y, 5, 2)
    for flip in (lambda p: p, lambda p: mirror_y(p, 25)):
        layer.polygon(flip([(9, 20), (21, 3), (28, 3), (23, 20)]), wing)
        layer.polygon(flip([(21, 3), (28, 3), (26.5, 6), (19, 6)]), (255, 220, 120))
        layer.polygon(flip([(25, 16), (45, 11), (47, 14.5), (30, 21)]), GUNMETAL)
        layer.polygon(flip([(41, 12), (45, 11), (47, 14.5), (43, 15.3)]), (255, 200, 60))
    layer.rect((5, 17.5, 10, 23.5), DARK_METAL, radius=1)
    layer.rect((5, 26.5, 10, 32.5), DARK_METAL, radius=1)
    layer.rect((35, 23.2, 45, 26.8), GUNMETAL, radius=0.8)
    layer.ellipse((8, 13.5, 38, 36.5), hull)
    layer.ring(23, 25, 10.5, 0.8, (120, 15, 20))
    glass_canopy(layer, (18.5, 19.5, 30.5, 30.5), [(0, (255, 230, 140)), (1, (150, 60, 0))])
    layer.mirror()
    return layer


FIGHTER_WEAR = (
    Wear(dim=0.92, scorches=2, cracks=1),
    Wear(dim=0.88, scorches=2, cracks=2, bites=1, bite_size=3.5, flames=1),
    Wear(dim=0.82, scorches=3, cracks=2, bites=2, bite_size=4.0, flames=1, smokes=1),
)


def make_fighters():
    pictures = {}
    for number, draw, outline, smoke_dir in ((1, draw_arrow_fighter, (8, 14, 40), (-1, 0.3)),
                                             (2, draw_claw_fighter, (40, 6, 8), (1, 0.3))):
        series = worn_series(draw, FIGHTER_WEAR, seed=100 + number, outline=outline,
                             smoke_dir=smoke_dir)
        for hits, picture in enumerate(series):
            suffix = f"hurt{hits}" if hits else ""
            pictures[f"player{number}{suffix}.bmp"] = picture
    return pictures


# --------------------------------------------------------------------------
# Power-up overlays drawn over a fighter (50 x 50)

def make_quad_overlay():
    violet = Fill([(0, (240, 190, 255)), (0.5, (185, 80, 255)), (1, (110, 20, 200))], angle=45)
    layer = Layer(FIGHTER_SIZE, FIGHTER_SIZE)
    layer.ring(25, 25, 24.5, 2.2, violet, dashes=12, gap=0.25)
    for angle in (45, 135, 225, 315):
        spike = rotate([(25, 1.2), (27.2, 5), (25, 8.5), (22.8, 5)], angle, (25, 25))
        layer.polygon(spike, (250, 215, 255))
    layer.text(44.5, 5.5, "4x", 7.5, (245, 220, 255))
    layer.outline((45, 0, 80))
    return layer.keyed()


def speed_streak(layer, x, y, length, paint):
    """Horizontal streak, thick in the middle, pointed at both ends."""
    layer.polygon([(x, y), (x + length * 0.3, y - 1.1), (x + length * 0.7, y - 1.1),
                   (x + length, y), (x + length * 0.7, y + 1.1), (x + length * 0.3, y + 1.1)],
                  paint)


def make_speed_overlay():
    yellow = Fill([(0, (255, 255, 210)), (1, (255, 190, 0))], angle=0)
    layer = Layer(FIGHTER_SIZE, FIGHTER_SIZE)
    for x, y, length in ((6, 2.5, 22), (24, 6, 20), (2, 9.5, 12)):
        speed_streak(layer, x, y, length, yellow)
        speed_streak(layer, 50 - x - length, 50 - y, length, yellow)
    for cx in (2.5, 47.5):
        direction = 1 if cx < 25 else -1
        for dy in (-4.5, 4.5):
            tip = cx + direction * 2
            layer.line([(cx, 25 + dy - 2), (tip, 25 + dy), (cx, 25 + dy + 2)],
                       (255, 225, 60), 1.3)
    layer.outline((70, 45, 0))
    return layer.keyed()


def make_regen_overlay():
    green = Fill([(0, (190, 255, 170)), (1, (30, 190, 60))], angle=45)
    layer = Layer(FIGHTER_SIZE, FIGHTER_SIZE)
    layer.ring(25, 25, 24, 1.8, green, dashes=8, gap=0.45)
    for cx, cy in ((5, 5), (45, 5), (5, 45), (45, 45)):
        layer.polygon(plus_sign(cx, cy, 3.8, 2.4), (210, 255, 200))
    layer.outline((0, 60, 15))
    return layer.keyed()


# --------------------------------------------------------------------------
# Bullet and power-up icons

def make_bullet():
    layer = Layer(12, 6)
    layer.rect((0, 0, 12, 6), (255, 100, 20), radius=3)
    layer.rect((1, 1, 11, 5), (255, 200, 60), radius=2)
    layer.rect((2.5, 2, 9.5, 4), (255, 255, 235), radius=1)
    return layer.keyed()


ICON = 30


def make_health_icon():
    layer = Layer(ICON, ICON)
    layer.rect((2.5, 2.5, 27.5, 27.5), Fill([(0, (255, 255, 255)), (1, (175, 180, 192))]),
               radius=4)
    layer.rect((4.5, 4.5, 25.5, 25.5), Fill([(0, (235, 238, 245)), (1, (205, 210, 220))]),
               radius=3)
    layer.polygon(plus_sign(15, 15, 9, 6.2), Fill([(0, (255, 110, 95)), (1, (175, 10, 15))]))
    layer.outline((35, 35, 45))
    return layer.keyed()


def make_quad_icon():
    layer = Layer(ICON, ICON)
    layer.circle(15, 15, 13.5, Fill([(0, (245, 190, 255)), (0.45, (160, 55, 235)),
                                     (1, (55, 5, 105))], centre=(0.32, 0.28)))
    layer.text(15, 15.5, "4x", 13, (255, 255, 255))
    layer.outline((30, 0, 55))
    return layer.keyed()


def make_speed_icon():
    layer = Layer(ICON, ICON)
    layer.circle(15, 15, 13.5, Fill([(0, (70, 80, 140)), (1, (12, 14, 38))], centre=(0.35, 0.3)))
    layer.ring(15, 15, 13.5, 1.4, (255, 200, 40))
    layer.polygon([(18, 3.5), (8, 16.5), (14, 16.5), (11, 26.5), (22.5, 12.5), (16.5, 12.5),
                   (20.5, 3.5)], Fill([(0, (255, 255, 190)), (1, (255, 165, 0))]))
    layer.outline((35, 25, 0))
    return layer.keyed()


def make_regen_icon():
    layer = Layer(ICON, ICON)
    green = Fill([(0, (170, 255, 160)), (0.5, (50, 200, 70)), (1, (10, 110, 30))])
    layer.circle(10, 11, 7, green)
    layer.circle(20, 11, 7, green)
    layer.polygon([(3.4, 13.5), (26.6, 13.5), (15, 27)], green)
    layer.polygon(plus_sign(15, 14.5, 6, 3.4), (255, 255, 255))
    layer.outline((5, 45, 12))
    return layer.keyed()


# --------------------------------------------------------------------------
# Obstacles (64 x 64): a steel crate and a boulder, each intact and worn

BLOCK = 64
CENTRE = (BLOCK / 2, BLOCK / 2)


def rivet(layer, cx, cy):
    layer.circle(cx, cy, 1.5, Fill([(0, (235, 240, 245)), (1, (70, 75, 85))], angle=45))


def draw_crate(scale=SS):
    steel = Fill([(0, (185, 195, 205)), (1, (80, 90, 104))], angle=45)
    recess = Fill([(0, (70, 78, 92)), (1, (128, 138, 150))], angle=45)
    hazard = Fill([(0, (255, 215, 60)), (1, (200, 130, 10))], angle=45)
    layer = Layer(BLOCK, BLOCK, scale)
    layer.rect((2, 2, 62, 62), steel, radius=4)
    layer.rect((9, 9, 55, 55), recess)
    for ends in (((10, 10), (54, 54)), ((54, 10), (10, 54))):
        layer.line(ends, (40, 45, 55), 8)
        layer.line(ends, steel, 6)
    bracket = [(3, 2), (17, 2), (17, 7), (7, 7), (7, 17), (2, 17), (2, 3)]
    for quarter in range(4):
        layer.polygon(rotate(bracket, 90 * quarter, CENTRE), hazard)
        rx, ry = rotate([(4.3, 4.3)], 90 * quarter, CENTRE)[0]
        rivet(layer, rx, ry)
    for x, y in ((32, 5), (32, 59), (5, 32), (59, 32), (32, 32)):
        rivet(layer, x, y)
    return layer


def rock_outline(rng):
    corners = 11
    return [(CENTRE[0] + math.cos(2 * math.pi * i / corners) * rng.uniform(27.5, 31),
             CENTRE[1] + math.sin(2 * math.pi * i / corners) * rng.uniform(27.5, 31))
            for i in range(corners)]


def draw_boulder(scale=SS):
    """Faceted rock: a flat top face ringed by sloped facets lit from the top left."""
    rng = random.Random(7)
    outer = rock_outline(rng)
    apex = (29, 28)
    inner = [(apex[0] + (x - apex[0]) * 0.55, apex[1] + (y - apex[1]) * 0.55) for x, y in outer]
    light = math.radians(-135)
    layer = Layer(BLOCK, BLOCK, scale)
    for i in range(len(outer)):
        j = (i + 1) % len(outer)
        mx, my = (outer[i][0] + outer[j][0]) / 2, (outer[i][1] + outer[j][1]) / 2
        facing = math.atan2(my - apex[1], mx - apex[0])
        shade = 0.62 + 0.38 * math.cos(facing - light)
        colour = tuple(int(c * shade) for c in (176, 163, 148))
        layer.polygon([inner[i], outer[i], outer[j], inner[j]], colour)
    layer.polygon(inner, Fill([(0, (178, 168, 154)), (1, (140, 130, 118))], angle=45))
    speckle(layer, rng, outer)
    return layer


def speckle(layer, rng, outline):
    """Grain of lighter and darker flecks inside the polygon `outline`."""
    inside = layer.mask(lambda d: d.polygon(layer.xy(outline), fill=255)).load()
    draw = ImageDraw.Draw(layer.img)
    for _ in range(120):
        x, y = rng.uniform(2, BLOCK - 2), rng.uniform(2, BLOCK - 2)
        if not inside[int(x * layer.k), int(y * layer.k)]:
            continue
        r = rng.uniform(0.3, 0.7) * layer.k
        tone = rng.choice(((110, 102, 92), (186, 178, 166), (128, 120, 108)))
        draw.ellipse((x * layer.k - r, y * layer.k - r, x * layer.k + r, y * layer.k + r),
                     fill=tone + (255,))


BLOCK_WEAR = (
    Wear(dim=0.96, scorches=2, cracks=2),
    Wear(dim=0.92, scorches=1, cracks=3, bites=2, bite_size=6),
    Wear(dim=0.88, scorches=2, cracks=3, bites=3, bite_size=8),
)


def make_obstacles():
    pictures = {}
    sets = ((1, draw_crate, (18, 20, 26), [(95, 105, 118), (150, 160, 170), (200, 150, 30)]),
            (2, draw_boulder, (28, 24, 20), [(120, 112, 100), (160, 150, 136), (90, 84, 76)]))
    for number, draw, outline, debris in sets:
        series = worn_series(draw, BLOCK_WEAR, seed=200 + number, outline=outline,
                             debris=debris)
        for damage, picture in enumerate(series):
            pictures[f"obstacle{number}pic{damage + 1}.bmp"] = picture
    return pictures


# --------------------------------------------------------------------------
# Full-screen pictures

def starfield(img, rng, count, bottom):
    """Scatter stars of varied brightness over `img` above y = `bottom`."""
    glow = Image.new("RGBA", img.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    glow_draw = ImageDraw.Draw(glow)
    for _ in range(count):
        x, y = rng.uniform(0, img.width), rng.uniform(0, bottom)
        level = rng.random() ** 2.5
        tint = rng.choice(((255, 255, 255), (200, 220, 255), (255, 230, 200)))
        colour = tuple(int(40 + (c - 40) * (0.3 + 0.7 * level)) for c in tint)
        r = 0.6 + level * 1.1
        draw.ellipse((x - r, y - r, x + r, y + r), fill=colour)
        if level > 0.6:
            glow_draw.ellipse((x - 5, y - 5, x + 5, y + 5), fill=tint + (90,))
            glow_draw.line([(x - 9, y), (x + 9, y)], fill=tint + (160,), width=1)
            glow_draw.line([(x, y - 9), (x, y + 9)], fill=tint + (160,), width=1)
    img.alpha_composite(glow.filter(ImageFilter.GaussianBlur(1.5)))


def vertical_gradient(size, stops):
    return colorize(linear_gray(size, 90), stops).convert("RGBA")


def perspective_grid(img, horizon, colour):
    """Receding floor grid below the horizon, vanishing at the screen centre."""
    w, h = img.size
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    cx = w / 2
    for i in range(-14, 15):
        draw.line([(cx + i * 14, horizon), (cx + i * 140, h)], fill=colour + (150,), width=2)
    depth = 1.0
    while True:
        y = horizon + (h - horizon) / depth
        if y - horizon < 4:
            break
        fade = int(150 * min(1.0, (y - horizon) / 60))
        draw.line([(0, y), (w, y)], fill=colour + (fade,), width=2)
        depth *= 1.45
    img.alpha_composite(layer.filter(ImageFilter.GaussianBlur(3)))
    img.alpha_composite(layer)


def planet(img, cx, cy, radius):
    """Shaded planet in a tilted ring whose near half passes in front of it."""
    span = radius + 40
    body = Layer(2 * span, 2 * span, 2)
    body.circle(span, span, radius,
                Fill([(0, (255, 200, 160)), (0.35, (205, 85, 125)), (1, (35, 8, 45))],
                     centre=(0.3, 0.3)))
    ring = Layer(2 * span, 2 * span, 2)
    ring.ring(span, span, span - 4, 4, (250, 190, 220))
    squashed = ring.img.resize((ring.img.width, ring.img.height // 4))
    scene = Image.new("RGBA", body.img.size, (0, 0, 0, 0))
    scene.paste(squashed, (0, (scene.height - squashed.height) // 2))
    near_half = scene.copy()
    ImageDraw.Draw(near_half).rectangle((0, 0, scene.width, scene.height // 2),
                                        fill=(0, 0, 0, 0))
    scene.alpha_composite(body.img)
    scene.alpha_composite(near_half)
    body.img = scene.rotate(-20, resample=Image.Resampling.BICUBIC)
    img.alpha_composite(body.scaled(), (int(cx - span), int(cy - span)))


def text_layer(size, xy, text, fnt, paint, stroke=0, stroke_colour=(0, 0, 0),
               glow_colour=None, glow_radius=0, anchor="mm"):
    """Text with optional dark stroke and soft coloured glow, as an RGBA layer."""
    layer = Image.new("RGBA", size, (0, 0, 0, 0))
    if glow_colour:
        halo = Image.new("L", size, 0)
        ImageDraw.Draw(halo).text(xy, text, font=fnt, fill=255, anchor=anchor,
                                  stroke_width=stroke + glow_radius // 2)
        halo = halo.filter(ImageFilter.GaussianBlur(glow_radius))
        glow = Image.new("RGBA", size, glow_colour + (0,))
        glow.putalpha(halo)
        layer.alpha_composite(glow)
    if stroke:
        ImageDraw.Draw(layer).text(xy, text, font=fnt, fill=stroke_colour + (255,),
                                   anchor=anchor, stroke_width=stroke,
                                   stroke_fill=stroke_colour + (255,))
    letters = Image.new("L", size, 0)
    ImageDraw.Draw(letters).text(xy, text, font=fnt, fill=255, anchor=anchor)
    bbox = letters.getbbox()
    fill = paint_image(paint, (bbox[2] - bbox[0], bbox[3] - bbox[1]))
    layer.paste(fill, bbox[:2], letters.crop(bbox))
    return layer


def laser_bolt(img, x0, x1, y, colour):
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    draw.line([(x0, y), (x1, y)], fill=colour + (255,), width=7)
    img.alpha_composite(layer.filter(ImageFilter.GaussianBlur(5)))
    draw.line([(x0, y), (x1, y)], fill=(255, 255, 240, 255), width=3)
    img.alpha_composite(layer)


def controls_panel(img, box):
    """Rounded translucent panel listing each player's keys."""
    x0, y0, x1, y1 = box
    panel = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ImageDraw.Draw(panel).rounded_rectangle(box, 14, fill=(8, 6, 24, 200),
                                            outline=(130, 100, 220, 255), width=2)
    img.alpha_composite(panel)
    draw = ImageDraw.Draw(img)
    label_font, body_font = font(19, bold=True), font(19)
    rows = (("Player 1", (120, 180, 255), "W A S D move  \u00b7  Left Ctrl fires"),
            ("Player 2", (255, 120, 110), "Arrow keys move  \u00b7  Right Ctrl fires  \u00b7  or mouse"),
            ("Tab", (200, 170, 255), "console  \u00b7  Escape in a match quits"))
    row_h = (y1 - y0 - 24) / len(rows)
    for i, (label, colour, text) in enumerate(rows):
        y = y0 + 12 + row_h * (i + 0.5)
        draw.text((x0 + 28, y), label, font=label_font, fill=colour, anchor="lm")
        draw.text((x0 + 150, y), text, font=body_font, fill=(230, 230, 245), anchor="lm")


HORIZON = 405               # splash screen: where the sky meets the grid floor


def splash_sky(rng):
    h = SCREEN[1]
    img = vertical_gradient(SCREEN, [(0, (4, 3, 18)), (0.45, (30, 12, 62)),
                                     (HORIZON / h, (130, 40, 110)),
                                     (HORIZON / h + 0.001, (22, 8, 40)), (1, (10, 4, 22))])
    starfield(img, rng, 260, HORIZON - 30)
    planet(img, 735, 70, 52)
    haze = Image.new("RGBA", SCREEN, (0, 0, 0, 0))
    ImageDraw.Draw(haze).ellipse((100, HORIZON - 40, 700, HORIZON + 40),
                                 fill=(255, 90, 170, 120))
    img.alpha_composite(haze.filter(ImageFilter.GaussianBlur(30)))
    perspective_grid(img, HORIZON, (220, 70, 255))
    return img


def splash_fighters(img):
    """The two fighters, large, facing each other and firing."""
    for draw, x, y in ((draw_arrow_fighter, 12, 240), (draw_claw_fighter, 648, 240)):
        picture = draw(scale=12)
        picture.outline((8, 8, 20))
        img.alpha_composite(picture.scaled((140, 140)), (x, y))
    laser_bolt(img, 152, 176, 310, (60, 150, 255))
    laser_bolt(img, 624, 648, 310, (255, 80, 60))


def splash_lettering(img):
    mid = SCREEN[0] // 2
    title_paint = Fill([(0, (255, 250, 200)), (0.5, (255, 200, 60)), (1, (235, 90, 30))])
    img.alpha_composite(text_layer(SCREEN, (mid, 118), "Harkwin", font(132, bold=True),
                                   title_paint, stroke=5, stroke_colour=(40, 8, 40),
                                   glow_colour=(255, 120, 200), glow_radius=14))
    img.alpha_composite(text_layer(SCREEN, (mid, 212), "Two pilots.  One arena.  Three hits.",
                                   font(22), (215, 200, 255)))
    img.alpha_composite(text_layer(SCREEN, (mid, 312), "Press Return to start",
                                   font(36, bold=True), (255, 255, 255), stroke=2,
                                   stroke_colour=(30, 10, 50), glow_colour=(120, 200, 255),
                                   glow_radius=10))
    img.alpha_composite(text_layer(SCREEN, (mid, 352), "(Escape works too)", font(17),
                                   (200, 190, 230)))


def make_splash():
    img = splash_sky(random.Random(42))
    splash_fighters(img)
    splash_lettering(img)
    controls_panel(img, (70, 450, 730, 578))
    return img.convert("RGB")


def floor_tiles(img, rng, tile):
    """Dark steel floor plates: per-plate shade, bevelled edges, dark seams."""
    draw = ImageDraw.Draw(img)
    w, h = img.size
    for ty in range(0, h, tile):
        for tx in range(0, w, tile):
            base = (27, 32, 44) if tx < w // 2 else (42, 29, 34)
            shade = rng.uniform(-5, 5)
            colour = tuple(int(c + shade) for c in base)
            draw.rectangle((tx, ty, tx + tile - 1, ty + tile - 1), fill=colour)
            draw.line([(tx + 1, ty + 1), (tx + tile - 2, ty + 1)],
                      fill=tuple(c + 16 for c in colour))
            draw.line([(tx + 1, ty + 1), (tx + 1, ty + tile - 2)],
                      fill=tuple(c + 10 for c in colour))
            draw.line([(tx + 1, ty + tile - 2), (tx + tile - 2, ty + tile - 2)],
                      fill=tuple(c - 10 for c in colour))
            draw.line([(tx + tile - 2, ty + 1), (tx + tile - 2, ty + tile - 2)],
                      fill=tuple(c - 10 for c in colour))
            draw.rectangle((tx, ty, tx + tile - 1, ty), fill=(10, 11, 15))
            draw.rectangle((tx, ty, tx, ty + tile - 1), fill=(10, 11, 15))
            for cx, cy in ((tx + 5, ty + 5), (tx + tile - 6, ty + 5),
                           (tx + 5, ty + tile - 6), (tx + tile - 6, ty + tile - 6)):
                draw.ellipse((cx - 1.5, cy - 1.5, cx + 1.5, cy + 1.5),
                             fill=tuple(c + 22 for c in colour))


def floor_grates(img, rng, tile, count):
    """Vent grilles on a few plates, away from the centre line."""
    draw = ImageDraw.Draw(img)
    cols, rows = img.width // tile, img.height // tile
    for _ in range(count):
        col = rng.choice([c for c in range(cols) if c not in (cols // 2 - 1, cols // 2)])
        row = rng.randrange(rows)
        x, y = col * tile + 10, row * tile + 10
        draw.rectangle((x, y, x + tile - 20, y + tile - 20), fill=(14, 15, 20),
                       outline=(70, 76, 90))
        for i in range(5):
            sy = y + 4 + i * 6
            draw.rectangle((x + 4, sy, x + tile - 24, sy + 2), fill=(6, 6, 9))


def floor_stains(img, rng, count):
    stains = Image.new("RGBA", img.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(stains)
    for _ in range(count):
        x, y = rng.uniform(0, img.width), rng.uniform(0, img.height)
        rx, ry = rng.uniform(10, 40), rng.uniform(8, 28)
        draw.ellipse((x - rx, y - ry, x + rx, y + ry), fill=(5, 5, 8, rng.randint(40, 90)))
    img.alpha_composite(stains.filter(ImageFilter.GaussianBlur(8)))


def grain(img, rng, strength):
    noise = Image.frombytes("L", img.size, rng.randbytes(img.width * img.height))
    noise = noise.filter(ImageFilter.GaussianBlur(0.6)).convert("RGBA")
    return Image.blend(img, noise, strength)


def centre_line(img):
    """Glowing divider at x = 400 with a centre circle around the middle."""
    w, h = img.size
    cx, cy = w // 2, h // 2
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    draw.rectangle((cx - 3, 0, cx + 2, h), fill=(170, 150, 255, 255))
    draw.ellipse((cx - 70, cy - 70, cx + 70, cy + 70), outline=(170, 150, 255, 255), width=4)
    img.alpha_composite(layer.filter(ImageFilter.GaussianBlur(9)))
    img.alpha_composite(layer.filter(ImageFilter.GaussianBlur(3)))
    core = Image.new("RGBA", img.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(core)
    draw.rectangle((cx - 2, 0, cx + 1, h), fill=(235, 235, 255, 255))
    draw.ellipse((cx - 69, cy - 69, cx + 69, cy + 69), outline=(220, 215, 255, 230), width=2)
    img.alpha_composite(core)


def vignette(img, strength):
    """Darken towards the corners."""
    w, h = img.size
    shade = radial_gray((w // 4, h // 4), (w / 8, h / 8), math.hypot(w / 8, h / 8))
    shade = shade.resize(img.size, Image.Resampling.BILINEAR).point(
        lambda v: int(strength * (v / 255) ** 2))
    dark = Image.new("RGBA", img.size, (0, 0, 0, 0))
    dark.putalpha(shade)
    img.alpha_composite(dark)


def arena_border(img):
    w, h = img.size
    draw = ImageDraw.Draw(img)
    draw.rectangle((0, 0, w - 1, h - 1), outline=(70, 78, 96), width=5)
    draw.rectangle((5, 5, w - 6, h - 6), outline=(8, 9, 12), width=2)


def make_background():
    rng = random.Random(1234)
    tile = 50
    img = Image.new("RGBA", SCREEN, (0, 0, 0, 255))
    floor_tiles(img, rng, tile)
    floor_grates(img, rng, tile, 10)
    floor_stains(img, rng, 18)
    img = grain(img, rng, 0.07)
    vignette(img, 110)
    centre_line(img)
    arena_border(img)
    return img.convert("RGB")


# --------------------------------------------------------------------------
# Sound synthesis

def n_samples(seconds):
    return int(round(seconds * RATE))


def sine(phase):
    return math.sin(2 * math.pi * phase)


def soft_square(phase):
    return math.tanh(4 * math.sin(2 * math.pi * phase))


def saw(phase):
    return 2 * (phase % 1.0) - 1


def triangle(phase):
    p = phase % 1.0
    return 4 * p - 1 if p < 0.5 else 3 - 4 * p


def pulse(phase, duty=0.3):
    return 1.0 if phase % 1.0 < duty else -1.0


def oscillate(freq_at, n, shape):
    """`n` samples of `shape`, with the frequency at sample i given by freq_at(i)."""
    out, phase = [], 0.0
    for i in range(n):
        out.append(shape(phase))
        phase += freq_at(i) / RATE
    return out


def glide(f0, f1, n):
    """Exponential frequency slide from f0 to f1 over n samples."""
    ratio = f1 / f0
    return lambda i: f0 * ratio ** (i / n)


def lowpass(samples, cutoff):
    a = 1 - math.exp(-2 * math.pi * cutoff / RATE)
    out, y = [], 0.0
    for s in samples:
        y += a * (s - y)
        out.append(y)
    return out


def highpass(samples, cutoff):
    smooth = lowpass(samples, cutoff)
    return [s - l for s, l in zip(samples, smooth)]


def noise(rng, n):
    return [rng.uniform(-1, 1) for _ in range(n)]


def envelope(n, attack, release, tau=None):
    """Gain per sample: linear attack, optional exponential decay (time
    constant tau seconds), and a linear fade over the last `release` seconds."""
    a, r = max(1, n_samples(attack)), max(1, n_samples(release))
    out = []
    for i in range(n):
        g = min(1.0, i / a)
        if tau:
            g *= math.exp(-i / (tau * RATE))
        if i > n - r:
            g *= (n - i) / r
        out.append(g)
    return out


def shaped(samples, gains):
    return [s * g for s, g in zip(samples, gains)]


def mixed(*tracks):
    """Sum tracks given as (samples, gain) pairs; the result is as long as the longest."""
    out = [0.0] * max(len(t) for t, _ in tracks)
    for track, gain in tracks:
        for i, s in enumerate(track):
            out[i] += s * gain
    return out


def normalised(samples, peak):
    top = max(abs(s) for s in samples) or 1.0
    return [s * peak / top for s in samples]


def saturated(samples, drive):
    """Soft-clip: rounds off peaks so the body of the sound can sit louder."""
    return [math.tanh(drive * s) for s in normalised(samples, 1.0)]


def midi_freq(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def write_wav(path, samples, peak=0.85):
    ints = array("h", (int(round(s * 32767)) for s in normalised(samples, peak)))
    if sys.byteorder == "big":
        ints.byteswap()
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(ints.tobytes())


# --------------------------------------------------------------------------
# Sound effects

def explosion_sound():
    rng = random.Random(11)
    n = n_samples(0.55)
    burst = lowpass(noise(rng, n), 1400)
    burst = shaped(burst, envelope(n, 0.003, 0.05, tau=0.12))
    crackle = shaped(highpass(noise(rng, n), 2000), envelope(n, 0.001, 0.01, tau=0.025))
    rumble = shaped(oscillate(glide(70, 32, n), n, sine), envelope(n, 0.01, 0.08, tau=0.22))
    body = mixed((burst, 1.0), (crackle, 0.5), (rumble, 0.9))
    return saturated(body, 1.8)


def shooting_sound():
    rng = random.Random(12)
    n = n_samples(0.15)
    zap = oscillate(glide(1700, 240, n), n, soft_square)
    fizz = highpass(noise(rng, n), 3000)
    return shaped(mixed((zap, 1.0), (fizz, 0.15)), envelope(n, 0.002, 0.03, tau=0.06))


def quad_sound():
    n = n_samples(0.6)
    rise = n_samples(0.25)
    bend = lambda base: (lambda i: base * (0.75 + 0.25 * min(1.0, i / rise)))
    voices = [(oscillate(bend(f), n, saw), g)
              for f, g in ((110, 1.0), (110.6, 0.8), (164.8, 0.7), (220, 0.5), (277.2, 0.35))]
    sub = oscillate(bend(55), n, sine)
    chord = lowpass(mixed(*voices), 1800)
    return shaped(mixed((chord, 1.0), (sub, 0.9)), envelope(n, 0.02, 0.22))


def speed_sound():
    n = n_samples(0.4)
    sweep = oscillate(glide(260, 2200, n), n, soft_square)
    flutter = [0.65 + 0.35 * math.sin(2 * math.pi * 28 * i / RATE) for i in range(n)]
    return lowpass(shaped(shaped(sweep, flutter), envelope(n, 0.005, 0.1)), 5000)


def bell(freq, n):
    """Soft bell tone: a sine with a little octave shimmer, fading out."""
    tone = mixed((oscillate(lambda i: freq, n, sine), 1.0),
                 (oscillate(lambda i: freq * 2.01, n, sine), 0.25))
    return shaped(tone, envelope(n, 0.004, 0.03, tau=0.12))


def regeneration_sound():
    n = n_samples(0.6)
    out = [0.0] * n
    notes = ((0.00, 76), (0.07, 79), (0.14, 84), (0.21, 88), (0.28, 91), (0.36, 96))
    for start, note in notes:
        offset = n_samples(start)
        for i, s in enumerate(bell(midi_freq(note), n - offset)):
            out[offset + i] += s * 0.6
    return shaped(out, envelope(n, 0.002, 0.08))


# --------------------------------------------------------------------------
# Music loop: 8 bars in A minor at 126 beats per minute

STEP = RATE * 5 // 42       # samples per sixteenth note at 126 bpm
STEPS_PER_BAR = 16
CHORDS = (                  # (bass root, pad notes) per bar
    (45, (57, 60, 64)), (41, (57, 60, 65)), (48, (55, 60, 64)), (43, (55, 59, 62)),
    (45, (57, 60, 64)), (41, (57, 60, 65)), (43, (55, 59, 62)), (40, (56, 59, 64)),
)
MELODY = (                  # per bar: (step, length in steps, note)
    ((0, 3, 69), (3, 3, 72), (6, 2, 76), (8, 2, 74), (10, 2, 72), (12, 4, 69)),
    ((0, 3, 69), (3, 3, 72), (6, 4, 77), (10, 2, 76), (12, 4, 72)),
    ((0, 3, 67), (3, 3, 72), (6, 2, 76), (8, 4, 79), (12, 4, 76)),
    ((0, 3, 74), (3, 3, 71), (6, 2, 67), (8, 2, 69), (10, 2, 71), (12, 4, 74)),
    ((0, 2, 76), (2, 4, 81), (6, 2, 79), (8, 2, 76), (10, 2, 72), (12, 4, 69)),
    ((0, 3, 77), (3, 3, 76), (6, 2, 72), (8, 4, 69), (12, 4, 72)),
    ((0, 3, 74), (3, 3, 79), (6, 2, 71), (8, 4, 74), (12, 4, 67)),
    ((0, 2, 71), (2, 2, 76), (4, 4, 80), (8, 4, 83), (12, 2, 68), (14, 2, 71)),
)
BASS_PATTERN = (0, 0, 12, 0, 0, 12, 0, 7)   # eighth notes, semitones above the root


class Loop:
    """Mixing buffer whose end wraps to its start, so tails ring on into the
    next pass and the loop has no seam."""

    def __init__(self, length):
        self.buf = [0.0] * length

    def add(self, sound, start, gain):
        n = len(self.buf)
        for j, s in enumerate(sound):
            self.buf[(start + j) % n] += s * gain

    def echo(self, delay, gain):
        n, src = len(self.buf), self.buf[:]
        self.buf = [s + src[(i - delay) % n] * gain for i, s in enumerate(src)]


def kick():
    n = n_samples(0.3)
    return shaped(oscillate(glide(150, 42, n_samples(0.12)), n, sine),
                  envelope(n, 0.001, 0.05, tau=0.12))


def snare(rng):
    n = n_samples(0.2)
    rattle = shaped(highpass(noise(rng, n), 1200), envelope(n, 0.001, 0.03, tau=0.06))
    thump = shaped(oscillate(glide(220, 160, n), n, sine), envelope(n, 0.001, 0.03, tau=0.04))
    return mixed((rattle, 0.8), (thump, 0.6))


def hihat(rng, length):
    n = n_samples(length)
    return shaped(highpass(noise(rng, n), 6000), envelope(n, 0.001, 0.01, tau=length / 3))


def bass_note(note, n):
    tone = lowpass(oscillate(lambda i: midi_freq(note), n, saw), 700)
    return shaped(tone, envelope(n, 0.004, 0.02, tau=0.18))


def lead_note(note, n):
    freq = midi_freq(note)
    vibrato = lambda i: freq * (1 + 0.006 * math.sin(2 * math.pi * 5.5 * i / RATE)
                                * min(1.0, i / (0.15 * RATE)))
    tone = lowpass(oscillate(vibrato, n, pulse), 3200)
    gains = [0.55 + 0.45 * math.exp(-i / (0.08 * RATE)) for i in range(n)]
    return shaped(shaped(tone, gains), envelope(n, 0.006, 0.04))


def pad_chord(notes, n):
    voices = [(oscillate(lambda i, f=midi_freq(m): f, n, triangle), 1.0) for m in notes]
    return shaped(mixed(*voices), envelope(n, 0.25, 0.3))


def drum_track(loop, rng, bars):
    sounds = {"kick": kick(), "snare": snare(rng), "hat": hihat(rng, 0.045),
              "open": hihat(rng, 0.14)}
    for bar in range(bars):
        base = bar * STEPS_PER_BAR
        for step in range(STEPS_PER_BAR):
            at = (base + step) * STEP
            if step % 4 == 0:
                loop.add(sounds["kick"], at, 0.9)
            if step in (4, 12):
                loop.add(sounds["snare"], at, 0.55)
            if step % 4 == 2:
                loop.add(sounds["open"], at, 0.18)
            elif step % 2 == 1:
                loop.add(sounds["hat"], at, 0.10)
        if bar == bars - 1:
            for step in (13, 14, 15):
                loop.add(sounds["snare"], (base + step) * STEP, 0.3 + 0.1 * (step - 13))


def music_loop():
    rng = random.Random(99)
    bars = len(CHORDS)
    length = bars * STEPS_PER_BAR * STEP
    drums, bass, lead, pad = Loop(length), Loop(length), Loop(length), Loop(length)
    drum_track(drums, rng, bars)
    for bar, ((root, chord), phrase) in enumerate(zip(CHORDS, MELODY)):
        base = bar * STEPS_PER_BAR * STEP
        for eighth, offset in enumerate(BASS_PATTERN):
            bass.add(bass_note(root + offset, 2 * STEP), base + eighth * 2 * STEP, 1.0)
        pad.add(pad_chord(chord, STEPS_PER_BAR * STEP), base, 1.0)
        for step, steps, note in phrase:
            lead.add(lead_note(note, steps * STEP - STEP // 4), base + step * STEP, 1.0)
    lead.echo(3 * STEP, 0.3)
    return saturated(mixed((drums.buf, 1.0), (bass.buf, 0.42), (lead.buf, 0.2),
                           (pad.buf, 0.07)), 1.6)


# --------------------------------------------------------------------------
# Output

def save_bmp(name, img):
    img.save(DATA / name, format="BMP")


def save_jpeg(name, img):
    img.save(DATA / name, format="JPEG", quality=90, subsampling=0, optimize=False)


def write_pictures():
    save_jpeg("splash.jpg", make_splash())
    save_jpeg("background.jpg", make_background())
    for name, img in {**make_fighters(), **make_obstacles()}.items():
        save_bmp(name, img)
    for name, make in (("quadOnPlayer.bmp", make_quad_overlay),
                       ("speedOnPlayer.bmp", make_speed_overlay),
                       ("regenOnPlayer.bmp", make_regen_overlay),
                       ("bullet.bmp", make_bullet),
                       ("health.bmp", make_health_icon),
                       ("quad.bmp", make_quad_icon),
                       ("speed.bmp", make_speed_icon),
                       ("regen.bmp", make_regen_icon)):
        save_bmp(name, make())


def write_sounds():
    for name, make, peak in (("explosion.wav", explosion_sound, 0.9),
                             ("shooting.wav", shooting_sound, 0.85),
                             ("quad.wav", quad_sound, 0.85),
                             ("speed.wav", speed_sound, 0.75),
                             ("regeneration.wav", regeneration_sound, 0.7),
                             ("music.wav", music_loop, 0.8)):
        write_wav(DATA / name, make(), peak)


def copy_font():
    shutil.copyfile(FONT_REGULAR, DATA / "font.ttf")
    shutil.copyfile(FONT_LICENSE, DATA / "font-LICENSE.txt")


def main():
    DATA.mkdir(exist_ok=True)
    copy_font()
    write_pictures()
    write_sounds()
    for path in sorted(DATA.iterdir()):
        print(f"{path.stat().st_size:9d}  data/{path.name}")


if __name__ == "__main__":
    main()
