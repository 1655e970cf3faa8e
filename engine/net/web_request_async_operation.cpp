/*
 * Reports a request's progress: 1 once done, else the request's own, or the base class's if it is
 * gone.
 */
#include "engine/net/web_request_async_operation.h"

#include "engine/net/web_request.h"

namespace engine::net {

float WebRequestAsyncOperation::Progress() const {
  if (IsDone()) {
    return 1;
  }
  auto request = request_.lock();
  return request ? request->DownloadProgress() : AsyncOperation::Progress();
}

} // namespace engine::net
