import random, math, sys
from PIL import Image, ImageDraw, ImageFilter
W, H = 1200, 800
rng = random.Random(7)
def lerp(a, b, t): return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))
img = Image.new("RGB", (W, H))
px = img.load()
horizon = 520
sun = (840, 380)
# Sky: deep blue above, warm near the horizon, brighter around the sun.
for y in range(horizon):
    t = y / horizon
    base = lerp((38, 78, 140), (246, 196, 140), t ** 1.6)
    for x in range(W):
        d = math.hypot(x - sun[0], y - sun[1])
        glow = math.exp(-d / 160) * 0.85
        px[x, y] = lerp(base, (255, 244, 214), min(1, glow))
draw = ImageDraw.Draw(img)
draw.ellipse([sun[0] - 34, sun[1] - 34, sun[0] + 34, sun[1] + 34], fill=(255, 250, 232))
def ridge(y0, rough, n=9):
    pts = [y0 + rng.uniform(-rough, rough), y0 + rng.uniform(-rough, rough)]
    for level in range(n):
        new = []
        for i in range(len(pts) - 1):
            new += [pts[i], (pts[i] + pts[i + 1]) / 2 + rng.uniform(-rough, rough)]
        new.append(pts[-1])
        pts = new
        rough *= 0.55
    step = W / (len(pts) - 1)
    return [(i * step, p) for i, p in enumerate(pts)]
layers = [(430, 110, (120, 130, 165)), (470, 80, (78, 98, 120)), (505, 45, (40, 66, 56))]
for y0, rough, colour in layers:
    pts = ridge(y0, rough)
    draw.polygon(pts + [(W, horizon + 5), (0, horizon + 5)], fill=colour)
# The lake: the sky mirrored, darker, with ripples.
for y in range(horizon, H):
    t = (y - horizon) / (H - horizon)
    sy = max(0, horizon - 1 - int((y - horizon) * 0.9))
    for x in range(W):
        r, g, b = px[min(W - 1, max(0, x + int(3 * math.sin(y * 0.35 + x * 0.01)))), sy]
        k = 0.62 - 0.25 * t
        px[x, y] = (int(r * k + 10), int(g * k + 22), int(b * k + 34))
draw.rectangle([0, horizon, W, horizon + 3], fill=(34, 52, 44))
img = img.filter(ImageFilter.GaussianBlur(0.8))
# Grain, as a camera's sensor gives.
px = img.load()
for y in range(H):
    for x in range(W):
        n = rng.gauss(0, 4)
        r, g, b = px[x, y]
        px[x, y] = tuple(max(0, min(255, int(c + n))) for c in (r, g, b))
img.save(sys.argv[1], quality=90)
