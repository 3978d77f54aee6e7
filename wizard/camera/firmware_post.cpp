/*
 * Builds and sends one multipart HTTP POST from a FirmwarePost. SetZipUpload fills in the zip
 * content type and headers. PostFirmwareFile reads the whole file into a single part named "file"
 * under its base name, and copies the address, time-outs, headers, user agent and login onto the
 * request. It reports success only when the transfer completed and the status is 2xx.
 */
#include "wizard/camera/firmware_post.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/net/http_client.h"

void SetZipUpload(FirmwarePost& post) {
  post.content_type = "application/x-zip-compressed";
  post.headers = {{"Accept",
                   "image/gif, image/jpeg, image/pjpeg, image/pjpeg, "
                   "application/x-shockwave-flash, */*"},
                  {"Accept-Encoding", "gzip,deflate"}};
}

bool PostFirmwareFile(const FirmwarePost& post, std::string* reply) {
  // Cleared first, so every failing return leaves an empty reply.
  if (reply) reply->clear();
  try {
    std::ifstream in(post.file, std::ios::binary);
    if (!in) return false;
    platform::net::MultipartFile part;
    part.field_name = "file";
    part.file_name = std::filesystem::path(post.file).filename().string();
    part.content_type = post.content_type;
    part.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return false;

    platform::net::HttpRequest request;
    request.url = post.url;
    request.connect_timeout_ms = post.connect_ms;
    request.total_timeout_ms = post.total_ms;
    request.headers = post.headers;
    request.user_agent = post.user_agent;
    request.user = post.user;
    request.password = post.password;
    const platform::net::HttpResponse response =
        platform::net::HttpClient::PostMultipart(request, part);
    // The body is copied only after a completed transfer, so a failed one leaves the reply empty.
    if (reply && response.transferred) *reply = response.body;
    // An error status is a failed upload, as the client library raised on one.
    return response.transferred && response.status >= 200 && response.status <= 299;
  } catch (...) {
    // Any exception, from reading the file or from the client, becomes a refused upload instead of
    // escaping.
    return false;
  }
}
