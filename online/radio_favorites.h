#pragma once
// Radio favourites as files and as an ordered list: import from a PLS or M3U file (all the file's
// stations in one transaction, or none), export to an M3U file (written whole under a temporary
// name and renamed, or not at all), and moving one favourite a place with its order stored.
// Only http and https streams are taken; names are cleaned so that none can add a line to a file
// or a spoken text. UI thread (they touch the store).
#include <string>
#include <vector>

#include "library/store/database.h"

namespace tb::online {

// The stations of a PLS (by the ".pls" extension, any case) or M3U file (any other name), in
// file order, named by their titles or, without one, by their URLs. Empty when the file cannot
// be read.
std::vector<RadioFavorite> ReadFavoritesFile(const std::wstring& path);

// Adds the file's stations to the store in one transaction: the number added, 0 when the file
// held none, -1 when the store refused them (nothing added).
int ImportFavorites(const std::wstring& path);

// The export file: UTF-8 byte order mark, "#EXTM3U", then an EXTINF line with the name and the
// URL line of each favourite (both as FavoriteName and FavoriteUrl give them; one whose URL is
// then empty is left out), lines ended by CR LF. `written` gets the number of stations in it.
std::string FavoritesM3uText(const std::vector<RadioFavorite>& favorites, int* written);
// False, any old file untouched, when the file cannot be written whole.
bool ExportFavorites(const std::wstring& path, const std::vector<RadioFavorite>& favorites,
                     int* written);

// A station name as typed or received, on one line: how a stored name is shown, spoken and
// written, whatever older data or a hand edit left in it.
std::wstring FavoriteName(std::wstring_view name);
// A stored stream URL as it is played, copied, shown and written: line breaks, tabs and other
// control characters that older data or a hand edit left in it removed, blanks at its ends too.
std::wstring FavoriteUrl(std::wstring_view url);

// Moves favourite `from` to `to` (a neighbour) in `favorites` and stores the new order; on a
// refusal of the store the list is left as it was. False when nothing moved.
bool MoveFavorite(std::vector<RadioFavorite>& favorites, int from, int to);

}  // namespace tb::online
