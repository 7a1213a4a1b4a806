#pragma once
// Helpers of the update tests.
#include <memory>
#include <string>

#include "fixture_server.h"

namespace tb::test {

// The SHA-256 digest of `bytes`, lower-case hexadecimal.
std::string Sha256Hex(const std::string& bytes);

// The test program's certificates, made once; on first use kExtraCaVariable is set to their CA,
// which the update's requests then trust besides the system's.
const TestCertificates& UpdateCertificates();

// A fixture server on 127.0.0.1 over https, with a certificate of that CA.
std::unique_ptr<FixtureServer> UpdateHttpsServer();

}  // namespace tb::test

#include <utility>
#include <vector>

namespace tb::test {

// One entry of a test archive.
struct TarEntry {
  enum Kind { File, Folder, Symlink, Hardlink, Fifo };
  TarEntry(std::string entryName, Kind entryKind = File, std::string entryData = "",
           unsigned entryMode = 0644)
      : name(std::move(entryName)), kind(entryKind), data(std::move(entryData)), mode(entryMode) {}
  std::string name;
  Kind kind;
  std::string data;  // a file's bytes, a link's target
  unsigned mode;
};

// Writes a gzip-compressed tar archive holding exactly `entries`, names as given.
void WriteTarGz(const std::string& path, const std::vector<TarEntry>& entries);

}  // namespace tb::test
