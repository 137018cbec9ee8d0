# cmake -DINPUT=file -DOUTPUT=file -P crlf.cmake: copies a text file with
# each line feed written as a carriage return and a line feed, for DOS.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
