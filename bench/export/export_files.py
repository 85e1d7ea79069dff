#!/usr/bin/env python3
"""Export figures for bench/README.md: `skanvo export` of a 40-page document against its peers
in the same run.

- PDF: the whole `skanvo export --format pdf` command against `img2pdf` of the same page JPEGs;
  its peak memory for 10 and for 40 pages (flat when one page is in memory at a time).
- Zip of page JPEGs: the whole `skanvo export --format jpeg` command against `zip -0 -q` of the
  same JPEG files.

    bench/export/export_files.py --skanvo build/rel/bin/skanvo [--pages 40] [--rounds 5] [--core N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "resources", "samples", "desk-page.jpg")


def timed(argv, env, core):
    """Wall seconds and peak resident kilobytes of one run of argv, pinned to `core`."""
    if core is not None:
        argv = ["taskset", "-c", str(core)] + argv
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode()
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed: {err}")
    return wall, usage.ru_maxrss


def document(skanvo, env, pages, scratch):
    """A new document of `pages` pages (the sample photo, its corners given) and its name."""
    corners = "0.1,0.1,0.9,0.1,0.9,0.9,0.1,0.9"
    subprocess.run([skanvo, "scan", "--corners", corners] + [SAMPLE] * pages, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    listed = subprocess.run([skanvo, "list", "--sort", "newest"], env=env, check=True, capture_output=True, text=True)
    return listed.stdout.split()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skanvo", required=True)
    parser.add_argument("--pages", type=int, default=40)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=None)
    args = parser.parse_args()
    skanvo = os.path.abspath(args.skanvo)
    print(f"load averages at the start: {os.getloadavg()}, {os.cpu_count()} cores")
    for tool in ("img2pdf", "zip", "taskset"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (apt install img2pdf zip util-linux)")

    peaks = {}
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, SKANVO_HOME=os.path.join(scratch, "home"),
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), SKANVO_LOG_LEVEL="error")
        for pages in sorted({10, args.pages}):
            # Each document in a home of its own, so `list` names it alone.
            env_n = dict(env, SKANVO_HOME=os.path.join(scratch, f"home{pages}"))
            name = document(skanvo, env_n, pages, scratch)
            out = os.path.join(scratch, f"out{pages}")
            os.makedirs(out)
            subprocess.run([skanvo, "export", name, "--format", "jpeg", "--output", out], env=env_n, check=True,
                           stdout=subprocess.DEVNULL)
            jpegs_dir = os.path.join(out, "jpegs")
            with zipfile.ZipFile(os.path.join(out, f"{name}-jpegs.zip")) as z:
                names = z.namelist()
                z.extractall(jpegs_dir)
            jpegs = [os.path.join(jpegs_dir, n) for n in names]
            ours_pdf, peer_pdf, ours_zip, peer_zip, rss = [], [], [], [], []
            for _ in range(args.rounds):
                wall, kb = timed([skanvo, "export", name, "--format", "pdf", "--force", "--output",
                                  os.path.join(out, "ours.pdf")], env_n, args.core)
                ours_pdf.append(wall)
                rss.append(kb)
                peer_pdf.append(timed(["img2pdf", "-o", os.path.join(out, "peer.pdf")] + jpegs, env_n, args.core)[0])
                ours_zip.append(timed([skanvo, "export", name, "--format", "jpeg", "--force", "--output",
                                       os.path.join(out, "ours.zip")], env_n, args.core)[0])
                peer = os.path.join(out, "peer.zip")
                if os.path.exists(peer):
                    os.remove(peer)
                peer_zip.append(timed(["zip", "-0", "-q", "-j", peer] + jpegs, env_n, args.core)[0])
            peaks[pages] = max(rss)
            med = statistics.median
            print(f"{pages} pages: PDF ours {med(ours_pdf)*1000:.0f} ms, img2pdf {med(peer_pdf)*1000:.0f} ms, "
                  f"ratio {med(ours_pdf)/med(peer_pdf):.2f}; zip ours {med(ours_zip)*1000:.0f} ms, zip -0 "
                  f"{med(peer_zip)*1000:.0f} ms, ratio {med(ours_zip)/med(peer_zip):.2f}; PDF peak memory "
                  f"{peaks[pages]/1024:.0f} MB")
    if len(peaks) == 2:
        low, high = sorted(peaks)
        print(f"PDF peak memory {high} / {low} pages: {peaks[high]/peaks[low]:.2f}")


if __name__ == "__main__":
    main()
