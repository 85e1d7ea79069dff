/*
 * Checks how sessions are made for accounts and how the scripted service used by other tests
 * behaves. A session exists only while a maker for its service is registered, which the scripted
 * service does for its own lifetime. The last test then drives such a session through a delegate,
 * to show on which thread answers come and that a call can be left unanswered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "HXCloud/testing/HXCloudScriptedService.h"

TEST(HXCloudSessionFactory, NoMakerMeansNoSessionAndEveryCallMakesANewOne) {
  auto account = std::make_shared<HXCloudAccount>("u", "a@x.org", HXCloudService::box);
  EXPECT_EQ(HXCloudSessionFactory::initCloudSession(account), nullptr);
  EXPECT_EQ(account->sessionForAccount(), nullptr);
  {
    // Registers its makers on construction; when the block ends they are gone, so the same account
    // gets no session again.
    HXCloudScriptedService service;
    auto first = HXCloudSessionFactory::initCloudSession(account);
    auto second = account->sessionForAccount();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Nothing is cached: two requests for one account give two sessions.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->cloudAccount(), account);
    EXPECT_EQ(first->rootFolder()->name(), "Box");
    EXPECT_TRUE(first->rootFolder()->isRootFolder());
  }
  EXPECT_EQ(HXCloudSessionFactory::initCloudSession(account), nullptr);

  // A WebDAV session only for a WebDAV account.
  HXCloudScriptedService webdav({HXCloudService::webDAV});
  // The service value alone is not enough; a plain account without the WebDAV details is refused.
  EXPECT_EQ(HXCloudSessionFactory::initCloudSession(std::make_shared<HXCloudAccount>("u", "d", HXCloudService::webDAV)),
            nullptr);
  auto davAccount = std::make_shared<HXCloudWebDAVAccount>("joe", "https://d", "443");
  auto dav = HXCloudSessionFactory::initCloudSession(davAccount);
  ASSERT_NE(dav, nullptr);
  EXPECT_EQ(dav->cloudAccount(), davAccount);
  // The account's own shortcut gives no WebDAV session, although the factory just made one.
  EXPECT_EQ(davAccount->sessionForAccount(), nullptr);
}


namespace {

// Counts answers and notes whether one came on the thread that built the delegate.
class CountingDelegate : public HXCloudSessionDelegate {
 public:
  void cloudSessionDidLoadFolders(const HXCloudSessionPtr&, const std::vector<HXCloudFilePtr>&,
                                  const HXCloudFilePtr&) override {
    answers++;
    if (std::this_thread::get_id() == caller) onCallerThread = true;
  }
  // Atomic, because a worker writes while the test's thread reads.
  std::atomic<int> answers{0};
  std::atomic<bool> onCallerThread{false};
  std::thread::id caller = std::this_thread::get_id();
};

}  // namespace

TEST(HXCloudScriptedService, RecordsEachCallAndAnswersOnceFromAWorkerOrNever) {
  HXCloudScriptedService service;
  auto account = std::make_shared<HXCloudAccount>("u", "a@x.org", HXCloudService::oneDrive);
  auto session = HXCloudSessionFactory::initCloudSession(account);
  auto delegate = std::make_shared<CountingDelegate>();
  session->setCloudSessionDelegate(delegate);
  service.setDefaultAnswer({HXCloudScriptedService::Outcome::succeed, {}, {}, 0.05});
  session->loadFolders(session->rootFolder());
  // The service counts a call as answered just before it calls the delegate: wait for both.
  for (int i = 0; i < 500 && (service.answered() < 1 || delegate->answers.load() < 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(delegate->answers.load(), 1);
  EXPECT_FALSE(delegate->onCallerThread.load());

  HXCloudScriptedService::Answer never;
  never.outcome = HXCloudScriptedService::Outcome::never;
  // An answer for one account takes precedence over the default set above.
  service.setAnswerForAccount("a@x.org", never);
  session->loadFolders(session->rootFolder());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The pause gives a wrong second answer time to arrive; the count must still be 1.
  EXPECT_EQ(delegate->answers.load(), 1);
  EXPECT_EQ(service.outstanding(), 1);
  auto calls = service.callsOf("loadFolders");
  // The unanswered call is recorded too, so two calls are listed while one is outstanding.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].accountType, "one_drive");
  EXPECT_EQ(calls[0].fileName, "OneDrive");
}
