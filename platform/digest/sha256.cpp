#include "platform/digest/sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace tb::digest {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

void Sha256::Add(std::string_view bytes) {
  state_->ok = state_->ok && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  const bool ok = state_->ok && EVP_DigestFinal_ex(state_->context, digest, &length) == 1;
  state_->ok = false;
  if (!ok) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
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
    if (line.size() < 66 || line[64] != ' ') continue;
    std::string_view file = line.substr(65);
    if (!file.empty() && (file[0] == '*' || file[0] == ' ')) file.remove_prefix(1);
    if (file != name) continue;
    std::string hex(line.substr(0, 64));
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      continue;
    }
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }
  return {};
}

}  // namespace tb::digest
