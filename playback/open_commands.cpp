// Open, Add Folder, Open URL, Paste and Jump to Time: the dialogs and what follows them. Paths
// that come in relative (clipboard text) are made absolute against the working folder here, so
// the playlist only ever holds absolute paths and URLs.
#include "playback/open_commands.h"

#include <glib.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cwctype>
#include <filesystem>
#include <iterator>
#include <vector>

#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/path_text.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/playlist.h"
#include "playback/scan_worker.h"
#include "playback/transport.h"
#include "resources/dialog_650_open_url.h"
#include "resources/dialog_660_jump_to_time.h"

namespace fs = std::filesystem;

namespace {

// Video files taken from copied files (never from text lines).
constexpr const wchar_t* kPastedVideoExtensions[] = {
    L".mp4", L".mkv", L".avi", L".mov", L".webm", L".wmv",  L".flv",  L".ts",  L".m2ts",
    L".vob", L".ogv", L".3gp", L".mpg", L".mpeg", L".m4v", L".divx", L".rmvb"};

// Text lines that start with one of these (exactly, in lower case) are addresses.
constexpr const wchar_t* kPastedUrlSchemes[] = {L"http://", L"https://", L"mms://", L"rtsp://"};

// One entry of the Open chooser's filter: `description` is a key that is translated when the
// filter is built, and `patterns` holds globs separated by semicolons.
struct FilterEntry {
  const char* description;
  const char* patterns;
};

// OpenFiles selects entry 0, so the chooser opens on "All Supported". OpenDialogFilter joins these
// entries in this order into the chooser's filter string.
constexpr FilterEntry kOpenFilter[] = {
    {"All Supported",
     "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.wmv;*.aac;*.opus;"
     "*.aiff;*.aif;*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;"
     "*.it;*.mtm;*.umx;*.mka;*.mkv;*.avi;*.mov;*.webm;*.flv;*.ts;*.m2ts;*.vob;*.ogv;*.3gp;*.mpg;"
     "*.mpeg;*.m4v;*.divx;*.rmvb;*.m3u;*.m3u8;*.pls;*.cue"},
    {"Audio Files",
     "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.aac;*.opus;*.aiff;"
     "*.aif;*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;*.it;"
     "*.mtm;*.umx;*.mka;*.webm"},
    {"Video Files",
     "*.mp4;*.mkv;*.avi;*.mov;*.webm;*.wmv;*.flv;*.ts;*.m2ts;*.vob;*.ogv;*.3gp;*.mpg;*.mpeg;*.m4v;"
     "*.divx;*.rmvb"},
    {"Playlists", "*.m3u;*.m3u8;*.pls;*.cue"},
    {"All Files (*.*)", "*.*"},
};

// On MSW the pattern is only converted to wide text. Elsewhere each letter becomes a bracket class
// of both cases, so "*.mp3" becomes "*.[mM][pP]3", and a file named "SONG.MP3" matches as well as
// "song.mp3".
std::wstring PatternInEitherCase(std::string_view pattern) {
#if defined(__WXMSW__)
  return Utf8ToWide(pattern);
#else
  // Under glob rules "*.*" would need a dot in the name. The bare "*" lets names without an
  // extension show under "All Files" too.
  if (pattern == "*.*") return L"*";
  std::wstring out;
  for (const char c : pattern) {
    const wchar_t lower = static_cast<wchar_t>(std::towlower(static_cast<unsigned char>(c)));
    const wchar_t upper = static_cast<wchar_t>(std::towupper(static_cast<unsigned char>(c)));
    // Characters that have no case, such as digits, '*' and '.', stay as they are. For example,
    // '3' in "mp3" gives equal lower and upper forms, so it is not bracketed.
    if (lower != upper) {
      out += L'[';
      out += lower;
      out += upper;
      out += L']';
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
#endif
}

}  // namespace

// Splits on ';', converts each piece and joins the results with ';' again. For example,
// "*.m3u;*.pls" becomes "*.[mM]3[uU];*.[pP][lL][sS]". An empty input gives an empty result, and a
// trailing ';' adds no empty piece.
std::wstring PatternsInEitherCase(std::string_view patterns) {
  std::wstring out;
  while (!patterns.empty()) {
    const size_t semicolon = patterns.find(';');
    if (!out.empty()) out += L';';
    out += PatternInEitherCase(patterns.substr(0, semicolon));
    // The last piece has no semicolon after it. It has already been appended, so the loop ends
    // here.
    if (semicolon == std::string_view::npos) break;
    patterns.remove_prefix(semicolon + 1);
  }
  return out;
}

namespace {

// Only space and tab count as blanks. Line ends never reach this test because ItemsFromText splits
// lines on them first.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view TrimBlanks(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Blanks and line ends around a typed or copied address.
std::wstring TrimSpace(std::wstring_view text) {
  while (!text.empty() && std::iswspace(static_cast<wint_t>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back()))) text.remove_suffix(1);
  return std::wstring(text);
}

// The comparison is exact and case-sensitive. `substr` clamps at the end, so text shorter than the
// prefix compares unequal.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsHttpAddress(std::wstring_view text) {
  const std::wstring address(text);
  return StartsWithNoCase(address, L"http://") || StartsWithNoCase(address, L"https://");
}

// The extension of the path's file name, from its last dot; empty when the name has none.
std::wstring ExtensionOf(const std::wstring& path) {
  // Only the file name is searched, so dots in folder names do not count. For example, "a.b/song"
  // has no extension, and "x.tar.gz" gives ".gz".
  const std::wstring name = FileNameFromPath(path);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

// The extension is lower-cased before the lookup, so ".MKV" is found as ".mkv".
bool IsPastedVideoExtension(const std::wstring& mixedCase) {
  const std::wstring extension = LowerText(mixedCase);
  return std::find(std::begin(kPastedVideoExtensions), std::end(kPastedVideoExtensions),
                   extension) != std::end(kPastedVideoExtensions);
}

// The absolute, normalised form of a local path, without a trailing separator.
std::wstring AbsolutePath(std::wstring_view path) {
  // When the path cannot be made absolute, it is returned unchanged. `lexically_normal` resolves
  // "." and ".." by text alone, without touching the disk or following links. For example,
  // "music/../a/" against "/home/u" gives "/home/u/a". The size check keeps the root "/" from
  // being stripped to nothing.
  std::error_code error;
  fs::path absolute = fs::absolute(FsPath(path), error);
  if (error) return std::wstring(path);
  std::string normal = absolute.lexically_normal().native();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return PathToWide(normal);
}

}  // namespace

// An empty list still replaces the playlist, which clears it, but nothing is played.
void ReplacePlaylistAndPlay(ItemList items, int start) {
  ReplacePlaylist(std::move(items));
  if (!PlaylistItems().empty()) PlayIndex(start, true);
}

namespace {

// Returns empty when the clipboard cannot be opened, holds no text, or cannot hand its text over.
std::wstring ClipboardText() {
  wxClipboardLocker locker;
  if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return {};
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return {};
  return data.GetText().ToStdWstring();
}

// A failed check, such as a path that does not exist, reads as not a folder.
bool IsFolder(const std::wstring& path) {
  std::error_code error;
  return fs::is_directory(FsPath(path), error);
}

// `captionKey` is translated for the caption. The box is parented to the dialog, so it stays above
// the dialog.
void ShowRefusal(wxWindow* dialog, const wxString& message, const char* captionKey) {
  wxMessageBox(message, wxString(Tr(captionKey)), wxOK | wxICON_WARNING, dialog);
}

// Makes OK of a built dialog run `accept`, which ends the dialog itself or refuses the entry and
// returns the focus to `edit` with its text selected.
// The toolkit gives the focus to the default button when the dialog appears; the field gets it
// back once the dialog is up.
void FocusWhenShown(wxDialog& dialog, wxTextCtrl* edit) {
  // Focus is set once now and once more after pending events have run, by which time the dialog is
  // shown.
  edit->SetFocus();
  dialog.CallAfter([edit] { edit->SetFocus(); });
}

// The handler does not skip the event, so OK closes the dialog only through EndModal here. When
// `accept` answers false, the dialog stays open with the field's text selected for retyping. The
// captured dialog reference holds because the caller's dialog lives until its ShowModal returns.
template <class Accept>
void OnOk(wxDialog& dialog, wxTextCtrl* edit, Accept accept) {
  dialog.Bind(
      wxEVT_BUTTON,
      [&dialog, edit, accept](wxCommandEvent&) {
        if (accept()) {
          dialog.EndModal(wxID_OK);
          return;
        }
        edit->SetFocus();
        edit->SelectAll();
      },
      wxID_OK);
}

// Optional sign and decimal digits, as an int; nothing for anything else or a value past int.
std::optional<long long> ParseWholeField(std::string_view field) {
  // A leading '+' is dropped before parsing because `from_chars` does not accept one. For example,
  // "+05" gives 5 and "-7" gives -7. ParseTimeText rejects the total afterwards if it comes out
  // negative.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  const size_t digitsAt = !field.empty() && field.front() == '-' ? 1 : 0;
  // An empty field or a lone "-" is refused here. For example, the middle field of "1::2" is
  // empty, so the whole time is refused.
  if (field.size() <= digitsAt || !std::isdigit(static_cast<unsigned char>(field[digitsAt]))) {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Trailing characters, as in "12a", or a value out of int range make the parse fail.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// Optional sign, digits with an optional fraction ("90", "90.5", ".5", "5."): no exponent, no
// "inf" or "nan".
std::optional<double> ParseSecondsField(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  const std::string_view unsigned_ = !field.empty() && field.front() == '-' ? field.substr(1) : field;
  bool digit = false;
  int dots = 0;
  for (const char c : unsigned_) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.') {
      ++dots;
    } else {
      return std::nullopt;
    }
  }
  if (!digit || dots > 1) return std::nullopt;
  double value = 0;
  // `chars_format::fixed` keeps the parse to plain decimals. A leading '-' is kept in `field`, so
  // "-5" parses as -5 and is refused later by ParseTimeText.
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value,
                                            std::chars_format::fixed);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// Does the same as TrimBlanks, but on the UTF-8 text that ParseTimeText splits.
std::string_view TrimNarrowBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Builds the toolkit's filter string as "label|patterns|label|patterns...". Each label is
// translated and each pattern list is made to match either case, giving for example
// "Playlists|*.[mM]3[uU];...".
std::wstring OpenDialogFilter() {
  std::wstring filter;
  for (const FilterEntry& entry : kOpenFilter) {
    if (!filter.empty()) filter += L'|';
    filter += Tr(entry.description) + L'|' + PatternsInEitherCase(entry.patterns);
  }
  return filter;
}

namespace {

// Where the last file or folder was chosen, for the next chooser to open there.
wxString g_chooserFolder;

// The last folder a choice was made in, else the user's music folder, else home: never the
// toolkit's "Recent" view, which starts empty and greys the chooser's button.
wxString ChooserStartFolder() {
  // Existence is checked on each call, so a remembered folder that has since been removed falls
  // through to the music folder. `g_get_user_special_dir` can answer null when no music folder is
  // set.
  if (!g_chooserFolder.empty() && wxDirExists(g_chooserFolder)) return g_chooserFolder;
  const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  if (music && wxDirExists(wxString::FromUTF8(music))) return wxString::FromUTF8(music);
  return wxString::FromUTF8(g_get_home_dir());
}

}  // namespace

// Multiple selection is allowed. A cancelled dialog leaves the playlist and the remembered folder
// unchanged.
void OpenFiles() {
  wxFileDialog dialog(g_mainWindow, wxString(Tr("Select a file")), ChooserStartFolder(),
                      wxEmptyString, wxString(OpenDialogFilter()),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  dialog.SetFilterIndex(0);
  if (dialog.ShowModal() != wxID_OK) return;
  wxArrayString chosen;
  dialog.GetPaths(chosen);
  // The chosen file's own folder: a path typed into the location field opens a file without
  // moving the chooser, whose directory is then still the one it opened in.
  if (!chosen.empty()) g_chooserFolder = wxPathOnly(chosen[0]);
  std::vector<std::wstring> paths;
  // Each chosen path is made absolute, keeping the rule that the playlist holds only absolute
  // paths.
  for (const wxString& path : chosen) paths.push_back(AbsolutePath(PathFromWx(path)));
  OpenChosenFiles(paths);
}

namespace {

// Moves `items` to the end of `out`: a list of 100 000 paths is not copied on its way.
void AppendItems(ItemList items, ItemList& out) {
  // An empty `out` takes the whole vector over, so no string is moved one by one. Otherwise each
  // string is moved to the end in turn.
  if (out.empty()) {
    out = std::move(items);
    return;
  }
  out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// Gives the playlist and the index to start at, and is run through RunScan. With several paths,
// playlists are expanded in place and other paths are kept in order, starting at 0. A single
// playlist gives its items. A single file with `loadFolder` set gives its whole folder, starting
// at that file. Anything else plays alone. `paths.front()` needs a non-empty list, which
// OpenChosenFiles checks.
ScanResult ChosenItems(const std::vector<std::wstring>& paths, bool loadFolder) {
  ItemList items;
  int start = 0;
  if (paths.size() > 1) {
    for (const std::wstring& path : paths) {
      if (IsPlaylistFile(path)) {
        AppendItems(ReadPlaylistFile(path), items);
      } else {
        items.push_back(path);
      }
    }
  } else if (const std::wstring& path = paths.front(); IsPlaylistFile(path)) {
    items = ReadPlaylistFile(path);
  } else if (loadFolder) {
    // ListFolderOf fills `items` and answers an index. The check below confirms that the index
    // really points at the chosen file.
    start = ListFolderOf(path, items);
    // A file the folder listing leaves out (a video, or a type only the Open filter knows)
    // plays alone rather than letting another file of the folder start.
    if (start >= static_cast<int>(items.size()) || items[start] != path) {
      items = {path};
      start = 0;
    }
  } else {
    items = {path};
  }
  return {std::move(items), start};
}

}  // namespace

// `LoadFolder` is read when the call is made, so changing the setting while a scan runs does not
// change that scan. An empty list does nothing.
void OpenChosenFiles(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return;
  RunScan([paths, loadFolder = LoadFolder] { return ChosenItems(paths, loadFolder); },
          [](ScanResult chosen) { ReplacePlaylistAndPlay(std::move(chosen.items), chosen.start); });
}

// PlayFolder replaces the playlist with the folder's files. The remembered folder becomes the
// chosen folder's parent, so the next chooser opens beside it.
void AddFolder() {
  wxDirDialog dialog(g_mainWindow, wxString(Tr("Select folder to add to playlist")),
                     ChooserStartFolder(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return;
  g_chooserFolder = wxPathOnly(dialog.GetPath());
  PlayFolder(PathFromWx(dialog.GetPath()));
}

// `std::sort` orders by code unit, so the order is case-sensitive. For example, "B.mp3" comes
// before "a.mp3".
ItemList FolderItems(const std::wstring& folder) {
  ItemList items;
  ScanFolder(AbsolutePath(folder), items, 0);
  std::sort(items.begin(), items.end());
  return items;
}

// A playlist file is expanded and a folder is scanned and sorted. Any other path is appended as
// given, without a check that it exists.
void AppendGivenPath(const std::wstring& path, ItemList& out) {
  if (IsPlaylistFile(path)) {
    AppendItems(ReadPlaylistFile(path), out);
  } else if (IsFolder(path)) {
    ItemList files = FolderItems(path);
    if (files.empty()) {
      SpeakWide(Tr("No playable files in this folder:") + L" " + ShownText(FileNameFromPath(path)),
                false);
    }
    AppendItems(std::move(files), out);
  } else {
    out.push_back(path);
  }
}

// An empty result is spoken and leaves the playlist untouched. The count is taken before the items
// are moved away.
void PlayFolder(const std::wstring& folder) {
  RunScan([folder] { return ScanResult{FolderItems(folder)}; }, [](ScanResult found) {
    if (found.items.empty()) {
      Speak(TrUtf8("No audio files found"), true);
      return;
    }
    const size_t count = found.items.size();
    ReplacePlaylistAndPlay(std::move(found.items), 0);
    Speak(std::to_string(count) + " " + TrUtf8("files loaded"), true);
  });
}

// A cancelled dialog or an empty entry leaves the playlist as it was.
void OpenUrl() {
  const std::optional<std::wstring> url = AskForStreamUrl(g_mainWindow);
  if (url) ReplacePlaylistAndPlay({*url}, 0);
}

// The field is prefilled from the clipboard only when the clipboard holds an http or https
// address.
std::optional<std::wstring> AskForStreamUrl(wxWindow* owner) {
  wxDialog dialog;
  if (!BuildDialog(&dialog, owner, kOpenUrlDialog)) return std::nullopt;
  auto* edit = DialogControl<wxTextCtrl>(&dialog, IDC_OPEN_URL_EDIT);
  if (!edit) return std::nullopt;
  const std::wstring offered = TrimSpace(ClipboardText());
  if (IsHttpAddress(offered)) {
    edit->ChangeValue(wxString(offered));
    edit->SelectAll();
  }
  FocusWhenShown(dialog, edit);

  std::wstring url;
  OnOk(dialog, edit, [&url, edit, &dialog] {
    url = TrimSpace(edit->GetValue().ToStdWstring());
    // An empty entry is accepted so that OK closes the dialog. The caller then gets nothing, just
    // as with Cancel. Any other address is refused, and the dialog stays open.
    if (url.empty() || IsHttpAddress(url) || IsCdItem(url)) return true;
    ShowRefusal(&dialog, wxString(Tr("Only http://, https:// and cdda:// addresses are supported.")),
                "Open URL");
    return false;
  });
  if (dialog.ShowModal() != wxID_OK || url.empty()) return std::nullopt;
  return url;
}

// Entries that are empty or no longer exist are skipped without a word. A folder is scanned as a
// whole. A file is kept only with an audio extension or one of the video extensions above, so a
// name without an extension is dropped.
ItemList ItemsFromCopiedFiles(const std::vector<std::wstring>& paths) {
  ItemList items;
  for (const std::wstring& copied : paths) {
    if (copied.empty()) continue;
    const std::wstring path = AbsolutePath(copied);
    std::error_code error;
    const fs::file_status status = fs::status(FsPath(path), error);
    if (error || !fs::exists(status)) continue;
    if (fs::is_directory(status)) {
      ScanFolder(path, items, 0);
      continue;
    }
    const std::wstring extension = ExtensionOf(path);
    if (extension.empty()) continue;
    if (IsAudioExtension(extension) || IsPastedVideoExtension(extension)) items.push_back(path);
  }
  return items;
}

// Lines are split on '\r' or '\n'. A "\r\n" pair yields an empty line, which is skipped. A line
// that starts with a scheme in lower case is kept verbatim as an address. Any other line is taken
// as a path, and only folders and audio files are kept, not videos.
ItemList ItemsFromText(std::wstring_view text) {
  ItemList items;
  while (!text.empty()) {
    const size_t end = text.find_first_of(L"\r\n");
    const std::wstring_view line = TrimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::wstring_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    const bool isAddress =
        std::any_of(std::begin(kPastedUrlSchemes), std::end(kPastedUrlSchemes),
                    [line](const wchar_t* scheme) { return StartsWith(line, scheme); });
    if (isAddress) {
      items.emplace_back(line);
      continue;
    }
    const std::wstring path = AbsolutePath(line);
    std::error_code error;
    const fs::file_status status = fs::status(FsPath(path), error);
    // A line whose status cannot be read is skipped. A path that does not exist is neither a
    // folder nor a regular file, so it is dropped below.
    if (error) continue;
    if (fs::is_directory(status)) {
      ScanFolder(path, items, 0);
    } else if (fs::is_regular_file(status) && IsAudioExtension(ExtensionOf(path))) {
      items.push_back(path);
    }
  }
  return items;
}

// Both the copied file list and the text are read, and either may come back empty. A clipboard
// that cannot be opened gives an empty result.
Copied ReadClipboard() {
  wxClipboardLocker locker;
  if (!locker) return {};
  Copied copied;
  if (wxTheClipboard->IsSupported(wxDF_FILENAME)) {
    wxFileDataObject files;
    if (wxTheClipboard->GetData(files)) {
      for (const wxString& name : files.GetFilenames()) copied.files.push_back(PathFromWx(name));
    }
  }
  if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
    wxTextDataObject text;
    if (wxTheClipboard->GetData(text)) copied.text = text.GetText().ToStdWstring();
  }
  return copied;
}

// Copied files take precedence. The text is used only when the copied files give no item.
ItemList PastedItems(const Copied& copied) {
  ItemList items = ItemsFromCopiedFiles(copied.files);
  if (items.empty()) items = ItemsFromText(copied.text);
  return items;
}

// The clipboard is read here, when the capture is made. The scan works on that copy, so later
// clipboard changes do not reach it.
void PasteAndPlay() {
  RunScan([copied = ReadClipboard()] { return ScanResult{PastedItems(copied)}; },
          [](ScanResult pasted) {
            if (pasted.items.empty()) {
              Speak(TrUtf8("No media in clipboard"), true);
              return;
            }
            const size_t count = pasted.items.size();
            ReplacePlaylistAndPlay(std::move(pasted.items), 0);
            Speak(count == 1 ? TrUtf8("Pasted 1 item")
                             : std::to_string(count) + " " + TrUtf8("items pasted"),
                  true);
          });
}

void ShowJumpToTime() {
  // The dialog opens with the current playback position filled in.
  const std::optional<double> seconds = AskForJumpTime(g_mainWindow, GetPlaybackPosition());
  if (seconds) SeekTo(*seconds);
}

std::optional<double> AskForJumpTime(wxWindow* owner, double position) {
  wxDialog dialog;
  if (!BuildDialog(&dialog, owner, kJumpToTimeDialog)) return std::nullopt;
  auto* edit = DialogControl<wxTextCtrl>(&dialog, IDC_JUMP_TO_TIME_EDIT);
  if (!edit) return std::nullopt;
  // The text is selected, so typing replaces it rather than adding to it.
  edit->ChangeValue(wxString(FormatTime(position)));
  edit->SelectAll();
  FocusWhenShown(dialog, edit);

  std::optional<double> seconds;
  // `seconds` is set again on each OK press. A refused entry leaves it empty, and the dialog does
  // not close.
  OnOk(dialog, edit, [&seconds, edit, &dialog] {
    seconds = ParseTimeText(edit->GetValue().ToStdWstring());
    if (seconds) return true;
    // The field's own label says what is expected.
    ShowRefusal(&dialog, wxStripMenuCodes(wxString(Tr("Enter &time (mm:ss or hh:mm:ss):"))),
                "Jump to Time");
    return false;
  });
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return seconds;
}

// The text is split on ':' and each field trimmed of blanks. One field is seconds with an optional
// fraction ("90.5"). Two or three fields are whole numbers in base 60. Four or more fields are
// refused.
std::optional<double> ParseTimeText(std::wstring_view text) {
  const std::string narrow = WideToUtf8(text);
  std::vector<std::string_view> fields;
  for (std::string_view rest = narrow;;) {
    const size_t colon = rest.find(':');
    fields.push_back(TrimNarrowBlanks(rest.substr(0, colon)));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  std::optional<double> seconds;
  if (fields.size() == 1) {
    seconds = ParseSecondsField(fields[0]);
  } else if (fields.size() <= 3) {
    long long total = 0;
    for (const std::string_view field : fields) {
      const std::optional<long long> part = ParseWholeField(field);
      if (!part) return std::nullopt;
      // The fields are not limited to 0–59. For example, "1:02:03" gives ((1×60)+2)×60+3 = 3723,
      // and "1:90" gives 150.
      total = total * 60 + *part;
    }
    seconds = static_cast<double>(total);
  }
  // A negative result is refused. For example, "-1:30" totals -60+30 = -30 and is refused.
  if (!seconds || *seconds < 0) return std::nullopt;
  return seconds;
}
