// platform/graphics/SKFontLoading.h — the installed fonts' configuration, loaded ahead of need.
#pragma once

// Starts loading the installed fonts' configuration, which pango does on a thread of its own,
// and returns at once. The first text measured or drawn waits for that loading to finish; a
// program that will lay out text calls this first thing, so the loading overlaps its other
// start-up work instead of stalling the first screen (on a busy machine for most of a second).
void SKStartLoadingFonts();
