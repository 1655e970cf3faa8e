// GCC 12 reports uninitialised members inside libstdc++'s regex compiler, a known false positive.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "tests/support/http_server.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/core/errors.h"
#include "tools/resource-server/static_server.h"

namespace testing_support {

TestServer::TestServer() {
  resource_server::PrepareServer(server_);
  server_.Get(".*",
              [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    throw engine::IOError("test server: cannot bind a port on 127.0.0.1");
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop() before the loop runs would be lost, and the join would wait forever.
  while (!server_.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestServer::~TestServer() {
  Stop();
}

std::string TestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

TestServer& TestServer::ServeFolder(const std::filesystem::path& root) {
  auto folder = std::make_shared<const resource_server::StaticFolder>(root);
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
  return *this;
}

TestServer& TestServer::Get(const std::string& pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  gets_.push_back({std::regex(pattern), std::move(handler)});
  return *this;
}

TestServer& TestServer::Head(const std::string& pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  heads_.push_back({std::regex(pattern), std::move(handler)});
  return *this;
}

std::vector<LoggedRequest> TestServer::RequestLog() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t TestServer::RequestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      log_.begin(), log_.end(), [&](const LoggedRequest& entry) { return entry.path == path; }));
}

bool TestServer::Sleep(std::chrono::milliseconds delay) const {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

void TestServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_.stop();
  resource_server::ShutdownConnections(port_);
  if (thread_.joinable()) {
    thread_.join();
  }
}

void TestServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
  resource_server::TakeOverRanges(req);
  // The groups point into req.path, which outlives the call.
  using Found = std::optional<std::pair<Handler, std::smatch>>;
  const auto match = [&req](const std::vector<Route>& routes) -> Found {
    for (const auto& route : routes) {
      std::smatch groups;
      if (std::regex_match(req.path, groups, route.pattern)) {
        return std::make_pair(route.handler, std::move(groups));
      }
    }
    return std::nullopt;
  };
  Found found;
  std::shared_ptr<const resource_server::StaticFolder> folder;
  {
    std::lock_guard lock(mutex_);
    log_.push_back({req.method, req.path, req.get_header_value("Range")});
    if (req.method == "HEAD") {
      found = match(heads_);
    }
    if (!found) {
      found = match(gets_);
    }
    folder = folder_;
  }
  if (found) {
    httplib::Request matched = req;
    matched.matches = std::move(found->second);
    found->first(matched, res);
  } else if (folder) {
    folder->Answer(req, res);
  } else {
    res.status = 404;
  }
}

TestServer::Handler TestServer::Respond(int status, std::string body, std::string contentType) {
  return [status, body = std::move(body),
          contentType = std::move(contentType)](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, contentType);
  };
}

TestServer::Handler TestServer::RespondWith(int status, std::string body,
                                            httplib::Headers headers) {
  return [status, body = std::move(body), headers = std::move(headers)](const httplib::Request&,
                                                                        httplib::Response& res) {
    res.status = status;
    for (const auto& [name, value] : headers) {
      res.set_header(name, value);
    }
    res.set_content(body, "application/octet-stream");
  };
}

TestServer::Handler TestServer::DropAfter(std::string body, std::size_t sent) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [shared, sent](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(
        shared->size(), "application/octet-stream",
        [shared, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset >= sent) {
            return false;
          }
          return sink.write(shared->data() + offset, std::min(length, sent - offset));
        });
  };
}

TestServer::Handler TestServer::Chunked(std::string body, std::string contentType) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [shared, contentType = std::move(contentType)](const httplib::Request&,
                                                        httplib::Response& res) {
    res.set_chunked_content_provider(contentType, [shared](std::size_t, httplib::DataSink& sink) {
      if (!shared->empty()) {
        sink.write(shared->data(), shared->size());
      }
      sink.done();
      return true;
    });
  };
}

TestServer::Handler TestServer::BadContentLength(std::string body, std::string value) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [shared, value = std::move(value)](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_header("Content-Length", value);
    // Without a length the library ends the body by closing the connection.
    res.set_content_provider("application/octet-stream",
                             [shared](std::size_t, httplib::DataSink& sink) {
                               if (!shared->empty()) {
                                 sink.write(shared->data(), shared->size());
                               }
                               sink.done();
                               return true;
                             });
  };
}

TestServer::Handler TestServer::Late(std::chrono::milliseconds delay, Handler handler) const {
  return [this, delay, handler = std::move(handler)](const httplib::Request& req,
                                                     httplib::Response& res) {
    if (!Sleep(delay)) {
      res.status = 503;
      return;
    }
    handler(req, res);
  };
}

TestServer::Handler TestServer::StallAfter(std::string body, std::size_t sent) const {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [this, shared, sent](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(
        shared->size(), "application/octet-stream",
        [this, shared, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset < sent) {
            return sink.write(shared->data() + offset, std::min(length, sent - offset));
          }
          Sleep(std::chrono::hours(1));
          return false;
        });
  };
}
} // namespace testing_support
