/*
 * Runs a small HTTP server on a background thread that keeps a WebDAV tree in two containers, one
 * of collection paths and one of file contents. The thread accepts one connection at a time,
 * parses the request, then records and answers it under the state's mutex before sending the
 * reply. Test calls take the same mutex, so they can change or inspect the tree between requests.
 * Paths are kept decoded, and collection paths end in "/", which the parent lookups depend on.
 */
#include "HXCloud/testing/HXCloudWebDAVFake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"

struct HXCloudWebDAVFake::State {
  mutable std::mutex mutex;  // guards everything below
  std::string root, authorization;
  std::set<std::string> collections;
  std::map<std::string, std::string> files;
  std::vector<Request> requests;
  int failStatus = 0;
  std::string failMethod;
  // The listener and port are set before the thread starts and not changed while it runs, so they
  // are read without the mutex.
  int listener = -1;
  int port = 0;
  // Atomic because the destructor sets it without the mutex while the serving loop reads it.
  std::atomic<bool> stopping{false};
  std::thread thread;
};

namespace {

using State = HXCloudWebDAVFake::State;

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Keeps the trailing slash so the result can be looked up in `collections`: "/dav/a/" and
// "/dav/a.txt" both give "/dav/". The path "/" is its own parent.
std::string parentOf(const std::string& path) {
  std::string p = path;
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "/" : p.substr(0, slash + 1);
}

std::string encode(const std::string& path) { return URL::percentEncodePath(path); }

std::string propResponse(const std::string& path, bool collection) {
  return "<d:response><d:href>" + encode(path) + "</d:href><d:propstat><d:prop><d:resourcetype>" +
         (collection ? "<d:collection/>" : "") + "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status>" +
         "</d:propstat></d:response>";
}

struct Answer {
  Answer(int status = 200, std::string body = "", std::string contentType = "text/plain")
      : status(status), body(std::move(body)), contentType(std::move(contentType)) {}
  int status;
  std::string body;
  std::string contentType;
};

// The caller must hold the state's mutex. The scripted failure is tested first, so it applies even
// to requests with wrong credentials; then come authorization and the root check.
Answer handle(State& s, const HXCloudWebDAVFake::Request& r) {
  if (s.failStatus && (s.failMethod.empty() || s.failMethod == r.method)) return {s.failStatus, "", "text/plain"};
  auto auth = r.headers.find("authorization");
  if (auth == r.headers.end() || auth->second != s.authorization) return {401, "", "text/plain"};
  // A prefix test: with root "/dav/", the path "/dav" without its slash gets 404.
  if (r.path.rfind(s.root, 0) != 0) return {404};
  const std::string& p = r.path;
  // Lets a client name a collection without the final slash: "/dav/docs" finds "/dav/docs/".
  std::string asCollection = p.back() == '/' ? p : p + "/";
  if (r.method == "PROPFIND") {
    auto depth = r.headers.count("depth") ? r.headers.at("depth") : "infinity";
    if (depth == "infinity") return {403};  // RFC 4918 9.1: servers may refuse infinite depth
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">";
    if (s.collections.count(asCollection)) {
      out += propResponse(asCollection, true);
      if (depth == "1") {
        // Lists direct children only: "/dav/" shows "/dav/a/" but not "/dav/a/b/". The first test
        // keeps a root of "/" from listing itself twice, since it is its own parent.
        for (const auto& c : s.collections)
          if (c != asCollection && parentOf(c) == asCollection) out += propResponse(c, true);
        for (const auto& [f, content] : s.files)
          if (parentOf(f) == asCollection) out += propResponse(f, false);
      }
    } else if (s.files.count(p)) {
      out += propResponse(p, false);
    } else {
      return {404};
    }
    return {207, out + "</d:multistatus>", "application/xml; charset=utf-8"};
  }
  if (r.method == "MKCOL") {
    if (!r.body.empty()) return {415};
    if (s.collections.count(asCollection) || s.files.count(p)) return {405};
    // Missing parents are not created, so a client must make nested collections from the top down.
    if (!s.collections.count(parentOf(asCollection))) return {409};
    s.collections.insert(asCollection);
    return {201};
  }
  if (r.method == "PUT") {
    if (!s.collections.count(parentOf(p))) return {409};
    // Must be read before the assignment below, which creates the entry; it decides between 204
    // (replaced) and 201 (created).
    bool exists = s.files.count(p) > 0;
    auto none = r.headers.find("if-none-match");
    if (exists && none != r.headers.end() && none->second == "*") return {412};
    s.files[p] = r.body;
    return {exists ? 204 : 201};
  }
  if (r.method == "GET") {
    auto found = s.files.find(p);
    if (found == s.files.end()) return {404};
    return {200, found->second, "application/octet-stream"};
  }
  if (r.method == "MOVE") {
    auto destination = r.headers.count("destination") ? r.headers.at("destination") : "";
    auto scheme = destination.find("://");
    if (scheme != std::string::npos) destination = destination.substr(destination.find('/', scheme + 3));
    destination = URL::percentDecode(destination);
    // Only files can be moved; a collection as the source gets 404.
    auto found = s.files.find(p);
    if (found == s.files.end()) return {404};
    if (!s.collections.count(parentOf(destination))) return {409};
    bool exists = s.files.count(destination) > 0;
    if (exists && r.headers.count("overwrite") && r.headers.at("overwrite") == "F") return {412};
    // Copied first because erase() invalidates `found`. Erasing before writing also keeps the
    // content when source and destination are the same path.
    std::string content = found->second;
    s.files.erase(found);
    s.files[destination] = content;
    return {exists ? 204 : 201};
  }
  return {405};
}

// Returns false when the peer closes, a read fails or no data comes for 5 seconds; the connection
// is then closed without a reply or a recorded request.
bool readRequest(int fd, HXCloudWebDAVFake::Request& r) {
  std::string data;
  char buffer[8192];
  std::size_t headerEnd = std::string::npos;
  while (headerEnd == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    // Searches all data so far, so a blank line split between two reads is still found.
    headerEnd = data.find("\r\n\r\n");
  }
  std::istringstream head(data.substr(0, headerEnd));
  std::string line, target;
  std::getline(head, line);
  std::istringstream first(line);
  first >> r.method >> target;
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
  r.path = URL::percentDecode(target.substr(0, target.find('?')));
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A repeated header keeps its last value.
    r.headers[lower(line.substr(0, colon))] = value;
  }
  std::size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
  // The last read may have gone past the headers, so the body starts with those bytes and the loop
  // fetches just the rest. Without Content-Length nothing more is read.
  r.body = data.substr(headerEnd + 4);
  while (r.body.size() < length) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    r.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void serve(const std::shared_ptr<State>& s) {
  while (!s->stopping) {
    pollfd p{s->listener, POLLIN, 0};
    // The 50 ms limit lets the loop notice `stopping` when no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(s->listener, nullptr, nullptr);
    if (fd < 0) continue;
    HXCloudWebDAVFake::Request request;
    if (readRequest(fd, request)) {
      Answer answer;
      {
        // Recording comes before handling, so refused requests are logged too. The lock ends
        // before the reply is sent, so a slow client does not block test calls.
        std::lock_guard lock(s->mutex);
        s->requests.push_back(request);
        answer = handle(*s, request);
      }
      std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\nContent-Type: " +
                        answer.contentType + "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
      if (answer.status == 401) out += "WWW-Authenticate: Basic realm=\"dav\"\r\n";
      out += "\r\n" + answer.body;
      // MSG_NOSIGNAL keeps a client that has already hung up from killing the process with
      // SIGPIPE.
      send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
    close(fd);
  }
}

}  // namespace

HXCloudWebDAVFake::HXCloudWebDAVFake(std::string root, std::string user, std::string password)
    : state_(std::make_shared<State>()) {
  std::string credentials = user + ":" + password;
  state_->authorization = "Basic " + base64Encode(PlistData(credentials.begin(), credentials.end()));
  state_->root = root;
  state_->collections.insert(root);
  state_->listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one; getsockname() below reads it back
  // for url().
  bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(state_->listener, 16);
  socklen_t size = sizeof address;
  getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &size);
  state_->port = ntohs(address.sin_port);
  // The thread holds its own reference to the state and does not use `this`.
  auto state = state_;
  state_->thread = std::thread([state] { serve(state); });
}

