// HXCamera/Quadrilateral.cpp — see Quadrilateral.h.
#include "HXCamera/Quadrilateral.h"

#include <charconv>
#include <cmath>

namespace {

// Does the geometry and the text output for four-cornered outlines. Transforming, printing and
// measuring go corner by corner in the order top left, top right, bottom right, bottom left, so
// the perimeter follows the outline. The tolerance test compares corners of the same name and
// never searches for a better pairing.
double distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The platform's rectangle containment: minimum edges inside, maximum edges outside.
bool squareContains(CGPoint centre, double side, CGPoint p) {
  // Half the side goes each way: around x = 100 with side 40, 80 is inside and 120 is outside.
  double minX = centre.x - side / 2, minY = centre.y - side / 2;
  return p.x >= minX && p.x < minX + side && p.y >= minY && p.y < minY + side;
}

}  // namespace

std::string shortestDecimal(double v) {
  // One rule for every number: a whole number keeps ".0" so that every coordinate reads as a
  // floating-point value, and plain notation is used wherever it stays readable.
  char buffer[400];
  double magnitude = std::fabs(v);
  bool plain = v == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
  // No precision is passed, which makes to_chars pick the fewest digits that read back as the same
  // value.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v,
                                 plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string s(buffer, ec == std::errc() ? end : buffer);
  // Fixed output of 3 is "3" and becomes "3.0"; 2.5 already has its point, and exponent text such
  // as 1e+16 stays as it is.
  if (plain && std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string describePoint(CGPoint p) {
  std::string text = "(";
  text.append(shortestDecimal(p.x)).append(", ").append(shortestDecimal(p.y)).append(")");
  return text;
}

std::string Quadrilateral::description() const {
  return "topLeft: " + describePoint(topLeft) + ", topRight: " + describePoint(topRight) +
         ", bottomRight: " + describePoint(bottomRight) + ", bottomLeft: " + describePoint(bottomLeft);
}

Quadrilateral Quadrilateral::applying(CGAffineTransform t) const {
  return {CGPointApplyAffineTransform(topLeft, t), CGPointApplyAffineTransform(topRight, t),
          CGPointApplyAffineTransform(bottomRight, t), CGPointApplyAffineTransform(bottomLeft, t)};
}

bool Quadrilateral::isWithin(double d, const Quadrilateral& other) const {
  return squareContains(topLeft, d, other.topLeft) && squareContains(topRight, d, other.topRight) &&
         squareContains(bottomRight, d, other.bottomRight) && squareContains(bottomLeft, d, other.bottomLeft);
}

double Quadrilateral::perimeter() const {
  return distance(topLeft, topRight) + distance(topRight, bottomRight) + distance(bottomRight, bottomLeft) +
         distance(bottomLeft, topLeft);
}

std::optional<Quadrilateral> biggest(const std::vector<Quadrilateral>& list) {
  std::optional<Quadrilateral> best;
  double bestPerimeter = 0;
  for (const Quadrilateral& q : list) {
    double p = q.perimeter();
    // The first outline is taken whatever its perimeter, so a list of zero-size outlines still
    // gives a result.
    if (!best || p > bestPerimeter) best = q, bestPerimeter = p;
  }
  return best;
}
