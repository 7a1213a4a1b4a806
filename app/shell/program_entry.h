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

// The command-line paths, playlist files replaced by their entries and folders by their audio
// files (read on the scan worker), become the playlist and play. UI thread, once the main window
// exists.
void LoadCommandLineFiles(const std::vector<std::wstring>& paths);
