// HXCamera/Quadrilateral.h — the page outline the camera framework passes around: four corners,
// in whichever of the framework's frames the producer states (unit square with the origin at the
// bottom left for file detection and the hand-over; a video frame's pixels, origin bottom left,
// from the live detector; the same pixels with the origin at the top left on screen). "Top" in
// a corner's name is the corner's place in the frame the detector reported it in.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"

// A value that can be moved by an affine transform as a whole.
template <typename T>
concept Transformable = requires(const T& value, CGAffineTransform t) {
  { value.applying(t) } -> std::same_as<T>;
};

struct Quadrilateral {
  CGPoint topLeft;
  CGPoint topRight;
  CGPoint bottomRight;
  CGPoint bottomLeft;

  // Equal when all eight coordinates are exactly equal.
  bool operator==(const Quadrilateral&) const = default;

  // "topLeft: (x, y), topRight: (x, y), bottomRight: (x, y), bottomLeft: (x, y)"; each number in
  // the shortest decimal form that reads back to the same double, whole numbers with ".0".
  std::string description() const;

  // The same outline with `transform` applied to each corner.
  Quadrilateral applying(CGAffineTransform transform) const;

  // True when every corner of `rectangleFeature` lies in the square of side `distance` centred
  // on this value's corner of the same name (near edges included, far edges excluded).
  bool isWithin(double distance, const Quadrilateral& rectangleFeature) const;

  // Sum of the four side lengths.
  double perimeter() const;
};
static_assert(Transformable<Quadrilateral>);

// The element with the largest perimeter (the earliest among equals); nullopt for an empty list.
std::optional<Quadrilateral> biggest(const std::vector<Quadrilateral>& quadrilaterals);

// The shortest decimal text that reads back as `v`, in plain notation with a point (whole numbers
// end in ".0") from 1e-4 up to 1e16, in exponent notation outside that range.
std::string shortestDecimal(double v);

// A point printed as "(x, y)" with the number rule of shortestDecimal().
std::string describePoint(CGPoint point);
