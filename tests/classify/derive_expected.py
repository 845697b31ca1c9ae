#!/usr/bin/env python3
"""Derives the last-bit expectations of the classification tests by exact rational arithmetic,
independently of the C++ code: every value is a Fraction, rounded to 64 significant bits
(extended) or 53 (double), to nearest with ties to even, exactly where the measures and the
moments round. The value texts use exact decimals. Run it to check the constants in the tests:
it asserts each one and prints nothing else but "ok".
"""
from decimal import ROUND_HALF_EVEN, ROUND_HALF_UP, Decimal, getcontext
from fractions import Fraction as F
import math

getcontext().prec = 200


def rnd(x, p):
    x = F(x)
    if x == 0:
        return x
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    while F(2) ** e > a:
        e -= 1
    while F(2) ** (e + 1) <= a:
        e += 1
    q = a / F(2) ** (e - p + 1)
    n, r = divmod(q.numerator, q.denominator)
    r = F(r, q.denominator)
    if r > F(1, 2) or (r == F(1, 2) and n % 2):
        n += 1
    return (1 if x > 0 else -1) * n * F(2) ** (e - p + 1)


def E(x):
    return rnd(x, 64)


def D(x):
    return rnd(x, 53)


def sqrt_rounded(x, p):
    """sqrt(x) rounded to p bits, ties to even (an exact tie cannot occur for these inputs)."""
    x = F(x)
    e = 0
    while F(4) ** e > x:
        e -= 1
    while F(4) ** (e + 1) <= x:
        e += 1
    sh = p - 1 - e
    v = x * F(4) ** sh * 4
    t = math.isqrt(v.numerator // v.denominator)
    n = t // 2 + (t % 2)
    return n * F(2) ** (-sh)


def h(x):
    return float(x).hex()


def fx(s):
    return F(float.fromhex(s))


# Order 2 on pixels differing in k positions: extended root then double, against the double
# root. Only k = 2435 differs for k up to 2500.
differ = [k for k in range(1, 2501) if D(sqrt_rounded(k, 64)) != sqrt_rounded(k, 53)]
assert differ == [2435], differ
assert h(D(sqrt_rounded(2435, 64))) == "0x1.8ac40868f92c2p+5"
assert h(sqrt_rounded(2435, 53)) == "0x1.8ac40868f92c1p+5"

# Order 1: difference and sum via extended.
assert D(E(2 - (F(2) ** -53 + F(2) ** -70))) == 2 and D(2 - (F(2) ** -53 + F(2) ** -70)) != 2
assert D(E(2 + (F(2) ** -52 + F(2) ** -70))) == 2 and D(2 + (F(2) ** -52 + F(2) ** -70)) != 2

# Order 2: the square via extended, then the sum with 0.75^2 and the root.
d = fx("0x1.9e61f81285292p+0")
t = D(E(d * d))
assert h(t) == "0x1.4f6081ecea8eep+1" and h(D(d * d)) == "0x1.4f6081ecea8efp+1"
s = D(E(t + F(9, 16)))
assert h(D(sqrt_rounded(s, 64))) == "0x1.c8b3cbab9d7f6p+0"
assert h(D(sqrt_rounded(D(E(D(d * d) + F(9, 16))), 64))) == "0x1.c8b3cbab9d7f7p+0"

# Order 3 around the threshold: the double nearest 1e-6 lies below it.
T = D(F(1, 10**6))
assert h(T) == "0x1.0c6f7a0b5ed8dp-20" and T < F(1, 10**6)
ulp = F(2) ** -72
x = fx("0x1.47ae147ae147ap-7")
s1 = D(E(E(x * x) * x))
assert s1 == T - 2 * ulp
assert E(E(F(2) ** -24 * F(2) ** -24) * F(2) ** -24) == ulp
# The cube of the double 0.01 lands one ulp above it.
y = F(0.01)
assert D(E(E(y * y) * y)) == T + ulp
# Its cube root 0.0100000000000000005550... is nearest 0x1.47ae147ae147bp-7, 3.5e-19 away,
# with the next double 1.4e-18 away: far more margin than logl / expl can miss by.
root = (Decimal((T + ulp).numerator) / Decimal((T + ulp).denominator)) ** (Decimal(1) / 3)
lo = Decimal(float.fromhex("0x1.47ae147ae147bp-7"))
hi = Decimal(float.fromhex("0x1.47ae147ae147cp-7"))
assert abs(root - lo) < abs(root - hi) / 3

# Tanimoto 115 / 2051.
assert h(D(E(F(115, 2051)))) == "0x1.cb53c097c7156p-5"
assert h(D(F(115, 2051))) == "0x1.cb53c097c7155p-5"
assert D(E(F(2, 5))) == F(0.4)


def moments(rows):
    px = [(r + 1, c + 1) for r, line in enumerate(rows) for c, ch in enumerate(line) if ch == "1"]
    xmin, xmax = min(c for _, c in px), max(c for _, c in px)
    ymin, ymax = min(r for r, _ in px), max(r for r, _ in px)
    xmean = D(E(F(sum(c for _, c in px), len(px))))
    ymean = D(E(F(sum(r for r, _ in px), len(px))))
    xr, yr = xmax - xmin, ymax - ymin
    out = {
        "Xmean": xmean,
        "Ymean": ymean,
        "X_rel_mean": D(E(E(xmean - xmin) / xr)),
        "Y_rel_mean": D(E(E(ymean - ymin) / yr)),
    }
    xm = ym = x2 = y2 = xy = F(0)
    for r, c in px:
        dx, dy = E(c - xmean), E(r - ymean)
        xm, ym = D(E(xm + dx)), D(E(ym + dy))
        qx, qy = E(dx / xr), E(dy / yr)
        x2, y2 = D(E(x2 + E(qx * qx))), D(E(y2 + E(qy * qy)))
        xy = D(E(xy + E(E(dx * dy) / (xr * yr))))
    out.update(X_moment=xm, Y_moment=ym, X2_moment=x2, Y2_moment=y2, XY_moment=xy)
    return {k: h(v) for k, v in out.items()}


m = moments(["0000011110", "0000011110", "0000000000"])
assert m["XY_moment"] == "0x1.0000000000000p-55" and m["X2_moment"] == h(D(F(10, 9)))
m = moments(["110101101", "111101100", "010101111", "010010111", "011001001", "000010110",
             "101000010"])
assert m == {
    "Xmean": "0x1.4ba2e8ba2e8bap+2", "Ymean": "0x1.be0f83e0f83e1p+1",
    "X_rel_mean": "0x1.0ba2e8ba2e8bap-1", "Y_rel_mean": "0x1.a814afd6a052cp-2",
    "X_moment": "0x1.8000000000000p-48", "Y_moment": "0x1.6000000000000p-47",
    "X2_moment": "0x1.cdd1745d1745ep+1", "Y2_moment": "0x1.a46ae1d4e700ap+1",
    "XY_moment": "0x1.41f07c1f07c1dp-2",
}, m


def value_text(v):
    a = abs(Decimal(v))
    if a != 0:
        a = a.quantize(Decimal(1).scaleb(-min(17, 17 - a.adjusted())), rounding=ROUND_HALF_EVEN)
    a = a.quantize(Decimal("0.0001"), rounding=ROUND_HALF_UP)
    return (("-" if v < 0 else "") + format(a, "f")).rjust(8)[:12]


for v, text in [(1.00105, "  1.0011"), (-1.00105, " -1.0011"), (0.00015, "  0.0002"),
                (-0.00015, " -0.0002"), (1.00145, "  1.0014"), (9999999.99995, "9999999.9999"),
                (float.fromhex("0x1.9ffffffffffffp-2"), "  0.4062"), (0.03125, "  0.0313"),
                (-9.99995, "-10.0000"), (-99.99995, "-99.9999"), (12345678.98765, "12345678.987"),
                (1e22, "100000000000"), (-2.0**-55, " -0.0000")]:
    assert value_text(v) == text, (v, value_text(v))

print("ok")
