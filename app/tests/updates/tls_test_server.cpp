#include "tls_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "folvane/updates/http_client.hpp"

namespace folvane::updates::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test TLS server: ") + what);
}

void add_extension(X509* cert, X509V3_CTX* context, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, context, nid, value);
  require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by the issuer (itself when none).
Cert make_certificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* common_name, long serial) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  add_extension(cert.get(), &context, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_extension(cert.get(), &context, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), &context, NID_authority_key_identifier, "keyid");
    add_extension(cert.get(), &context, NID_basic_constraints, "CA:FALSE");
    add_extension(cert.get(), &context, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), &context, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  require(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string pem_of(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

TlsTestServer::TlsTestServer(Handler handler, int max_requests, std::chrono::milliseconds lifetime)
    : handler_(std::move(handler)) {
  std::signal(SIGPIPE, SIG_IGN);
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  require(ca_key && server_key, "keys");
  Cert ca = make_certificate(ca_key.get(), nullptr, ca_key.get(), "Update Test CA", 1);
  Cert leaf = make_certificate(server_key.get(), ca.get(), ca_key.get(), "127.0.0.1", 2);
  ca_pem_ = pem_of(ca.get());

  SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
  require(tls != nullptr, "context");
  tls_ = tls;
  require(SSL_CTX_use_certificate(tls, leaf.get()) == 1 && SSL_CTX_use_PrivateKey(tls, server_key.get()) == 1,
          "certificate");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(listener_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  require(::listen(listener_, 8) == 0, "listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread(
      [this, deadline = std::chrono::steady_clock::now() + lifetime, max_requests] { serve(deadline, max_requests); });
}

TlsTestServer::~TlsTestServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string TlsTestServer::base() const { return fmt::format("https://127.0.0.1:{}", port_); }

std::vector<TestRequest> TlsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsTestServer::serve(std::chrono::steady_clock::time_point deadline, int max_requests) {
  for (int served = 0; served < max_requests && !stop_ && std::chrono::steady_clock::now() < deadline;) {
    pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    timeval timeout{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    answer(connection);
    ::close(connection);
    ++served;
  }
}

void TlsTestServer::answer(int connection) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX*>(tls_)), SSL_free);
  SSL_set_fd(ssl.get(), connection);
  if (SSL_accept(ssl.get()) != 1) return;
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  TestRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string_view first(head.data(), line_end);
  auto space = first.find(' ');
  request.target = std::string(first.substr(space + 1, first.rfind(' ') - space - 1));
  for (std::size_t at = line_end + 2; at < head.size();) {
    std::size_t end = head.find("\r\n", at);
    if (end == at || end == std::string::npos) break;
    std::string line = head.substr(at, end - at);
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    at = end + 2;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  TestResponse response = handler_(request);
  std::size_t length = 0;
  for (const auto& chunk : response.chunks) length += chunk.size();
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", response.status,
                                reason_phrase(response.status).value_or("Whatever"));
  if (response.content_length) out += fmt::format("Content-Length: {}\r\n", length);
  for (const auto& [name, value] : response.headers) out += fmt::format("{}: {}\r\n", name, value);
  out += "\r\n";
  if (!write_all(ssl.get(), out)) return;
  for (std::size_t i = 0; i < response.chunks.size(); ++i) {
    if (i > 0 && response.pause.count() > 0) std::this_thread::sleep_for(response.pause);
    if (!write_all(ssl.get(), response.chunks[i])) return;
  }
  SSL_shutdown(ssl.get());
}

}  // namespace folvane::updates::testing
