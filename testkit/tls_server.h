// A small HTTPS server on 127.0.0.1 for the tests: a certificate of its
// own, made at start for "localhost" and 127.0.0.1 and written to a PEM
// file the client under test is told to trust, and a route per path.
// Each connection gets one reply and is closed.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/net.h"

namespace cirra::testing {

// One thread accepts and serves connections one after another, so a slow client holds up the next.
// The route runs on that thread, not the test's, and paths_ is shared by both sides under the
// mutex.
class TlsServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // extra "Name: value" lines
  };
  using Route = std::function<Reply(const std::string& path)>;

  // The certificate goes to ca_file.
  TlsServer(const std::filesystem::path& ca_file, Route route) : route_(std::move(route)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    MakeCertificate(ca_file);
    // Started last, because the loop needs ctx_ with its certificate and key already in it.
    thread_ = std::thread([this] { Loop(); });
  }
  ~TlsServer() {
    stopped_ = true;
    // Joined before the context is freed, since Serve may still be using it. The wait lasts until
    // the accept under way times out (50 ms) or the current connection ends.
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return listener_.port(); }
  std::string url(const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(listener_.port());
  }
  // The paths asked for, in order.
  std::vector<std::string> paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }

 private:
  void MakeCertificate(const std::filesystem::path& ca_file) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Version numbers count from 0, so 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    // Issuer equals subject: the certificate is signed with its own key, and with CA:TRUE below it
    // can be its own trust root.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      // Adds a copy, so ext is still ours to free.
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // The signature covers everything set above, so it must come after the last change.
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    if (std::FILE* f = std::fopen(ca_file.c_str(), "w")) {
      PEM_write_X509(f, cert);
      std::fclose(f);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  void Loop() {
    while (!stopped_) {
      int fd = listener_.Accept(std::chrono::milliseconds(50));
      if (fd < 0) continue;
      // Five seconds without progress end a read or write, so a silent client cannot block the
      // loop, and with it the destructor's join, for good.
      timeval t{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
      Serve(fd);
      ::close(fd);
    }
  }

  void Serve(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
      }
      std::size_t sp = in.find(' ');
      if (sp != std::string::npos) {
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 6 - 3 - 1 = 2 characters
        // from position 4: "/a".
        std::string path = in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1);
        {
          // Held only for the push, so the route may call paths() without deadlock and finds its
          // own request listed.
          std::lock_guard<std::mutex> lock(mutex_);
          paths_.push_back(path);
        }
        Reply r = route_(path);
        std::string out = "HTTP/1.1 " + std::to_string(r.status) +
                          " X\r\nContent-Type: application/ld+json\r\nContent-Length: " +
                          std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
        for (const std::string& h : r.headers) out += h + "\r\n";
        out += "\r\n" + r.body;
        SSL_write(ssl, out.data(), static_cast<int>(out.size()));
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    // The error queue belongs to the thread; entries left by one connection could be mistaken for
    // errors of the next.
    ERR_clear_error();
  }

  SSL_CTX* ctx_ = nullptr;
  Route route_;
  LoopbackListener listener_{false, 16};
  std::atomic<bool> stopped_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

}  // namespace cirra::testing
