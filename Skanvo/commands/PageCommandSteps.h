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

// Shows the page the user named (one page number, from 1) full size, as a tap on it in the list
// does. Its 0-based index, or the error whose code is the exit status (a bad or missing page is
// a usage error).
inline Result<long> SVShowPageFullSize(SVDocumentViewController& vc, const std::string& word) {
  auto pages = SVParsePageNumbers({word}, vc.doc()->numberOfPages());
  if (!pages) return pages.error();
  if (pages->size() != 1) return SVCommandError(SVExitUsage, "give one page");
  vc.collectionView()->simulateTapItemAtIndexPath(NSIndexPath::indexPathForItemInSection(pages->front(), 0));
  if (vc.state() != SVDocumentViewModeFullPage || vc.currentIndex() != pages->front())
    return SVCommandError(SVExitFailed, "the page could not be opened");
  return pages->front();
}
