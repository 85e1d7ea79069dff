#!/usr/bin/python3
"""Writes a camera-like 12 MP photo of a printed page lying in perspective on a textured desk.

    make_photo.py OUT.jpg [--seed N] [--size 4032x3024]

Prints the page's true corners (unit coordinates of the picture, top-left, top-right,
bottom-right, bottom-left) as the eight comma-separated numbers `skanvo scan --corners` takes.
Deterministic for a seed: the same seed writes the same bytes.
"""
import argparse

import cv2
import numpy as np


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size", default="4032x3024")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    rng = np.random.default_rng(args.seed)

    # The page, upright, at about 200 ppi of Letter: lines of word-like blocks and a heading.
    page_w, page_h = 1700, 2200
    page = np.full((page_h, page_w, 3), 238, np.uint8)
    cv2.putText(page, "Quarterly report %d" % args.seed, (140, 230), cv2.FONT_HERSHEY_SIMPLEX, 2.4, (30, 30, 30), 5,
                cv2.LINE_AA)
    y = 360
    while y < page_h - 160:
        x = 140
        while x < page_w - 220:
            word = int(rng.integers(40, 170))
            cv2.rectangle(page, (x, y), (x + word, y + 22), (45, 45, 50), -1)
            x += word + int(rng.integers(18, 30))
        y += int(rng.integers(44, 60))

    # The desk: a wood-like texture of low-frequency bands and grain.
    xs = np.linspace(0, 1, width, dtype=np.float32)[None, :]
    ys = np.linspace(0, 1, height, dtype=np.float32)[:, None]
    grain = np.sin(xs * 90 + np.sin(ys * 7) * 3) * 10 + np.sin(ys * 31) * 6
    desk = np.empty((height, width, 3), np.float32)
    desk[..., 0] = 55 + grain   # blue
    desk[..., 1] = 85 + grain   # green
    desk[..., 2] = 125 + grain  # red

    corners = np.array([[0.24, 0.07], [0.79, 0.12], [0.75, 0.94], [0.19, 0.88]], np.float32)
    corners += rng.uniform(-0.02, 0.02, corners.shape).astype(np.float32)
    target = corners * np.array([width, height], np.float32)
    source = np.array([[0, 0], [page_w, 0], [page_w, page_h], [0, page_h]], np.float32)
    warp = cv2.getPerspectiveTransform(source, target)
    warped = cv2.warpPerspective(page, warp, (width, height), flags=cv2.INTER_LINEAR)
    mask = cv2.warpPerspective(np.full((page_h, page_w), 255, np.uint8), warp, (width, height))
    mask = cv2.GaussianBlur(mask, (5, 5), 0).astype(np.float32)[..., None] / 255
    photo = desk * (1 - mask) + warped.astype(np.float32) * mask

    # Light falling off across the frame, and sensor noise.
    photo *= (1.05 - 0.25 * xs - 0.1 * ys)[..., None]
    photo += rng.normal(0, 3, photo.shape).astype(np.float32)
    photo = np.clip(photo, 0, 255).astype(np.uint8)
    if not cv2.imwrite(args.out, photo, [cv2.IMWRITE_JPEG_QUALITY, 90]):
        raise SystemExit("cannot write " + args.out)
    print(",".join("%.4f" % v for v in corners.reshape(-1)))


if __name__ == "__main__":
    main()