// The listener is closed only after the join, because the thread still polls it until then. The
// join can wait for a request that is partly read.
HXCloudWebDAVFake::~HXCloudWebDAVFake() {
  state_->stopping = true;
  state_->thread.join();
  close(state_->listener);
}

std::string HXCloudWebDAVFake::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + URL::percentEncodePath(path);
}

void HXCloudWebDAVFake::addCollection(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->collections.insert(path);
}

// Skips the parent check that PUT makes: a file whose parent collection was never added can be
// fetched, but shows up in no Depth 1 listing.
void HXCloudWebDAVFake::addFile(const std::string& path, const std::string& content) {
  std::lock_guard lock(state_->mutex);
  state_->files[path] = content;
}

std::optional<std::string> HXCloudWebDAVFake::file(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->files.find(path);
  if (found == state_->files.end()) return std::nullopt;
  return found->second;
}

bool HXCloudWebDAVFake::hasCollection(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  return state_->collections.count(path) > 0;
}

// Requests are still recorded while failures are on, and the tree stays unchanged by those that
// fail.
void HXCloudWebDAVFake::failWith(int status, const std::string& method) {
  std::lock_guard lock(state_->mutex);
  state_->failStatus = status;
  state_->failMethod = method;
}

std::vector<HXCloudWebDAVFake::Request> HXCloudWebDAVFake::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}
