// Run-time binding of libcurl (see curl_binding.h).
#include "platform/http/curl_binding.h"

#include "platform/dynload/run_time_libraries.h"

namespace tb::http {

namespace {

constexpr const char* kLibraries[] = {"libcurl.so.4"};

CurlApi g_api{};  // read only once bound: a failed binding may leave it partly filled

bool FillApi(dynload::RunTimeLibraries& libraries) {
  if (!(TB_CURL_ENTRY_POINTS(TB_DYNLOAD_BIND) true)) return false;
  g_api.curl_global_init(CURL_GLOBAL_DEFAULT);
  return true;
}

dynload::RunTimeLibraries g_curl(kLibraries, FillApi);

}  // namespace

bool BindCurl() { return g_curl.Bind(); }

const char* CurlBindError() { return g_curl.Error(); }

const CurlApi& Curl() { return g_api; }

}  // namespace tb::http
