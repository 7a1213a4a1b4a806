[playlist]
File1=http://a/1
Title1=One[31m
File3=http://a/3
NumberOfEntries=2
