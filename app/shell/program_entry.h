#pragma once
// The process entry: hands the start over to a running instance, or runs the start-up steps,
// the main window and the event loop. Returns the process exit code.
#include <string>
#include <vector>

int RunProgram(int argc, char** argv);

// The arguments after the program path that name an existing file or folder, made absolute,
// and the CD tracks ("cdda://..."), in command-line order. Paths too long for the system to open
// go to `tooLong`, made absolute.
std::vector<std::wstring> ExistingPathArguments(int argc, char** argv,
                                                std::vector<std::wstring>* tooLong = nullptr);

// Files (and CD tracks) named one by one, which the playlist takes as they stand; not a folder,
// a playlist file, or a lone file that stands for its folder (Load Folder).
bool TakenAsTheyStand(const std::vector<std::wstring>& paths);

// The command-line paths become the playlist. Paths taken as they stand are taken at once: true,
// and the caller plays the first item. Otherwise playlist files are replaced by their entries and
// folders by their audio files, read on the scan worker, and the playlist plays when they are
// (false). UI thread, before the main window exists (before the toolkit when taken at once).
bool LoadCommandLineFiles(const std::vector<std::wstring>& paths);
