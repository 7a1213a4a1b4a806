[playlist]
File1=song.flac
Title1=Song
Length1=123
File2=http://example.com:8000/live
NumberOfEntries=2
Version=2
