// platform/graphics/UIColor.h — an sRGB colour value with straight (not premultiplied) alpha,
// components 0…1.
#pragma once

#include <cstdint>

// Holds a colour as four doubles with no setters, so it changes only by whole assignment. The
// named colours and the colorWith functions all end in the four-component constructor, which
// passes each component through clamp; rgbaWord depends on that, since byte has no range check of
// its own.
class UIColor {
 public:
  constexpr UIColor() = default;
  constexpr UIColor(double red, double green, double blue, double alpha)
      : r_(clamp(red)), g_(clamp(green)), b_(clamp(blue)), a_(clamp(alpha)) {}

  // Components outside 0…1 are clamped.
  static constexpr UIColor colorWithRedGreenBlueAlpha(double r, double g, double b, double a) {
    return UIColor(r, g, b, a);
  }
  static constexpr UIColor colorWithWhiteAlpha(double white, double alpha) {
    return UIColor(white, white, white, alpha);
  }
  static constexpr UIColor blackColor() { return UIColor(0, 0, 0, 1); }
  static constexpr UIColor whiteColor() { return UIColor(1, 1, 1, 1); }
  static constexpr UIColor redColor() { return UIColor(1, 0, 0, 1); }
  static constexpr UIColor greenColor() { return UIColor(0, 1, 0, 1); }
  static constexpr UIColor blueColor() { return UIColor(0, 0, 1, 1); }
  static constexpr UIColor grayColor() { return UIColor(0.5, 0.5, 0.5, 1); }
  static constexpr UIColor lightGrayColor() { return UIColor(2.0 / 3, 2.0 / 3, 2.0 / 3, 1); }
  static constexpr UIColor darkGrayColor() { return UIColor(1.0 / 3, 1.0 / 3, 1.0 / 3, 1); }
  // Equal to a default-constructed UIColor.
  static constexpr UIColor clearColor() { return UIColor(0, 0, 0, 0); }

  constexpr double red() const { return r_; }
  constexpr double green() const { return g_; }
  constexpr double blue() const { return b_; }
  constexpr double alpha() const { return a_; }
  // The new alpha replaces the old one rather than multiplying it: 0.5 applied to a colour at 0.5
  // gives 0.5, not 0.25.
  constexpr UIColor colorWithAlphaComponent(double alpha) const { return UIColor(r_, g_, b_, alpha); }

  // The colour as one pixel word of a Bitmap: R<<24 | G<<16 | B<<8 | A, each rounded to 0…255.
  constexpr uint32_t rgbaWord() const {
    // byte returns an unsigned 32-bit value, so the shift by 24 cannot run into a sign bit. Opaque
    // red gives 0xff0000ff.
    return (byte(r_) << 24) | (byte(g_) << 16) | (byte(b_) << 8) | byte(a_);
  }

  // Compares the doubles exactly, so two colours with the same rgbaWord can still be unequal.
  constexpr bool operator==(const UIColor&) const = default;

 private:
  static constexpr double clamp(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
  // Adding 0.5 before the cut rounds to nearest: 0.5 gives 128, and 1 gives 255.5, cut to 255.
  static constexpr uint32_t byte(double v) { return static_cast<uint32_t>(v * 255.0 + 0.5); }
  double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};
