#!/usr/bin/python3
"""Whole-process figures of `skanvo scan`, each against its floor or peer measured in the same run.

    bench/scanner/whole_process.py [--skanvo build/rel/bin/skanvo] [--rounds 5] [--core 6]

- one 12 MP page as a new user runs it (`skanvo scan PHOTO --pdf OUT`) / the floor: decoding the
  photo and encoding the page with libjpeg-turbo's command-line tools (djpeg, cjpeg);
- each further page on one core (pinned with taskset): (time of 9 pages - time of 1 page) / 8,
  against the floor per page and against a plain Python/OpenCV scanner doing the same work
  (opencv_scanner.py: decode, warp, background division, JPEG with two reduced copies, PDF);
- 40 pages on every core against the same 40 pages pinned to one core;
- peak memory (largest resident set) of 1, 10 and 40 pages on every core.

Times are medians of wall-clock time over the rounds; every figure of one table comes from the
same run. The photos are made by make_photo.py (seed 1); the pages of a batch are copies of it
under other names, so no step can take one page's work for another's. The machine's load
average is printed at the start and the end, since other work on the machine slows every figure.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command, env=None, core=None):
    """Wall seconds, peak resident kilobytes and CPU seconds (user and system) of one run of `command`."""
    out = tempfile.NamedTemporaryFile(delete=False)
    out.close()
    prefix = ["/usr/bin/time", "-f", "%e %M %U %S", "-o", out.name]
    if core is not None:
        prefix = ["taskset", "-c", str(core)] + prefix
    subprocess.run(prefix + command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out.name) as f:
        seconds, kilobytes, user, system = f.read().split()[-4:]
    os.unlink(out.name)
    return float(seconds), int(kilobytes), float(user) + float(system)


def median(runs):
    return statistics.median(r[0] for r in runs)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skanvo", default="build/rel/bin/skanvo")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=6, help="the core single-core figures are pinned to")
    args = parser.parse_args()
    skanvo = os.path.abspath(args.skanvo)
    work = tempfile.mkdtemp(prefix="skanvo-bench-")
    try:
        run(skanvo, args.rounds, args.core, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(skanvo, rounds, core, work):
    print("load average at start: %s (8 cores)" % load())
    photo = os.path.join(work, "photo.jpg")
    corners = subprocess.run([sys.executable, os.path.join(HERE, "make_photo.py"), photo, "--seed", "1"],
                             check=True, capture_output=True, text=True).stdout.strip()
    photos = []
    for n in range(40):
        copy = os.path.join(work, "page-%02d.jpg" % n)
        shutil.copyfile(photo, copy)
        photos.append(copy)

    def env():
        home = tempfile.mkdtemp(dir=work)
        e = dict(os.environ)
        e.update(SKANVO_HOME=os.path.join(home, "home"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                 SKANVO_LOG_LEVEL="warn")
        return e

    pdf = os.path.join(work, "out.pdf")

    def scan(files, user=False, pinned=False):
        command = [skanvo, "scan", "--pdf", pdf]
        if not user:  # the peer's work: the page's corners given, Letter
            command += ["--paper-size", "1"]
            for f in files:
                command += ["--corners", corners, f]
        else:
            command += files
        return timed(command, env(), core if pinned else None)

    def peer(files):
        out = tempfile.mkdtemp(dir=work)
        return timed([sys.executable, os.path.join(HERE, "opencv_scanner.py"), "--corners", corners, "--pdf",
                      os.path.join(out, "out.pdf"), "--out", out] + files, core=core)

    # The page the floor encodes: the scanner's own page, as pixels.
    page_ppm = os.path.join(work, "page.ppm")
    first = env()
    subprocess.run([skanvo, "scan", "--paper-size", "1", "--corners", corners, photo], env=first, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    docs = os.path.join(first["SKANVO_HOME"], "Library", "Documents")
    package = os.path.join(docs, os.listdir(docs)[0])
    enhanced = os.path.join(package, "Images", "Enhanced")
    subprocess.run(["djpeg", "-outfile", page_ppm, os.path.join(enhanced, os.listdir(enhanced)[0])], check=True)

    def floor(pinned=False):
        c = core if pinned else None
        a = timed(["djpeg", "-outfile", os.path.join(work, "photo.ppm"), photo], core=c)
        b = timed(["cjpeg", "-quality", "30", "-outfile", os.path.join(work, "page.jpg"), page_ppm], core=c)
        return a[0] + b[0], max(a[1], b[1]), a[2] + b[2]

    one_user, one_work, floor_free = [], [], []
    one_pinned, nine_pinned, floor_pinned, peer_one, peer_nine = [], [], [], [], []
    forty_free, forty_pinned, ten_free = [], [], []
    for _ in range(rounds):
        floor_free.append(floor())
        one_user.append(scan([photo], user=True))
        one_work.append(scan([photo]))
        floor_pinned.append(floor(pinned=True))
        one_pinned.append(scan(photos[:1], pinned=True))
        nine_pinned.append(scan(photos[:9], pinned=True))
        peer_one.append(peer(photos[:1]))
        peer_nine.append(peer(photos[:9]))
        ten_free.append(scan(photos[:10]))
    for _ in range(max(1, rounds // 2)):
        forty_free.append(scan(photos))
        forty_pinned.append(scan(photos, pinned=True))

    f = median(floor_free)
    fp = median(floor_pinned)
    further = (median(nine_pinned) - median(one_pinned)) / 8
    peer_further = (median(peer_nine) - median(peer_one)) / 8
    print()
    print("| figure | time | ratio | goal |")
    print("|---|---|---|---|")
    print("| one page as a user (`skanvo scan PHOTO --pdf OUT`) / floor | %.3f / %.3f s | %.2f× | ≤ 3× |"
          % (median(one_user), f, median(one_user) / f))
    print("| one page, corners and Letter given / floor | %.3f / %.3f s | %.2f× | — |"
          % (median(one_work), f, median(one_work) / f))
    print("| each further page, one core / floor per page (one core) | %.3f / %.3f s | %.2f× | ≤ 2× |"
          % (further, fp, further / fp))
    print("| each further page, one core / Python and OpenCV, one core | %.3f / %.3f s | %.2f× | ≤ 0.6× |"
          % (further, peer_further, further / peer_further))
    print("| 40 pages, every core / pinned to one core | %.2f / %.2f s | %.2f× | ≤ 0.2× |"
          % (median(forty_free), median(forty_pinned), median(forty_free) / median(forty_pinned)))
    print()
    print("peak memory (largest resident set, every core): 1 page %d MB, 10 pages %d MB, 40 pages %d MB; "
          "1 page pinned %d MB, 40 pages pinned %d MB"
          % (max(r[1] for r in one_work) // 1024, max(r[1] for r in ten_free) // 1024,
             max(r[1] for r in forty_free) // 1024, max(r[1] for r in one_pinned) // 1024,
             max(r[1] for r in forty_pinned) // 1024))
    print("raw medians: 1 page pinned %.3f s, 9 pages pinned %.3f s; peer 1 page %.3f s, 9 pages %.3f s"
          % (median(one_pinned), median(nine_pinned), median(peer_one), median(peer_nine)))
    # How many cores the 40 pages kept busy: CPU time over wall time. Near 8 on an idle machine
    # when the pages run side by side; a loaded machine gives the process fewer.
    print("40 pages, every core: wall %.2f s, CPU %.2f s (%.1f cores busy); pinned: wall %.2f s, CPU %.2f s"
          % (median(forty_free), statistics.median(r[2] for r in forty_free),
             statistics.median(r[2] / r[0] for r in forty_free), median(forty_pinned),
             statistics.median(r[2] for r in forty_pinned)))
    print("load average at end: %s" % load())


if __name__ == "__main__":
    main()
