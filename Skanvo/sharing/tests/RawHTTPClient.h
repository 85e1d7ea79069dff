// Skanvo/sharing/tests/RawHTTPClient.h — HTTP/1.1 requests written byte for byte on a loopback
// socket, so a test can send what no browser or curl would (raw "..", NUL escapes, any method).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace raw_http {

struct Answer {
  int status = 0;  // 0: no answer (refused, cut off, or timed out)
  std::string headers;
  std::string body;       // empty when the body was only counted
  std::size_t bodySize = 0;
};

// A connected socket to 127.0.0.1:`port`, or -1.
inline int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Everything the peer sends until it closes, waiting at most `seconds` in all. With
// `keepFrom` set, bytes past that many are counted in *counted and not kept.
inline std::string readToEnd(int fd, double seconds, std::size_t keepFrom = std::string::npos,
                             std::size_t* counted = nullptr) {
  std::string data;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const std::size_t room = data.size() < keepFrom ? keepFrom - data.size() : 0;
    data.append(buffer, std::min(room, static_cast<size_t>(n)));
    if (counted) *counted += static_cast<size_t>(n);
  }
  return data;
}

// Sends `method target` (the target exactly as given) with "Connection: close" and reads the
// whole answer; with `keepBody` false the body is counted, not kept (as a download to disk).
inline Answer request(int port, const std::string& method, const std::string& target, double seconds = 30,
                      bool keepBody = true) {
  Answer answer;
  const int fd = connectTo(port);
  if (fd < 0) return answer;
  const std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    ::close(fd);
    return answer;
  }
  std::size_t total = 0;
  const std::string data = readToEnd(fd, seconds, keepBody ? std::string::npos : 16384, &total);
  ::close(fd);
  const size_t split = data.find("\r\n\r\n");
  if (data.rfind("HTTP/1.", 0) != 0 || split == std::string::npos) return answer;
  answer.status = std::atoi(data.c_str() + 9);
  answer.headers = data.substr(0, split);
  answer.bodySize = total - (split + 4);
  if (keepBody) answer.body = data.substr(split + 4);
  return answer;
}

}  // namespace raw_http
