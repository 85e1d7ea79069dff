// HXCamera/VisionRectangleDetector.cpp — see VisionRectangleDetector.h.
#include "HXCamera/VisionRectangleDetector.h"

VNDetectRectanglesRequestPtr VisionRectangleDetector::makeRequest(VNDetectRectanglesRequest::CompletionHandler handler) {
  auto request = std::make_shared<VNDetectRectanglesRequest>(std::move(handler));
  request->setMinimumConfidence(0.8f);
  request->setMaximumObservations(15);
  request->setMinimumAspectRatio(0.3f);
  // Stated rather than left to the platform's defaults, so that the detector's behaviour does
  // not move with them.
  request->setMaximumAspectRatio(1.0f);
  request->setQuadratureTolerance(30.0f);
  request->setMinimumSize(0.2f);
  return request;
}

std::vector<Quadrilateral> VisionRectangleDetector::quadrilaterals(const std::vector<VNRectangleObservation>& observations) {
  std::vector<Quadrilateral> list;
  list.reserve(observations.size());
  for (const auto& o : observations) list.push_back({o.topLeft, o.topRight, o.bottomRight, o.bottomLeft});
  return list;
}

void VisionRectangleDetector::completeImageRequest(VNImageRequestHandler& handler, double width, double height,
                                                   const std::function<void(std::optional<Quadrilateral>)>& completion) {
  bool answered = false;
  auto answer = [&](std::optional<Quadrilateral> q) {
    if (answered) return;
    answered = true;
    if (completion) completion(q);
  };
  auto request = makeRequest([&](VNDetectRectanglesRequest& r, const std::optional<NSError>& error) {
    if (error || !r.results() || r.results()->empty()) return answer(std::nullopt);
    auto best = biggest(quadrilaterals(*r.results()));
    if (!best) return answer(std::nullopt);
    answer(best->applying(CGAffineTransformMakeScale(width, height)));
  });
  if (auto performed = handler.performRequests({request}); !performed) answer(std::nullopt);
  // A handler that neither failed nor ran the request still gets its one answer.
  answer(std::nullopt);
}
