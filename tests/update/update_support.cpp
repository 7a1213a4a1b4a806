/*
 * Builds the fixtures the update tests share: certificates made once per test program, an https
 * fixture server that presents them, a lower-case SHA-256 hex digest, and gzip-compressed tar
 * archives written with libarchive. UpdateCertificates puts the test CA's path into the
 * environment the first time it runs, so it has to be called before any update request that should
 * trust that CA. UpdateHttpsServer calls it first for that reason.
 */
#include "update_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/sha.h>

#include <stdlib.h>

#include <stdexcept>

#include "test_support.h"
#include "update/release_check.h"

namespace tb::test {

const TestCertificates& UpdateCertificates() {
  // The function-local static runs this lambda only on the first call. If the lambda throws, the
  // static stays uninitialised and the next call tries again.
  static const TestCertificates certificates = [] {
    TestCertificates made;
    std::string why;
    if (!MakeTestCertificates(MakeTempDir("update-tls"), &made, &why)) {
      throw std::runtime_error("no test certificates: " + why);
    }
    // The last argument 1 overwrites any value the variable already had in the environment.
    setenv(update::kExtraCaVariable, made.caFile.c_str(), 1);
    return made;
  }();
  return certificates;
}

std::unique_ptr<FixtureServer> UpdateHttpsServer() {
  const TestCertificates& certificates = UpdateCertificates();
  return std::make_unique<FixtureServer>(
      FixtureServer::Tls{certificates.certFile, certificates.keyFile});
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Each digest byte becomes two digits, high nibble first: 0xA5 gives "a5". The 32 bytes of a
  // SHA-256 digest give 64 characters.
  for (unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

void WriteTarGz(const std::string& path, const std::vector<TarEntry>& entries) {
  archive* writer = archive_write_new();
  // Restricted pax writes plain ustar headers and adds pax extended headers only for entries that
  // ustar cannot hold.
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(writer);
    throw std::runtime_error("cannot write " + path);
  }
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case TarEntry::Hardlink:
        // A hard link is typed as a regular file and carries its target in the hardlink field, so
        // no body bytes are written for it.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case TarEntry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(writer, entry);
    if (e.kind == TarEntry::File) archive_write_data(writer, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing flushes the gzip trailer to the file; freeing the writer comes only after that.
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace tb::test
