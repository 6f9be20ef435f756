// Text in the two encodings the updater meets: UTF-8 inside the program (source literals,
// SQL, engine values) and code page 936 (GBK) where it meets INI files and the ANSI
// functions of Windows. The conversion is iconv on POSIX.
//
// Byte rules of the system ("ends in 电子", "a 32-byte buffer") apply to CP936 bytes;
// the helpers below walk those bytes a character at a time, so that a match never starts
// on the second byte of a double-byte character.
#ifndef VANDREL_PLATFORM_TEXT_H_
#define VANDREL_PLATFORM_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Converts UTF-8 text to CP936 bytes.
// Throws platform::Exception when `utf8` is not valid UTF-8 or holds a character that
// CP936 cannot represent.
std::string Utf8ToCp936(std::string_view utf8);

// Converts CP936 bytes to UTF-8.
// Throws platform::Exception when `cp936` is not valid CP936.
std::string Cp936ToUtf8(std::string_view cp936);

// True for a byte that opens a double-byte character in CP936 (0x81 to 0xFE).
inline bool IsCp936LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// The byte offset of the first occurrence of `pattern` in `text` that starts on a
// character boundary of CP936, or std::string_view::npos. Case-sensitive. A lead byte at
// the very end of `text` counts as a character of its own.
std::size_t Cp936Find(std::string_view text, std::string_view pattern);

}  // namespace platform

#endif  // VANDREL_PLATFORM_TEXT_H_
