#include "Assets/Scripts/DownloadHandlerDemo.h"

#include <memory>
#include <utility>

#include "Assets/Scripts/DownloadHandlerFileRange.h"
#include "engine/core/application.h"
#include "engine/core/format.h"
#include "engine/core/logger.h"
#include "engine/io/path.h"
#include "engine/net/web_request.h"
#include "engine/net/web_request_async_operation.h"

namespace {

constexpr long kRangeNotSatisfiable = 416;

} // namespace

engine::Routine DownloadHandlerDemo::DownloadPatchSupportResume(std::string fileUrl,
                                                                std::string fileName,
                                                                ProgressCallback onProgress,
                                                                SuccessCallback Success) {
  using engine::Logger;
  using engine::net::RequestResult;
  using engine::net::WebRequest;

  const std::string localPath =
      engine::io::Path::Combine(engine::Application::PersistentDataPath(), fileName);
  // Both locals are released on every path, also when the routine is stopped while it waits:
  // the request is their only owner, and releasing it aborts it and closes the handler's file.
  auto request = std::make_shared<WebRequest>(std::move(fileUrl), WebRequest::kGet);
  auto handler = std::make_shared<DownloadHandlerFileRange>(localPath, request);
  request->DownloadHandler(handler);
  handler->DownloadedSizeUpdateEvent += onProgress;
  Logger::Log("[Download] SendWebRequest start");
  co_yield request->SendWebRequest();

  Logger::Log(engine::Format("[Download] SendWebRequest done {0} {1}", request->IsDone(),
                             request->Error()));
  if (request->Result() == RequestResult::ProtocolError) {
    Logger::Log(engine::Format("[Download] isHttpError true: {0}", request->ResponseCode()));
    if (request->ResponseCode() == kRangeNotSatisfiable) {
      // Nothing left to fetch only when the server's size is the local one; a 416 that does not
      // say its size is taken at its word.
      const auto serverSize = handler->UnsatisfiedLength();
      const bool whole = !serverSize || *serverSize == handler->LocalFileSize;
      if (whole) {
        Logger::Log("这里表示没有下载");
      } else {
        Logger::Log(engine::Format(
            "[Download] The server's file has {0} bytes but the local file has {1}: not complete",
            *serverSize, handler->LocalFileSize));
      }
      if (Success) {
        Success(whole);
      }
    } else if (Success) {
      Success(false);
    }
  } else if (request->Error().empty() && handler->Accepted()) {
    Logger::Log("下载成功");
    if (Success) {
      Success(true);
    }
  } else {
    // Without an error text the answer came whole but was not the one asked for (a 204, a 304,
    // ...); the handler has logged why and left the file as it was.
    if (!request->Error().empty()) {
      Logger::Log("[Download] isNetworkError true: " + request->Error());
    }
    if (Success) {
      Success(false);
    }
    Logger::Log("下载失败");
  }

  handler->ManualDispose();
  handler.reset();
  request->Dispose();
  request.reset();
}
