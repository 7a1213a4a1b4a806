/*
 * Computes SHA-256 digests through libcrypto loaded at run time, and picks one file's digest out
 * of a SHA256SUMS text. Building the first State binds the library once through g_crypto, whose
 * FillApi fills g_api with the needed function pointers. Each State then makes its own EVP context
 * set up for SHA-256. Add feeds bytes and Hex finishes and formats the digest; a step that fails
 * clears ok, so later steps skip OpenSSL and Hex gives "".
 */
#include "platform/digest/sha256.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <algorithm>
#include <cctype>

#include "platform/dynload/run_time_libraries.h"

namespace tb::digest {

namespace {

// OpenSSL's libcrypto is bound at run time, on the first digest: only a download's check needs
// it, and a start does not load it.
#define TB_STRINGIFY(x) #x
#define TB_SONAME(major) "libcrypto.so." TB_STRINGIFY(major)
// The soname takes the major version of the OpenSSL headers built against; major 3 gives
// "libcrypto.so.3".
constexpr const char* kLibraries[] = {TB_SONAME(OPENSSL_VERSION_MAJOR)};
#undef TB_SONAME
#undef TB_STRINGIFY

struct CryptoApi {
  decltype(&EVP_MD_CTX_new) ctxNew;
  decltype(&EVP_MD_CTX_free) ctxFree;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_DigestInit_ex) init;
  decltype(&EVP_DigestUpdate) update;
  decltype(&EVP_DigestFinal_ex) final;
};
CryptoApi g_api{};  // read only once bound: a failed binding may leave it partly filled

bool FillApi(dynload::RunTimeLibraries& l) {
  // && stops at the first missing symbol, leaving later pointers null, so g_api is used only after
  // Bind succeeds.
  return l.Bind("EVP_MD_CTX_new", g_api.ctxNew) && l.Bind("EVP_MD_CTX_free", g_api.ctxFree) &&
         l.Bind("EVP_sha256", g_api.sha256) && l.Bind("EVP_DigestInit_ex", g_api.init) &&
         l.Bind("EVP_DigestUpdate", g_api.update) && l.Bind("EVP_DigestFinal_ex", g_api.final);
}

dynload::RunTimeLibraries g_crypto(kLibraries, FillApi);

}  // namespace

// Without libcrypto the digest fails as any OpenSSL step can: Hex() gives "".
struct Sha256::State {
  // Bind opens and fills once per process; later States get the stored result without loading
  // again.
  EVP_MD_CTX* context = g_crypto.Bind() ? g_api.ctxNew() : nullptr;
  // ok is false whenever context is null, so Add and Hex never pass a null context to OpenSSL.
  bool ok = context && g_api.init(context, g_api.sha256(), nullptr) == 1;
  ~State() {
    if (context) g_api.ctxFree(context);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

void Sha256::Add(std::string_view bytes) {
  state_->ok = state_->ok && g_api.update(state_->context, bytes.data(), bytes.size()) == 1;
}

std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  const bool ok = state_->ok && g_api.final(state_->context, digest, &length) == 1;
  // The context cannot be finished twice, so a second Hex gives "".
  state_->ok = false;
  if (!ok) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    // High nibble first: byte 0x3c becomes "3c".
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Add(bytes);
  return sha.Hex();
}

std::string DigestFromSums(std::string_view sums, std::string_view name) {
  while (!sums.empty()) {
    const size_t end = sums.find('\n');
    std::string_view line = sums.substr(0, end);
    sums.remove_prefix(end == std::string_view::npos ? sums.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line needs 64 hex characters, a space, and at least one more character. In "<hex>  name"
    // or "<hex> *name" the mode character at 65 is dropped next; "<hex> name" reads the name
    // directly.
    if (line.size() < 66 || line[64] != ' ') continue;
    std::string_view file = line.substr(65);
    if (!file.empty() && (file[0] == '*' || file[0] == ' ')) file.remove_prefix(1);
    if (file != name) continue;
    std::string hex(line.substr(0, 64));
    // A line naming the file but with non-hex digits is skipped, and the search goes on; the first
    // valid match wins.
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      continue;
    }
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }
  return {};
}

}  // namespace tb::digest
