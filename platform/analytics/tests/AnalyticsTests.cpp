/*
 * Checks the local analytics clients through their public calls: the once-only rule for
 * conversions, the refusal the default attribution client gives, and the in-memory record of
 * reports.
 */
#include <gtest/gtest.h>

#include "platform/analytics/ADClient.h"
#include "platform/analytics/SKAdConversionTracker.h"
#include "platform/analytics/SKAnalytics.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/testing/TempHome.h"

TEST(SKAdConversionTracker, NonRepeatableConversionIsReportedOnce) {
  TempHome home;
  EXPECT_TRUE(SKAdConversionTracker::reportWithConversionIDLabelValueIsRepeatable("123456789", "label", "3.49", false));
  EXPECT_FALSE(SKAdConversionTracker::reportWithConversionIDLabelValueIsRepeatable("123456789", "label", "3.49", false));
  // A repeatable report ignores the stored flag, so it succeeds although the first call already
  // marked "123456789".
  EXPECT_TRUE(SKAdConversionTracker::reportWithConversionIDLabelValueIsRepeatable("123456789", "label", "3.49", true));
  // Empty ids are refused before repeatability is considered, so even true does not help.
  EXPECT_FALSE(SKAdConversionTracker::reportWithConversionIDLabelValueIsRepeatable("", "", "3.49", true));
}

TEST(ADClient, LocalClientDoesNotOfferAttributionAndStillAnswers) {
  auto client = ADClient::sharedClient();
  EXPECT_FALSE(client->offersAttributionDetails());
  std::optional<NSError> answer;
  bool answered = false;
  client->requestAttributionDetailsWithBlock([&](const std::optional<PlistDictionary>& details,
                                                 const std::optional<NSError>& error) {
    answered = true;
    EXPECT_FALSE(details.has_value());
    answer = error;
  });
  // The client posts its answer to the main queue, so the loop has to run here before the captured
  // locals are read.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return answered; }, 5));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->code, ADClientErrorUnknown);
}

TEST(SKAnalytics, KeepsWhatWasReported) {
  auto& analytics = SKAnalytics::sharedInstance();
  // The instance is shared by the whole process; clearing it first makes the count of one event
  // below hold whatever ran earlier.
  analytics.reset();
  analytics.start();
  analytics.logEvent("ocr_page", {{"pages", 2}});
  analytics.setUserPropertyForName("v", "k");
  analytics.recordError(NSError("d", 3, "m"));
  ASSERT_EQ(analytics.events().size(), 1u);
  EXPECT_EQ(analytics.events()[0].name, "ocr_page");
  EXPECT_EQ(analytics.userProperties().at("k"), PlistValue("v"));
  EXPECT_EQ(analytics.recordedErrors().at(0).code, 3);
}
