#!/usr/bin/python3
"""Trains the corner refiner: a small network that reads a 96 x 96 patch around one corner of a
page already found (turned so that the page lies towards the lower right) and answers with a
24 x 24 heat map of where the top page's own corner lies, exported as ONNX for OpenCV's DNN
module.

    corner_dataset --out train --seeds 1000-1199 --count 1     # bench/detection
    corner_dataset --out val --seeds 508-509 --count 3
    train_corners.py --train train --val val --out SKCornerRefiner.onnx --steps 9247

tools/detector_training/retrain_corners.sh runs the whole of it as the shipped network was made.

Everything random is drawn from --seed; --steps makes a run repeatable on any machine.
"""
import argparse
import os

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

from train import fused, schedule  # the export's folded normalisations; the learning rate and checks

SIDE = 96
MAP = 24


def conv(cin, cout, stride=1):
    return nn.Sequential(nn.Conv2d(cin, cout, 3, stride, 1, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


class CornerRefiner(nn.Module):
    """96 x 96 RGB in 0..1 -> 24 x 24 logits of the corner's place."""

    def __init__(self):
        super().__init__()
        self.e1 = nn.Sequential(conv(3, 16, 2), conv(16, 16))    # 48
        self.e2 = nn.Sequential(conv(16, 32), conv(32, 32))      # 24
        self.e3 = nn.Sequential(conv(32, 48), conv(48, 48))      # 12
        self.e4 = nn.Sequential(conv(48, 64), conv(64, 64))      # 6: most of the patch in view
        self.u3 = nn.ConvTranspose2d(64, 48, 2, 2)
        self.d3 = conv(96, 32)
        self.u2 = nn.ConvTranspose2d(32, 16, 2, 2)
        self.d2 = conv(48, 16)
        self.head = nn.Conv2d(16, 1, 1)

    def forward(self, x):
        x1 = self.e1(x)
        x2 = self.e2(F.max_pool2d(x1, 2))
        x3 = self.e3(F.max_pool2d(x2, 2))
        x4 = self.e4(F.max_pool2d(x3, 2))
        y = self.d3(torch.cat([self.u3(x4), x3], 1))
        y = self.d2(torch.cat([self.u2(y), x2], 1))
        return self.head(y)


def load(folder):
    with open(os.path.join(folder, "index.tsv")) as f:
        side = int(f.readline().split()[1])
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    assert side == SIDE, f"{folder}: patches of {side}, the network reads {SIDE}"
    patches = np.fromfile(os.path.join(folder, "patches.u8"), np.uint8).reshape(-1, SIDE, SIDE, 3)
    targets = np.fromfile(os.path.join(folder, "targets.f32"), np.float32).reshape(-1, 2)
    classes = [r[3] for r in rows]
    kinds = [r[6] for r in rows]
    return torch.from_numpy(patches), torch.from_numpy(targets), classes, kinds


CELL = SIDE / MAP


def to_cells(t):
    """Patch pixels to heat-map cells (both measured at pixel centres)."""
    return (t + 0.5) / CELL - 0.5


def batch(patches, targets, idx, augment, gen):
    x = patches[idx].permute(0, 3, 1, 2).float() / 255.0
    t = targets[idx].clone()
    if augment:
        n = x.shape[0]
        # The patch's diagonal is the corner's bisector: mirroring across it keeps a corner a corner.
        swap = torch.rand(n, generator=gen) < 0.5
        x[swap] = x[swap].transpose(2, 3)
        t[swap] = t[swap].flip(1)
        gain = 1 + 0.25 * (torch.rand(n, 1, 1, 1, generator=gen) - 0.5) * 2
        cast = 1 + 0.08 * (torch.rand(n, 3, 1, 1, generator=gen) - 0.5) * 2
        shift = 0.08 * (torch.rand(n, 1, 1, 1, generator=gen) - 0.5) * 2
        x = (((x - 0.5) * gain + 0.5) * cast + shift).clamp(0, 1)
    return x, t


GRID_Y, GRID_X = torch.meshgrid(torch.arange(MAP).float(), torch.arange(MAP).float(), indexing="ij")


def loss_fn(logits, t, sigma=1.0):
    c = to_cells(t)
    d2 = (GRID_X[None] - c[:, 0, None, None]) ** 2 + (GRID_Y[None] - c[:, 1, None, None]) ** 2
    target = torch.exp(-d2 / (2 * sigma * sigma))
    target = target / target.sum((1, 2), keepdim=True)
    logp = F.log_softmax(logits.flatten(1), 1)
    return -(target.flatten(1) * logp).sum(1).mean()


def read_peak(logits, reach=2):
    """The corner in patch pixels as the C++ side reads it: the weighted mean of the cells within
    `reach` of the peak."""
    n = logits.shape[0]
    flat = logits.flatten(1)
    peak = flat.argmax(1)
    py, px = (peak // MAP).float(), (peak % MAP).float()
    w = torch.exp(flat - flat.max(1, keepdim=True).values).view(n, MAP, MAP)
    near = ((GRID_X[None] - px[:, None, None]).abs() <= reach) & ((GRID_Y[None] - py[:, None, None]).abs() <= reach)
    w = w * near
    s = w.sum((1, 2))
    cx = (w * GRID_X[None]).sum((1, 2)) / s
    cy = (w * GRID_Y[None]).sum((1, 2)) / s
    return torch.stack([(cx + 0.5) * CELL - 0.5, (cy + 0.5) * CELL - 0.5], 1)


def evaluate(model, patches, targets, classes, kinds, frozen=False):
    model.eval()
    errors = []
    with torch.no_grad():
        for start in range(0, len(patches), 256):
            idx = torch.arange(start, min(start + 256, len(patches)))
            x, t = batch(patches, targets, idx, False, None)
            errors.append((read_peak(model(x)[:, 0]) - t).norm(dim=1))
    model.train()
    e = torch.cat(errors)
    piles = torch.tensor([c in ("pile", "stack") for c in classes])
    found = torch.tensor([k == "f" for k in kinds])
    out = {"all": e.mean().item(), "within2": (e <= 2).float().mean().item(),
           "piles": e[piles].mean().item() if piles.any() else float("nan"),
           "found": e[found].mean().item() if found.any() else float("nan"),
           "piles_found_within2": (e[piles & found] <= 2).float().mean().item() if (piles & found).any() else float("nan")}
    return out


def export(model, path):
    torch.onnx.export(fused(model), torch.zeros(4, 3, SIDE, SIDE), path, opset_version=11,
                      input_names=["patches"], output_names=["corner"], do_constant_folding=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--train", required=True, action="append")
    ap.add_argument("--val", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, default=20)
    ap.add_argument("--steps", type=int, default=0)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--seed", type=int, default=17)
    ap.add_argument("--init", help="start from these PyTorch weights (a --checkpoint of an earlier run)")
    ap.add_argument("--checkpoint", help="where to keep the trained weights for PyTorch (default: beside --out)")
    args = ap.parse_args()

    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    gen = torch.Generator().manual_seed(args.seed)
    parts = [load(folder) for folder in args.train]
    patches = torch.cat([p[0] for p in parts])
    targets = torch.cat([p[1] for p in parts])
    del parts
    val = load(args.val)
    model = CornerRefiner()
    if args.init:
        model.load_state_dict(torch.load(args.init))
    model.train()
    print(f"{sum(p.numel() for p in model.parameters())} parameters, {len(patches)} training patches, "
          f"{len(val[0])} validation patches", flush=True)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
    step, best, best_state = 0, float("inf"), None
    for step, elapsed, lr, check in schedule(args, opt, 10):
        idx = torch.randint(0, len(patches), (args.batch,), generator=gen)
        x, t = batch(patches, targets, idx, True, gen)
        loss = loss_fn(model(x)[:, 0], t)
        opt.zero_grad()
        loss.backward()
        opt.step()
        if step % 100 == 0:
            print(f"step {step} {elapsed / 60:.1f} min loss {loss.item():.4f} lr {lr:.5f}", flush=True)
        if check:
            m = evaluate(model, *val)
            print(f"validation {m} at step {step}", flush=True)
            if m["all"] < best:
                best, best_state = m["all"], {k: v.clone() for k, v in model.state_dict().items()}
    m = evaluate(model, *val)
    print(f"validation {m} at the end ({step} steps)", flush=True)
    if best_state is not None and m["all"] > best:
        model.load_state_dict(best_state)
    model.eval()
    torch.save(model.state_dict(), args.checkpoint or os.path.splitext(args.out)[0] + ".pt")
    export(model, args.out)
    print(f"wrote {args.out}", flush=True)


if __name__ == "__main__":
    main()
