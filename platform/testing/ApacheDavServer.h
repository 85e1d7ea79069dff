// platform/testing/ApacheDavServer.h — Apache httpd with mod_dav on a free loopback port, for
// tests that meet a real WebDAV server. It serves, each for one user:
//   "/dav/"       a collection behind Basic authentication;
//   "/digest/"    a collection behind Digest authentication (realm "Skanvo tests");
//   "/readonly/"  a collection behind Basic that may be read and listed but refuses every change
//                 (PUT, DELETE, MKCOL … answer 403).
// With `https`, the same locations are served over TLS on a second port too, with a self-signed
// certificate for 127.0.0.1 made when the server starts (openssl). Header-only; for tests.
// Started in the constructor, stopped (and its folder removed) in the destructor.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

class ApacheDavServer {
 public:
  // Serves the locations above for `user` with `password`. available() is false (and
  // whyUnavailable() says why) when httpd, htpasswd or (for https) openssl is missing or the
  // server did not start.
  explicit ApacheDavServer(std::string user, std::string password, bool https = false) : https_(https) {
    std::string pattern = (std::filesystem::temp_directory_path() / "skanvo-httpd-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      why_ = "no temporary folder";
      return;
    }
    dir_ = pattern;
    if (::access(kHttpd, X_OK) != 0 || ::access(kHtpasswd, X_OK) != 0) {
      why_ = std::string(kHttpd) + " or " + kHtpasswd + " is not installed (apache2, apache2-utils)";
      return;
    }
    for (const char* location : kLocations) std::filesystem::create_directories(dir_ / "www" / location);
    std::filesystem::create_directories(dir_ / "lock");
    // Digest keeps MD5("user:realm:password") per user; htdigest only asks for it on a terminal.
    {
      const std::string digestInput = user + ":" + kRealm + ":" + password;
      const std::string command = "printf '%s' " + quoted(digestInput) + " | md5sum";
      std::string hash;
      if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[64] = {};
        if (std::fgets(buffer, sizeof buffer, pipe)) hash.assign(buffer, 32);
        ::pclose(pipe);
      }
      if (hash.size() != 32) {
        why_ = "md5sum failed";
        return;
      }
      std::ofstream(dir_ / "htdigest") << user << ":" << kRealm << ":" << hash << "\n";
      ::chmod((dir_ / "htdigest").c_str(), 0644);
    }
    if (https_) {
      if (::access(kOpenssl, X_OK) != 0) {
        why_ = std::string(kOpenssl) + " is not installed (openssl)";
        return;
      }
      const std::string command = std::string(kOpenssl) + " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1" +
                                  " -addext subjectAltName=IP:127.0.0.1 -keyout " + quoted((dir_ / "key.pem").string()) +
                                  " -out " + quoted((dir_ / "cert.pem").string()) + " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) {
        why_ = "openssl could not make the test certificate";
        return;
      }
      ::chmod((dir_ / "key.pem").c_str(), 0644);
      httpsPort_ = freePort();
    }
    const std::string htpasswd = std::string(kHtpasswd) + " -b -c -B " + quoted((dir_ / "htpasswd").string()) + " " +
                                 quoted(user) + " " + quoted(password) + " >/dev/null 2>&1";
    if (std::system(htpasswd.c_str()) != 0) {
      why_ = "htpasswd failed";
      return;
    }
    // The server's own user reads it; a private umask of the test process (the app's start sets
    // one) would leave it readable by its owner only.
    ::chmod((dir_ / "htpasswd").c_str(), 0644);
    port_ = freePort();
    writeConfig();
    // As root, httpd serves as an unprivileged user, which must be able to write the collection.
    if (::geteuid() == 0) {
      if (const passwd* account = ::getpwnam(kServerUser)) {
        for (const char* sub : {"www/dav", "www/digest", "www/readonly", "lock"}) {
          if (::chown((dir_ / sub).c_str(), account->pw_uid, account->pw_gid) != 0) {
            // A collection the server cannot write would turn every upload into a refusal.
            why_ = std::string("cannot hand ") + sub + " to " + kServerUser;
            return;
          }
        }
        ::chmod(dir_.c_str(), 0755);
        ::chmod((dir_ / "www").c_str(), 0755);
      }
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // What httpd says before its error log opens (a bad configuration) goes to that log too.
      const std::string startLog = (dir_ / "error.log").string();
      const int log = ::open(startLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) ::dup2(log, 2);
      const std::string config = (dir_ / "httpd.conf").string();
      ::execl(kHttpd, kHttpd, "-f", config.c_str(), "-DFOREGROUND", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0 || !waitUntilListening()) {
      why_ = "httpd did not start; its log: " + errorLog();
      return;
    }
    available_ = true;
  }

  ~ApacheDavServer() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Stops the server at once (every process killed, no request finished), as a crash or a pulled
  // cable would; the folder stays until the object goes.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Freezes every process of the server (SIGSTOP): connections stay open but nothing is read or
  // answered, as with a server that hangs.
  void pause() {
    if (pid_ > 0) ::kill(-pid_, SIGSTOP);
  }

  // Stops the server as an administrator would (SIGTERM, then SIGKILL after 5 s).
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
  }
  ApacheDavServer(const ApacheDavServer&) = delete;
  ApacheDavServer& operator=(const ApacheDavServer&) = delete;

  bool available() const { return available_; }
  const std::string& whyUnavailable() const { return why_; }
  // "http://127.0.0.1:<port>/dav/".
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dav/"; }
  // "http://127.0.0.1:<port>/<location>/" ("dav", "digest", "readonly").
  std::string url(const std::string& location) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + location + "/";
  }
  // The same over https (only with `https`).
  std::string httpsURL(const std::string& location) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + "/" + location + "/";
  }
  int port() const { return port_; }
  int httpsPort() const { return httpsPort_; }
  // The folder served as "/dav/", and as "/<location>/".
  std::filesystem::path root() const { return dir_ / "www" / "dav"; }
  std::filesystem::path root(const std::string& location) const { return dir_ / "www" / location; }
  // The test certificate (PEM), for clients that should trust it.
  std::filesystem::path certificate() const { return dir_ / "cert.pem"; }
  // What httpd wrote to its error log so far.
  std::string errorLog() const {
    std::ifstream in(dir_ / "error.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  static constexpr const char* kHttpd = "/usr/sbin/apache2";
  static constexpr const char* kHtpasswd = "/usr/bin/htpasswd";
  static constexpr const char* kModules = "/usr/lib/apache2/modules/";
  static constexpr const char* kServerUser = "www-data";
  static constexpr const char* kOpenssl = "/usr/bin/openssl";
  static constexpr const char* kRealm = "Skanvo tests";
  static constexpr const char* kLocations[] = {"dav", "digest", "readonly"};

  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  static int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
    ::close(fd);
    return port;
  }

  void writeConfig() const {
    std::ofstream out(dir_ / "httpd.conf");
    const std::string d = dir_.string();
    out << "ServerRoot \"" << d << "\"\n"
        << "ServerName 127.0.0.1\n"
        << "Listen 127.0.0.1:" << port_ << "\n"
        << "PidFile \"" << d << "/httpd.pid\"\n"
        << "ErrorLog \"" << d << "/error.log\"\n"
        << "LogLevel warn\n";
    for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                               "auth_digest", "dav", "dav_fs"})
      out << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
    if (https_) {
      out << "LoadModule socache_shmcb_module " << kModules << "mod_socache_shmcb.so\n"
          << "LoadModule ssl_module " << kModules << "mod_ssl.so\n"
          << "Listen 127.0.0.1:" << httpsPort_ << "\n"
          << "SSLSessionCache \"shmcb:" << d << "/ssl_scache(512000)\"\n"
          << "<VirtualHost 127.0.0.1:" << httpsPort_ << ">\n"
          << "  SSLEngine on\n"
          << "  SSLCertificateFile \"" << d << "/cert.pem\"\n"
          << "  SSLCertificateKeyFile \"" << d << "/key.pem\"\n"
          << "</VirtualHost>\n";
    }
    if (::geteuid() == 0) out << "User " << kServerUser << "\nGroup " << kServerUser << "\n";
    out << "DAVLockDB \"" << d << "/lock/DAVLock\"\n"
        << "DocumentRoot \"" << d << "/www\"\n"
        << "<Directory \"" << d << "/www/dav\">\n"
        << "  Dav On\n"
        << "  AuthType Basic\n"
        << "  AuthName \"" << kRealm << "\"\n"
        << "  AuthUserFile \"" << d << "/htpasswd\"\n"
        << "  Require valid-user\n"
        << "</Directory>\n"
        << "<Directory \"" << d << "/www/digest\">\n"
        << "  Dav On\n"
        << "  AuthType Digest\n"
        << "  AuthName \"" << kRealm << "\"\n"
        << "  AuthDigestDomain /digest/\n"
        << "  AuthDigestProvider file\n"
        << "  AuthUserFile \"" << d << "/htdigest\"\n"
        << "  Require valid-user\n"
        << "</Directory>\n"
        << "<Directory \"" << d << "/www/readonly\">\n"
        << "  Dav On\n"
        << "  AuthType Basic\n"
        << "  AuthName \"" << kRealm << "\"\n"
        << "  AuthUserFile \"" << d << "/htpasswd\"\n"
        << "  <RequireAll>\n"
        << "    Require valid-user\n"
        << "    Require method GET HEAD OPTIONS PROPFIND\n"
        << "  </RequireAll>\n"
        << "</Directory>\n";
  }

  bool waitUntilListening() const {
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return false;
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port_));
      bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  std::filesystem::path dir_;
  std::string why_;
  bool https_ = false;
  int port_ = 0;
  int httpsPort_ = 0;
  pid_t pid_ = -1;
  bool available_ = false;
};
