#pragma once
// SHA-256 over OpenSSL (bound at run time), for checking a download against the digest its
// publisher states, and the reading of the usual "SHA256SUMS" list of digests. Any thread; each
// Sha256 is used by one.
#include <memory>
#include <string>
#include <string_view>

namespace tb::digest {

// A digest computed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(std::string_view bytes);
  // The digest of everything added, lower-case hexadecimal; "" when OpenSSL failed at any step.
  // Ends the computation.
  std::string Hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string Sha256Hex(std::string_view bytes);

// The digest that a SHA256SUMS text gives for `name` ("<hex>  name" or "<hex> *name" lines),
// lower case, "" when there is none.
std::string DigestFromSums(std::string_view sums, std::string_view name);

}  // namespace tb::digest
