#!/usr/bin/python3
"""Trains the page segmenter: a compact U-Net that marks the target page (not the clutter beside
it, nor the pages under it) in a photo squeezed to 128 x 128, and exports it as ONNX for
OpenCV's DNN module.

    bash tools/detector_training/retrain.sh      # data, training and export, one command

Training photos come from seeds 1000-1999 of both generators, validation from 500-599; the
held-out seeds of the accuracy figures (101-105, 201-205) are never read here. Everything random
is drawn from --seed. Training runs for --minutes, so how many steps it takes depends on the
machine; --steps N runs exactly N steps instead (the same steps for the same seed).
"""
import argparse
import copy
import math
import os
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F


def block(cin, cout, stride=1):
    return nn.Sequential(
        nn.Conv2d(cin, cout, 3, stride, 1, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True),
        nn.Conv2d(cout, cout, 3, 1, 1, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


class Up(nn.Module):
    def __init__(self, cin, skip, cout):
        super().__init__()
        self.up = nn.ConvTranspose2d(cin, cout, 2, 2)
        self.conv = nn.Sequential(
            nn.Conv2d(cout + skip, cout, 3, 1, 1, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True))

    def forward(self, x, skip):
        return self.conv(torch.cat([self.up(x), skip], 1))


class PageSegmenter(nn.Module):
    """128 x 128 RGB in 0..1 -> 64 x 64 page probability."""

    def __init__(self):
        super().__init__()
        self.e1 = block(3, 16, 2)     # 64
        self.e2 = block(16, 24)       # 32
        self.e3 = block(24, 32)       # 16
        self.e4 = block(32, 48)       # 8
        self.e5 = block(48, 64)       # 4
        self.e6 = block(64, 64)       # 2: the whole frame in view, to tell the top page from a pile
        self.d5 = Up(64, 64, 64)
        self.d4 = Up(64, 48, 48)
        self.d3 = Up(48, 32, 32)
        self.d2 = Up(32, 24, 16)
        self.d1 = Up(16, 16, 8)
        self.head = nn.Conv2d(8, 1, 1)

    def forward(self, x):
        x1 = self.e1(x)
        x2 = self.e2(F.max_pool2d(x1, 2))
        x3 = self.e3(F.max_pool2d(x2, 2))
        x4 = self.e4(F.max_pool2d(x3, 2))
        x5 = self.e5(F.max_pool2d(x4, 2))
        x6 = self.e6(F.max_pool2d(x5, 2))
        y = self.d5(x6, x5)
        y = self.d4(y, x4)
        y = self.d3(y, x3)
        y = self.d2(y, x2)
        y = self.d1(y, x1)
        return self.head(y)


def load(folder):
    """Photos, page masks, masks of the sheets under the page (zero where a folder has none) and
    each entry's class."""
    with open(os.path.join(folder, "index.tsv")) as f:
        size = int(f.readline().split()[1])
        classes = [line.split("\t")[3] for line in f]
    images = np.fromfile(os.path.join(folder, "images.u8"), np.uint8).reshape(-1, size, size, 3)
    masks = np.fromfile(os.path.join(folder, "masks.u8"), np.uint8).reshape(-1, size, size)
    path = os.path.join(folder, "others.u8")
    others = (np.fromfile(path, np.uint8).reshape(-1, size, size) if os.path.exists(path)
              else np.zeros_like(masks))
    return torch.from_numpy(images), torch.from_numpy(masks), torch.from_numpy(others), classes


INPUT = 128


def from_onnx(model, path):
    """Loads the weights of an exported network (batch normalisations folded into the
    convolutions) into `model`: each convolution takes the folded weights and bias, and the
    batch normalisation after it becomes the identity plus that bias. Such a model is trained on
    with its normalisations frozen (`training`), as a network without them."""
    import onnx
    from onnx import numpy_helper
    graph = onnx.load(path).graph
    values = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    exported = [(values[n.input[1]], values[n.input[2]] if len(n.input) > 2 else None)
                for n in graph.node if n.op_type in ("Conv", "ConvTranspose")]
    convs = [m for m in model.modules() if isinstance(m, (nn.Conv2d, nn.ConvTranspose2d))]
    if len(convs) != len(exported):
        raise SystemExit(f"{path}: {len(exported)} convolutions, the model has {len(convs)}")
    following = {}
    for module in model.modules():
        if isinstance(module, nn.Sequential):
            layers = list(module)
            for a, b in zip(layers, layers[1:]):
                if isinstance(a, nn.Conv2d) and isinstance(b, nn.BatchNorm2d):
                    following[a] = b
    with torch.no_grad():
        for conv, (weight, bias) in zip(convs, exported):
            if tuple(conv.weight.shape) != weight.shape:
                raise SystemExit(f"{path}: a convolution of {weight.shape} where the model has {tuple(conv.weight.shape)}")
            conv.weight.copy_(torch.from_numpy(np.array(weight)))
            norm = following.get(conv)
            if norm is not None:
                norm.weight.fill_(1)
                norm.bias.copy_(torch.from_numpy(np.array(bias)))
                norm.running_mean.zero_()
                norm.running_var.fill_(1 - norm.eps)
            elif conv.bias is not None:
                conv.bias.copy_(torch.from_numpy(np.array(bias)))


def training(model, frozen_norm):
    """Training mode; with `frozen_norm`, the batch normalisations keep their running figures
    (a fixed scale and shift that still learn)."""
    model.train()
    if frozen_norm:
        for m in model.modules():
            if isinstance(m, nn.BatchNorm2d):
                m.eval()


def batch(images, masks, others, idx, augment, gen):
    x = images[idx].permute(0, 3, 1, 2).float() / 255.0
    m = torch.cat([masks[idx].unsqueeze(1), others[idx].unsqueeze(1)], 1).float() / 255.0
    # The stored photos are squeezed further by area averaging, as the detector squeezes them.
    k = x.shape[-1] // INPUT
    if k > 1:
        x = F.avg_pool2d(x, k)
    if augment:
        n = x.shape[0]
        # Flips and transposition keep a page a page; light, contrast and colour casts vary.
        if torch.rand(1, generator=gen).item() < 0.5:
            x, m = x.flip(3), m.flip(3)
        if torch.rand(1, generator=gen).item() < 0.5:
            x, m = x.flip(2), m.flip(2)
        if torch.rand(1, generator=gen).item() < 0.5:
            x, m = x.transpose(2, 3), m.transpose(2, 3)
        gain = 1 + 0.25 * (torch.rand(n, 1, 1, 1, generator=gen) - 0.5) * 2
        cast = 1 + 0.08 * (torch.rand(n, 3, 1, 1, generator=gen) - 0.5) * 2
        shift = 0.08 * (torch.rand(n, 1, 1, 1, generator=gen) - 0.5) * 2
        x = ((x - 0.5) * gain + 0.5) * cast + shift
        x = x.clamp(0, 1)
    target = F.avg_pool2d(m, m.shape[-1] // (INPUT // 2))
    return x, target[:, :1], target[:, 1:]


def loss_fn(logits, target, under=None, under_weight=0.0):
    # Paper under the page (a pile's lower sheets) is what the network most readily marks by
    # mistake: its cells can be made to weigh more than the rest of the picture.
    weight = None if under is None or under_weight == 0 else 1 + under_weight * under
    bce = F.binary_cross_entropy_with_logits(logits, target, weight=weight)
    p = torch.sigmoid(logits)
    inter = (p * target).sum((1, 2, 3))
    union = p.sum((1, 2, 3)) + target.sum((1, 2, 3))
    # Dice per picture; an empty target (no page) is carried by the cross-entropy alone.
    has = (target.sum((1, 2, 3)) > 1).float()
    dice = 1 - (2 * inter + 1) / (union + 1)
    return bce + (dice * has).sum() / has.sum().clamp(min=1)


def evaluate(model, images, masks, others, classes, frozen_norm=False):
    """Mean mask IoU over the photos, and over the piles and stacks alone."""
    model.eval()
    ious = []
    with torch.no_grad():
        for start in range(0, len(images), 64):
            idx = torch.arange(start, min(start + 64, len(images)))
            x, t, _ = batch(images, masks, others, idx, False, None)
            p = torch.sigmoid(model(x)) > 0.5
            t = t > 0.5
            inter = (p & t).sum((1, 2, 3)).float()
            union = (p | t).sum((1, 2, 3)).float()
            ious.append(torch.where(union > 0, inter / union.clamp(min=1), torch.ones_like(union)))
    training(model, frozen_norm)
    ious = torch.cat(ious)
    piles = torch.tensor([c in ("pile", "stack") for c in classes])
    return ious.mean().item(), ious[piles].mean().item() if piles.any() else float("nan")


def schedule(args, opt, checks):
    """The training steps, for --steps steps or --minutes of time: before each, the learning rate
    is set (a cosine decay over the steps or the time, after a short warm-up); yields the step's
    number (from 1), the seconds elapsed before it, its learning rate, and whether one of
    the run's `checks` evenly spaced validation checks is due after it."""
    budget = args.minutes * 60
    start = time.time()
    step = 0
    every = (args.steps or budget) / checks
    next_check = every
    while True:
        elapsed = time.time() - start
        if (args.steps and step >= args.steps) or (not args.steps and elapsed >= budget):
            return
        frac = step / args.steps if args.steps else elapsed / budget
        lr = args.lr * min(1.0, (step + 1) / 100) * 0.5 * (1 + math.cos(math.pi * frac))
        for g in opt.param_groups:
            g["lr"] = lr
        step += 1
        check = (step >= next_check) if args.steps else (elapsed >= next_check)
        if check:
            next_check += every
        yield step, elapsed, lr, check


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--train", required=True, action="append",
                    help="a folder of detection_dataset; give it again to add more (say, extra photos of piles)")
    ap.add_argument("--val", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, default=25)
    ap.add_argument("--steps", type=int, default=0, help="run exactly this many steps (0: as many as --minutes allow)")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--seed", type=int, default=17)
    ap.add_argument("--init", help="start from these PyTorch weights (a --checkpoint of an earlier run)")
    ap.add_argument("--init-onnx", help="start from an exported network (such as the shipped one), its batch "
                    "normalisations frozen")
    ap.add_argument("--checkpoint", help="where to keep the trained weights for PyTorch (default: beside --out)")
    ap.add_argument("--under-weight", type=float, default=0.0,
                    help="extra weight of the cells of sheets under the page (others.u8) in the cross-entropy")
    args = ap.parse_args()

    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    gen = torch.Generator().manual_seed(args.seed)
    parts = [load(folder) for folder in args.train]
    images = torch.cat([p[0] for p in parts]) if len(parts) > 1 else parts[0][0]
    masks = torch.cat([p[1] for p in parts]) if len(parts) > 1 else parts[0][1]
    others = torch.cat([p[2] for p in parts]) if len(parts) > 1 else parts[0][2]
    del parts
    val_images, val_masks, val_others, val_classes = load(args.val)
    model = PageSegmenter()
    if args.init:
        model.load_state_dict(torch.load(args.init))
    frozen = bool(args.init_onnx)
    if frozen:
        from_onnx(model, args.init_onnx)
    training(model, frozen)
    print(f"{sum(p.numel() for p in model.parameters())} parameters, {len(images)} training photos, "
          f"{len(val_images)} validation photos", flush=True)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
    step, best = 0, -1.0
    best_state = None
    for step, elapsed, lr, check in schedule(args, opt, 5):
        idx = torch.randint(0, len(images), (args.batch,), generator=gen)
        x, t, under = batch(images, masks, others, idx, True, gen)
        loss = loss_fn(model(x), t, under, args.under_weight)
        opt.zero_grad()
        loss.backward()
        opt.step()
        if step % 50 == 0:
            print(f"step {step} {elapsed / 60:.1f} min loss {loss.item():.4f} lr {lr:.5f}", flush=True)
        if check:
            iou, piles = evaluate(model, val_images, val_masks, val_others, val_classes, frozen)
            print(f"validation mask IoU {iou:.4f} (piles and stacks {piles:.4f}) at step {step}", flush=True)
            if iou > best:
                best, best_state = iou, {k: v.clone() for k, v in model.state_dict().items()}
    iou, piles = evaluate(model, val_images, val_masks, val_others, val_classes, frozen)
    print(f"validation mask IoU {iou:.4f} (piles and stacks {piles:.4f}) at the end ({step} steps)", flush=True)
    if iou < best:
        model.load_state_dict(best_state)
        iou = best
    model.eval()
    torch.save(model.state_dict(), args.checkpoint or os.path.splitext(args.out)[0] + ".pt")

    export(model, args.out)
    print(f"wrote {args.out} (validation mask IoU {iou:.4f})", flush=True)


def fused(model):
    """The model with every batch normalisation folded into the convolution before it: fewer
    layers to run, and no constants that are equal in two places (the exporter would share them
    through Identity nodes, which OpenCV's importer refuses)."""
    from torch.nn.utils.fusion import fuse_conv_bn_eval
    model = copy.deepcopy(model).eval()
    for module in model.modules():
        if isinstance(module, nn.Sequential):
            layers = list(module)
            out, i = [], 0
            while i < len(layers):
                if i + 1 < len(layers) and isinstance(layers[i], nn.Conv2d) and isinstance(layers[i + 1], nn.BatchNorm2d):
                    out.append(fuse_conv_bn_eval(layers[i], layers[i + 1]))
                    i += 2
                else:
                    out.append(layers[i])
                    i += 1
            for k in list(module._modules):
                del module._modules[k]
            for k, layer in enumerate(out):
                module.add_module(str(k), layer)
    return model


def export(model, path):
    class Exported(nn.Module):
        def __init__(self, inner):
            super().__init__()
            self.inner = inner

        def forward(self, x):
            return torch.sigmoid(self.inner(x))

    torch.onnx.export(Exported(fused(model)), torch.zeros(1, 3, INPUT, INPUT), path, opset_version=11,
                      input_names=["photo"], output_names=["page"], do_constant_folding=True)


if __name__ == "__main__":
    main()
