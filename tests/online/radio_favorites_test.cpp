// Radio favourites against a real store file: import from M3U and PLS files (web streams only,
// titles cleaned, all in one go), moving a favourite with its order stored, and export written
// whole, its bytes exact, and read back by the import under the same names and in the same order.
#include "online/radio_favorites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text_utils.h"
#include "library/store/database.h"
#include "test_support.h"

namespace tb::online {
namespace {

class RadioFavoritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("radio-favorites");
    ASSERT_TRUE(OpenStore("store1"));
  }
  void TearDown() override {
    CloseDatabase();
    test::RemoveTree(dir_);
  }
  bool OpenStore(const std::string& name) {
    CloseDatabase();
    const std::string folder = dir_ + "/" + name;
    std::filesystem::create_directory(folder);
    return OpenDatabaseInFolder(PathToWide(folder));
  }
  std::wstring File(const std::string& name, const std::string& bytes) {
    test::WriteWholeFile(dir_ + "/" + name, bytes);
    return PathToWide(dir_ + "/" + name);
  }
  static std::vector<std::wstring> Names() {
    std::vector<std::wstring> out;
    for (const auto& f : GetRadioFavorites()) out.push_back(f.name + L" = " + f.url);
    return out;
  }

  std::string dir_;
};

TEST_F(RadioFavoritesTest, ImportReorderExportAndImportAgainRoundTrip) {
  const std::wstring m3u = File("in.m3u",
                                "\xEF\xBB\xBF#EXTM3U\n"
                                "#EXTINF:-1, Jazz Cafe\r\nhttp://a/jazz\r\n"
                                "/home/me/local.mp3\n"
                                "HTTPS://b/no-title\n"
                                "#EXTINF:-1,Skipped with the ftp line\nftp://c/x\n"
                                "#EXTINF:-1,Red\x1b[31m Line\nhttp://d/red\n");
  ASSERT_EQ(ImportFavorites(m3u), 3);
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"HTTPS://b/no-title = HTTPS://b/no-title",
                                                L"Jazz Cafe = http://a/jazz",
                                                L"Red Line = http://d/red"}));
  // Ctrl+Down on the first: the order is stored, and the next reading keeps it.
  std::vector<RadioFavorite> list = GetRadioFavorites();
  ASSERT_TRUE(MoveFavorite(list, 0, 1));
  EXPECT_FALSE(MoveFavorite(list, 2, 3));  // past the end: nothing moves
  EXPECT_FALSE(MoveFavorite(list, 0, -1));
  const std::vector<std::wstring> moved = Names();
  EXPECT_EQ(moved, (std::vector<std::wstring>{L"Jazz Cafe = http://a/jazz",
                                              L"HTTPS://b/no-title = HTTPS://b/no-title",
                                              L"Red Line = http://d/red"}));

  const std::wstring out = PathToWide(dir_ + "/radio_favorites.m3u");
  int written = 0;
  ASSERT_TRUE(ExportFavorites(out, GetRadioFavorites(), &written));
  EXPECT_EQ(written, 3);
  EXPECT_EQ(test::ReadWholeFile(dir_ + "/radio_favorites.m3u"),
            "\xEF\xBB\xBF#EXTM3U\r\n"
            "#EXTINF:-1,Jazz Cafe\r\nhttp://a/jazz\r\n"
            "#EXTINF:-1,HTTPS://b/no-title\r\nHTTPS://b/no-title\r\n"
            "#EXTINF:-1,Red Line\r\nhttp://d/red\r\n");

  ASSERT_TRUE(OpenStore("store2"));
  ASSERT_EQ(ImportFavorites(out), 3);
  std::vector<std::wstring> again;
  for (const auto& f : ReadFavoritesFile(out)) again.push_back(f.name + L" = " + f.url);
  EXPECT_EQ(again, moved);
}

TEST_F(RadioFavoritesTest, PlsImportTakesWebStreamsUntilTheFirstGap) {
  struct Case {
    const char* file;
    const char* text;
    std::vector<std::wstring> stations;
  };
  const Case cases[] = {
      {"a.pls", "[playlist]\nFile1=/music/local.mp3\nFile2=http://a/2\nTitle2=Two\n",
       {L"Two = http://a/2"}},
      {"b.PLS", "[playlist]\nFile2=http://a/2\n", {}},  // no File1: nothing
      {"c.pls", "[playlist]\nFile1=https://a/1\nFile2=http://a/2\nTitle2=Line\\nTwo\n",
       {L"https://a/1 = https://a/1", L"Line\\nTwo = http://a/2"}},
      {"no-extension", "#EXTINF:-1,Typed\nhttp://a/typed\n", {L"Typed = http://a/typed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::wstring> got;
    for (const auto& f : ReadFavoritesFile(File(c.file, c.text))) got.push_back(f.name + L" = " + f.url);
    EXPECT_EQ(got, c.stations);
  }
  EXPECT_EQ(ImportFavorites(PathToWide(dir_ + "/missing.m3u")), 0);
  EXPECT_TRUE(GetRadioFavorites().empty());
}

// Names and URLs stored with line breaks and tabs (older data, a hand edit) are written on one
// line each, every favourite with them: none is left out without a word.
TEST_F(RadioFavoritesTest, ExportIsWholeOrNothingAndNamesStayOnOneLine) {
  std::vector<RadioFavorite> favorites(4);
  favorites[0].name = L"Two\nLines\r\n#EXTINF:-1,Injected";
  favorites[0].url = L"http://a/1";
  favorites[1].name = L"Broken URL";
  favorites[1].url = L"http://a/2\r\nhttp://evil/";
  favorites[2].name = L"\tTabbed\tName";
  favorites[2].url = L"\thttp://a/3\t\n";
  favorites[3].name = L"Only breaks";
  favorites[3].url = L"\r\n";
  int written = 0;
  const std::string text = FavoritesM3uText(favorites, &written);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(text,
            "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Two Lines #EXTINF:-1,Injected\r\nhttp://a/1\r\n"
            "#EXTINF:-1,Broken URL\r\nhttp://a/2http://evil/\r\n"
            "#EXTINF:-1,Tabbed Name\r\nhttp://a/3\r\n");
  EXPECT_EQ(FavoriteUrl(L" http://a/\u00e9t\u00e9\x7f\x85 "), L"http://a/\u00e9t\u00e9");

  const std::string old = dir_ + "/old.m3u";
  test::WriteWholeFile(old, "old contents");
  EXPECT_FALSE(ExportFavorites(PathToWide(dir_ + "/no/such/folder/x.m3u"), favorites, &written));
  {
    test::FileSizeLimit limit(8);  // the disk fills part-way
    EXPECT_FALSE(ExportFavorites(PathToWide(old), favorites, &written));
  }
  EXPECT_EQ(test::ReadWholeFile(old), "old contents");
}

}  // namespace
}  // namespace tb::online
