// Playlist files: the same bytes read as an M3U (or M3U8) and as a PLS. Entries are resolved
// against an empty folder, and folder scans end at once: what is tried is the reading of the
// text, not the walk of the disk it may name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/text_utils.h"
#include "playback/playlist_files.h"

namespace {

struct Folder {
  Folder() {
    // In memory where the system has it: a disk file truncated and written each run costs more
    // than the reading tried.
    for (const char* root : {"/dev/shm", "/tmp"}) {
      std::string name = std::string(root) + "/tb-fuzz-playlist-XXXXXX";
      if (mkdtemp(name.data())) {
        path = name;
        break;
      }
    }
    if (path.empty()) {
      std::perror("mkdtemp");
      std::abort();
    }
    SetScanCheck([] { return false; });
  }
  ~Folder() {
    for (const char* file : {"/list.m3u", "/list.pls"}) unlink((path + file).c_str());
    rmdir(path.c_str());
  }
  std::string path;
};

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  for (const char* name : {"/list.m3u", "/list.pls"}) {
    const std::string path = folder.path + name;
    Write(path, data, size);
    const ItemList items = ReadPlaylistFile(Utf8ToWide(path));
    M3uText(items);
  }
  return 0;
}
