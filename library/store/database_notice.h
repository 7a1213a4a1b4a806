#pragma once
// What the user is told about the database itself. UI thread, but for ReportUnwritableDatabase.

// When the last open replaced a damaged database file, says so once in a message box over the
// main window, naming the file the damaged one was kept as; nothing otherwise.
void ReportReplacedDatabase();

// Says once that the database file could not be opened (its path is a folder, it may not be
// read or written...), naming it, so the user knows that nothing will be kept in it.
void ReportUnopenedDatabase();

// Says, not interrupting, that the database file can't be written (read-only, immutable, a full
// disk), naming it, so the user knows that changes will not be kept. Any thread.
void ReportUnwritableDatabase();
