// bench/detection/FieldScenes.h — a second photo generator, written apart from SceneGenerator so
// that the detector is measured on pictures whose look it was not shaped by: OpenCV drawing
// only (Hershey strokes for print and handwriting), procedural surfaces, a pinhole camera
// placing pages from business cards to long receipts at 5–95 % of the frame, clutter, piles,
// fingers, cast shadows, pages cut by the frame and pages filling it, coloured light, blur,
// noise and JPEG. It fills the same `Scene` as the first generator, so the harness reads both.
#pragma once

#include <cstdint>

#include "bench/detection/SceneGenerator.h"

enum class FieldClass { kDark, kTextured, kLightOnLight, kCluttered, kPile, kHard, kReceipt, kFilling };
inline constexpr int kFieldClassCount = 8;
const char* fieldClassName(FieldClass c);

// Photo number `index` of `fieldClass`, fully determined by `seed`. The frame is one of several
// camera sizes (4:3 and 16:9) whose longer side is near `longSide`; a third are stored turned.
// `sceneClass` of the result is left at its default (the classes are the generator's own).
Scene generateFieldScene(uint64_t seed, FieldClass fieldClass, int index, int longSide);
