#pragma once

#include <memory>

#include "engine/core/async_operation.h"

namespace engine::net {

class WebRequest;

/// The operation of one sent `WebRequest`: a routine can `co_yield` it to wait until the request
/// is done (succeeded, failed, timed out or aborted). Holds the request weakly: keep the request.
class WebRequestAsyncOperation : public AsyncOperation {
public:
  /// Made by `WebRequest::SendWebRequest`.
  explicit WebRequestAsyncOperation(std::weak_ptr<net::WebRequest> request)
      : request_(std::move(request)) {}

  /// The request that this operation sends; null once the request has been destroyed.
  [[nodiscard]] std::shared_ptr<net::WebRequest> WebRequest() const { return request_.lock(); }
  /// The request's download progress from 0 to 1; 1 once done.
  [[nodiscard]] float Progress() const override;

private:
  friend class net::WebRequest;
  void Finish() { Complete(); }

  std::weak_ptr<net::WebRequest> request_;
};

} // namespace engine::net
