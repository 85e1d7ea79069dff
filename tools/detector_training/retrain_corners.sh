#!/bin/bash
# Retrains the corner refiner shipped as resources/SKCornerRefiner.onnx, start to end: corner
# patches of both generators' photos around the corners the still path finds with the shipped
# page segmenter (training seeds 1000-1499, validation seeds 508-509), then two stages of
# training: 9,247 steps from scratch on seeds 1000-1199 at a learning rate of 0.003, then
# 6,522 steps more on seeds 1000-1499 at 0.0015 (about 25 and 30 minutes on seven threads;
# the shipped network was trained by time, which came to these step counts, and each stage keeps
# the weights of its best validation check: steps 6,400 and 3,457 of those runs).
# Run it after retrain.sh when the segmenter changes: the patches follow its corners.
# Needs Debian's python3-torch and python3-numpy.
#   bash tools/detector_training/retrain_corners.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
work=${1:-/tmp/skanvo-corners}
build=build/rel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKANVO_BENCH=ON -DSKANVO_TESTS=OFF >/dev/null
cmake --build "$build" --target corner_dataset
"$build"/bin/corner_dataset --out "$work/train" --seeds 1000-1199 --count 1 --threads 7
"$build"/bin/corner_dataset --out "$work/more" --seeds 1200-1499 --count 1 --threads 7
"$build"/bin/corner_dataset --out "$work/val" --seeds 508-509 --count 3 --threads 7
/usr/bin/python3 tools/detector_training/train_corners.py --train "$work/train" --val "$work/val" \
  --steps 9247 --threads 7 --seed 17 --out "$work/first.onnx"
# A second cosine cycle from the first stage's weights on half as many photos again.
/usr/bin/python3 tools/detector_training/train_corners.py --train "$work/train" --train "$work/more" --val "$work/val" \
  --init "$work/first.pt" --steps 6522 --lr 0.0015 --threads 7 --seed 17 --out resources/SKCornerRefiner.onnx \
  --checkpoint "$work/SKCornerRefiner.pt"
