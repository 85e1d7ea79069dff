#!/usr/bin/python3
"""A plain scanner in Python and OpenCV, the peer of `skanvo scan` in the whole-process benchmark.

    opencv_scanner.py --corners X0,Y0,...,Y3 --pdf OUT.pdf --out FOLDER PHOTO...

The same work per page as the scanner's "document" option: decode the photo, warp the page inside
the corners to Letter at 200 ppi, divide by the page background (grey closing on a 3x reduced
picture), stretch levels 100..210 to grey, write the page as JPEG quality 30 with display and
preview copies (1024 and 512 pixels on the long side) decoded reduced from it; then one PDF of
all pages. One thread, as the benchmark pins it to one core anyway.
"""
import argparse
import os

import cv2
import img2pdf
import numpy as np

PPI = 200
PAPER = (8.5, 11.0)
LOW, HIGH = 100, 210
QUALITY = 30


def enhance(page):
    h, w = page.shape[:2]
    size = 2 * (min(w, h) // 100) + 1
    small = cv2.resize(page, (w // 3, h // 3), interpolation=cv2.INTER_AREA)
    kernel = cv2.getStructuringElement(cv2.MORPH_RECT, (max(1, size // 3) | 1,) * 2)
    background = cv2.morphologyEx(small, cv2.MORPH_CLOSE, kernel)
    background = cv2.resize(background, (w, h), interpolation=cv2.INTER_LINEAR)
    normalised = cv2.divide(page, background, scale=255)
    grey = cv2.cvtColor(normalised, cv2.COLOR_BGR2GRAY)
    lut = np.clip((np.arange(256, dtype=np.float32) - LOW) * 255.0 / (HIGH - LOW) + 0.5, 0, 255).astype(np.uint8)
    return cv2.LUT(grey, lut)


def reduced_copy(path, long_side):
    picture = cv2.imread(path, cv2.IMREAD_REDUCED_COLOR_2)
    h, w = picture.shape[:2]
    scale = long_side / max(w, h)
    if scale < 1:
        picture = cv2.resize(picture, (round(w * scale), round(h * scale)), interpolation=cv2.INTER_AREA)
    return picture


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corners", required=True)
    parser.add_argument("--pdf", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("photos", nargs="+")
    args = parser.parse_args()
    cv2.setNumThreads(1)
    unit = np.array([float(v) for v in args.corners.split(",")], np.float32).reshape(4, 2)
    out_w, out_h = int(PAPER[0] * PPI), int(PAPER[1] * PPI)
    target = np.array([[0, 0], [out_w, 0], [out_w, out_h], [0, out_h]], np.float32)
    os.makedirs(args.out, exist_ok=True)
    pages = []
    for n, photo_path in enumerate(args.photos):
        photo = cv2.imread(photo_path, cv2.IMREAD_COLOR)
        if photo is None:
            raise SystemExit("cannot read " + photo_path)
        corners = unit * np.array([photo.shape[1], photo.shape[0]], np.float32)
        warp = cv2.getPerspectiveTransform(corners, target)
        page = cv2.warpPerspective(photo, warp, (out_w, out_h), flags=cv2.INTER_NEAREST)
        del photo
        full = os.path.join(args.out, "full-%d.jpg" % n)
        cv2.imwrite(full, enhance(page), [cv2.IMWRITE_JPEG_QUALITY, QUALITY])
        for name, side in (("display", 1024), ("preview", 512)):
            cv2.imwrite(os.path.join(args.out, "%s-%d.jpg" % (name, n)), reduced_copy(full, side),
                        [cv2.IMWRITE_JPEG_QUALITY, QUALITY])
        pages.append(full)
    layout = img2pdf.get_layout_fun((img2pdf.in_to_pt(PAPER[0]), img2pdf.in_to_pt(PAPER[1])))
    with open(args.pdf, "wb") as out:
        out.write(img2pdf.convert(pages, layout_fun=layout))


if __name__ == "__main__":
    main()
