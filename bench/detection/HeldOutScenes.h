// bench/detection/HeldOutScenes.h — the held-out photo generator of the detection harness: seeded
// page photos built from material no detector here was trained or tuned on (photographs and
// textures that Debian's wallpaper and GIMP packages ship, pages rendered from Debian's own
// documentation PDFs and text set with the installed fonts). Its scenes are for measuring only:
// nothing that trains or tunes a detector links this generator.
//
// Every scene is drawn top-down on a flat table plane (ground, clutter, sheets, the page), seen by
// a pinhole camera with a random tilt, and then lit, touched by hands, blurred and noised in the
// photo. The page's true corners are the camera's image of the page's own corners.
#pragma once

#include <cstdint>

#include "bench/detection/SceneGenerator.h"

enum class HeldOutClass {
  kCluttered,     // a desk with laptops, tablets, phones, books, picture frames, pens, mugs
  kLightOnLight,  // a light page on a light, nearly uniform ground, often small
  kStacked,       // several sheets, the page in front of the others
  kHardLight,     // hard shadows and stripes of light across page and ground
  kTextured,      // wood, stone, fabric and busy photographs as the ground
  kDark,          // a dark ground in dim light
  kReceiptsSmall  // receipts of every length, cards and small notes
};
inline constexpr int kHeldOutClassCount = 7;

// The class's name as the harness prints it ("cluttered", "light-on-light", …).
const char* heldOutClassName(HeldOutClass c);

// Scene number `index` of class `c` for `seed`: an upright photo of `width` × `height` or, for
// about half of the scenes, `height` × `width` (a phone held upright), fully determined by the
// three numbers and the installed packages' files. The page's corners lie inside the photo.
// `scene.pageKind` is one of "document", "letter", "form", "chart", "notepad", "receipt", "card".
// Safe to call from several threads at once (the shared material is loaded once, under a lock).
// Aborts with a message when none of the packages' photographs, patterns or PDFs is installed.
Scene generateHeldOutScene(uint64_t seed, HeldOutClass c, int index, int width, int height);
