#pragma once
// What the user is told about the database itself. UI thread.

// When the last open replaced a damaged database file, says so once in a message box over the
// main window, naming the file the damaged one was kept as; nothing otherwise.
void ReportReplacedDatabase();
