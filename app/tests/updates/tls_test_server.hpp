// A TLS server on 127.0.0.1 for the update tests: it makes its own CA and a certificate
// for 127.0.0.1 when it starts, answers each connection's one request from a handler
// ("Connection: close"), and stops by itself after a number of requests or a lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace folvane::updates::testing {

struct TestRequest {
  std::string target;                          // "/api/check/…?…"
  std::map<std::string, std::string> headers;  // names in lower case
};

struct TestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> chunks;     // the body, written piece by piece
  std::chrono::milliseconds pause{0};  // between two pieces
  bool content_length = true;          // else the body ends when the connection closes
};

class TlsTestServer {
 public:
  using Handler = std::function<TestResponse(const TestRequest&)>;

  explicit TlsTestServer(Handler handler, int max_requests = 8,
                         std::chrono::milliseconds lifetime = std::chrono::seconds(20));
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:{port}"
  std::string base() const;
  // The CA that signed the server's certificate, as PEM.
  const std::string& ca_pem() const { return ca_pem_; }
  std::vector<TestRequest> requests() const;

 private:
  void serve(std::chrono::steady_clock::time_point deadline, int max_requests);
  void answer(int connection);

  Handler handler_;
  void* tls_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string ca_pem_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<TestRequest> requests_;
  std::thread thread_;
};

}  // namespace folvane::updates::testing
