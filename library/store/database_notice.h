#pragma once
// What the user is told about the database itself. UI thread.

// When the last open replaced a damaged database file, says so once in a message box over the
// main window, naming the file the damaged one was kept as; nothing otherwise.
void ReportReplacedDatabase();

// Says once that the database file could not be opened (its path is a folder, it may not be
// read or written...), naming it, so the user knows that nothing will be kept in it.
void ReportUnopenedDatabase();
