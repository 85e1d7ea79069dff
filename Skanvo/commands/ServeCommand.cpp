// `skanvo serve`: the browser's Wi-Fi button. The addresses are listed as when the app becomes
// active, the button starts the download server and shows its alert; the alert's texts are
// printed, and the server answers until the user ends it (Enter, q, Ctrl-C or SIGTERM), which
// taps the alert's Done: the server stops, downloads under way are cut off, and the run ends.
#include "Skanvo/commands/ServeCommand.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/sharing/SVHTTPServer.h"
#include "platform/dispatch/MainRunLoop.h"

namespace {

const std::string kCommand = "serve";

volatile sig_atomic_t gEndSignal = 0;
void noteEndSignal(int sig) { gEndSignal = sig; }

// Keys one at a time without echo while serving, on a terminal; put back on every way out.
class KeyInput {
 public:
  KeyInput() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    terminal_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~KeyInput() {
    if (terminal_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  // True once Enter or q was typed. The end of the input ends nothing: a server started with
  // its input closed runs until a signal.
  bool endRequested() {
    if (ended_) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      char c;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n <= 0) {
        ended_ = true;
        return false;
      }
      if (c == '\n' || c == '\r' || c == 'q' || c == 'Q') return true;
    }
    return false;
  }

 private:
  termios saved_{};
  bool terminal_ = false;
  bool ended_ = false;
};

}  // namespace

int SVServeCommandMain(const std::vector<std::string>& arguments) {
  std::optional<std::string> bind;
  std::optional<int> port;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--bind") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty())
        return SVCommandFail(kCommand, SVExitUsage, "--bind needs a numeric address, such as 0.0.0.0 or 127.0.0.1");
      bind = arguments[++i];
    } else if (a == "--port") {
      const std::string value = i + 1 < arguments.size() ? arguments[++i] : "";
      if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(value) > 65535)
        return SVCommandFail(kCommand, SVExitUsage, "--port needs a number from 0 to 65535 (0: any free port)");
      port = std::stoi(value);
    } else {
      return SVCommandFail(kCommand, SVExitUsage, "unknown argument '" + a + "'");
    }
  }

  SVBrowserSession session(false);
  const auto& browser = session.browser();
  if (!browser) return SVCommandFail(kCommand, SVExitFailed, "the document browser could not be shown");
  const auto& server = browser->httpServer();
  server->setListenAddress(bind);
  server->setListenPort(port);

  // The app became active: the addresses are listed (in the background) before the tap.
  MainRunLoop::runUntil([&] { return server->addresses().has_value(); }, 5);
  if (!browser->wifiItem()->simulateTap()) return SVCommandFail(kCommand, SVExitFailed, "the Wi-Fi item could not be tapped");
  MainRunLoop::drainUntilIdle(1);
  if (!server->isRunning()) {
    const auto said = session.presentedAlertMessage();
    session.pressAlertAction("OK");
    return SVCommandFail(kCommand, SVExitFailed, "the server did not start: " + said.value_or("no reason was given"));
  }

  const auto shown = session.presentedAlertMessage();
  std::printf("%s\n\n%s\n", server->title_info().c_str(), shown ? shown->c_str() : server->address_info().c_str());
  std::printf("Listening on http://%s:%d/\n", bind.value_or(kSVWiFiSharingDefaultAddress).c_str(), server->port());
  std::fflush(stdout);
  std::fprintf(stderr, "skanvo serve: %s\nskanvo serve: press Enter or q (or Ctrl-C) to stop.\n",
               server->bonjourStatus().c_str());

  struct sigaction action{};
  action.sa_handler = noteEndSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt{}, oldTerm{};
  ::sigaction(SIGINT, &action, &oldInt);
  ::sigaction(SIGTERM, &action, &oldTerm);
  {
    KeyInput keys;
    while (!gEndSignal && !keys.endRequested()) MainRunLoop::runUntil([] { return gEndSignal != 0; }, 0.1);
  }
  // Done on the alert, as the user would tap it; the browser's answer stops the server.
  if (!session.pressAlertAction("Done") || server->isRunning()) server->stopServer();
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  std::fprintf(stderr, "skanvo serve: the server is stopped.\n");
  return SVExitOK;
}
