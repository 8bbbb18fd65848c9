// Files and console input of the virtual PC.
//
// Text files: read a decimal number, a line or a word; formatted writes. Lines
// are written with CR LF and read with CR LF or LF. A file written with
// TextCreate appears under its name only when TextCommit succeeds: it is
// written beside the old one and renamed into place, so a crash or a full
// disk mid-write leaves the previous file intact. TextCreate first removes
// what such a crash left: temporaries named NAME.new-XXXXXX that no writer
// holds and that nobody has touched for a minute; nothing else.
//
// Raw files: reads of up to 256 bytes, the length and the DOS-style
// modification stamp (local time, 2-second resolution).
//
// Console input: ReadWord takes one word from the BIOS keyboard buffer, so
// keys that the program pushed or queued answer prompts too; it echoes and
// edits (BS) at the cursor, and what follows the word on the typed line waits
// for the next read. Every read is bounded by the caller's buffer size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TextFile;  // opaque

TextFile* TextOpen(const char* name);      // for reading; nullptr if it cannot
TextFile* TextCreate(const char* name);    // for writing a new version; nullptr if it cannot
// Read functions return false at the end of the file (or on a malformed
// number, which is skipped as a word). Each stores at most size - 1
// characters and a NUL; longer text sets *cut (when given) and the rest of it
// is consumed. *length (when given) counts the characters stored, NUL bytes
// read from the file included, so that a NUL inside the text can be seen.
bool TextReadInt(TextFile* file, long* value);
bool TextReadLine(TextFile* file, char* buffer, size_t size, bool* cut = nullptr,
                  size_t* length = nullptr);
bool TextReadWord(TextFile* file, char* buffer, size_t size, bool* cut = nullptr,
                  size_t* length = nullptr);
// "\n" in the text is written as CR LF.
int TextPrintf(TextFile* file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Closes a file opened for reading.
void TextClose(TextFile* file);
// Finishes a file from TextCreate: flushed, synced and renamed into place.
// Returns false and a reason in *error when the new version could not be
// written; the old file is then unchanged.
bool TextCommit(TextFile* file, std::string* error);
// Drops a file from TextCreate without touching the old file.
void TextAbandon(TextFile* file);

struct RawFile;  // opaque

struct DosStamp {
  int year;    // four digits
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // even, 0..58
};

RawFile* RawOpen(const char* name);  // nullptr if it cannot be opened
// Reads up to `count` (at most 256) bytes; 0 at the end of the file.
int RawRead(RawFile* file, uint8_t* buffer, int count);
uint32_t RawLength(RawFile* file);
DosStamp RawStamp(RawFile* file);
void RawClose(RawFile* file);

// One word of line input, echoed at the cursor. Stores at most size - 1
// characters and a NUL; returns false when the word did not fit (it is then
// consumed whole and `buffer` holds its first size - 1 characters).
bool ReadWord(char* buffer, size_t size);
// Where the echo of line input goes: DOS teletype output at the cursor until
// the program names its own writer. The teletype knows no window and scrolls
// the whole screen, so a program with a text window passes one that writes
// inside it. The writer gets printable characters, BS and CR.
using LineEcho = void (*)(uint8_t character);
void SetLineEcho(LineEcho echo);
// Waits for one key without echo; returns its character (0 for a key with
// none).
int GetKeyNoEcho();
