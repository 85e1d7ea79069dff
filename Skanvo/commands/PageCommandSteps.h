// Skanvo/commands/PageCommandSteps.h — the taps the page commands share: the edit grid with some
// pages selected in the order the user gave them.
#pragma once

#include <vector>

#include "Skanvo/commands/SVDocumentScreen.h"

// Taps Edit, then each page in `pages` (0-based) in order. False when a tap was refused.
inline bool SVSelectPagesInEditGrid(SVDocumentViewController& vc, const std::vector<long>& pages) {
  if (!vc.edit()->simulateTap()) return false;
  for (long p : pages)
    if (!vc.collectionView()->simulateTapItemAtIndexPath(NSIndexPath::indexPathForItemInSection(p, 0))) return false;
  return true;
}
