#!/bin/bash
# Retrains the page segmenter shipped as resources/SKPageSegmenter.onnx, start to end (and then
# the corner refiner, retrain_corners.sh):
# photos of both generators (training seeds 1000-1199, validation seeds 500-509), then three
# stages of training: 2,090 steps from scratch at a learning rate of 0.003, 3,266 steps more
# from there at 0.001, and 9,555 steps more at 0.001 with the sheets under the page weighing five
# times as much in the cross-entropy (about 25, 45 and 40 minutes on three or four threads).
# Needs Debian's python3-torch and python3-numpy.
#   bash tools/detector_training/retrain.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
work=${1:-/tmp/skanvo-segmenter}
build=build/rel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKANVO_BENCH=ON -DSKANVO_TESTS=OFF >/dev/null
cmake --build "$build" --target detection_dataset
# Smaller renderings (longer side 960) look the same once squeezed to 256 pixels and render
# about five times faster.
"$build"/bin/detection_dataset --out "$work/train" --seeds 1000-1199 --count 4 --threads 6 --long-side 960
"$build"/bin/detection_dataset --out "$work/val" --seeds 500-509 --count 4 --threads 6
/usr/bin/python3 tools/detector_training/train.py --train "$work/train" --val "$work/val" \
  --steps 2090 --threads 4 --seed 17 --out "$work/first.onnx" --checkpoint "$work/first.pt"
# A second cosine cycle from the first stage's weights: validation mask overlap 0.941 -> 0.949.
/usr/bin/python3 tools/detector_training/train.py --train "$work/train" --val "$work/val" --init "$work/first.pt" \
  --steps 3266 --lr 1e-3 --threads 4 --seed 17 --out "$work/second.onnx" --checkpoint "$work/second.pt"
# A third cycle in which a cell of a sheet under the page (others.u8) counts five times: the
# network had learnt to mark a whole pile. Validation mask overlap 0.949 -> 0.965, piles and
# stacks 0.839 -> 0.906.
/usr/bin/python3 tools/detector_training/train.py --train "$work/train" --val "$work/val" --init "$work/second.pt" \
  --steps 9555 --lr 1e-3 --under-weight 4 --threads 3 --seed 17 --out resources/SKPageSegmenter.onnx \
  --checkpoint "$work/SKPageSegmenter.pt"
# The corner refiner's patches are cut around the corners this segmenter finds: it is retrained
# after it.
bash tools/detector_training/retrain_corners.sh "$work/corners"
