// CP936 <-> UTF-8 through iconv, and the character-aware search over CP936 bytes. The
// Windows backend converts with the system's own functions (win32/text_win32.cc).
#include "platform/text.h"

#ifndef _WIN32
#include <iconv.h>
#endif

#include <cerrno>
#include <string>

#include "platform/exception.h"

namespace platform {

#ifndef _WIN32
namespace {

// Runs one whole conversion with a fresh iconv descriptor. Text here is short (keys,
// values, formats), so a descriptor per call is cheaper than any sharing scheme.
std::string Convert(std::string_view in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw Exception(std::string("No conversion from ") + from + " to " + to);
  }
  std::string out;
  out.resize(in.size() * 2 + 8);
  char* in_ptr = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1)) {
      continue;
    }
    if (errno == E2BIG) {
      size_t used = out.size() - out_left;
      out.resize(out.size() * 2);
      out_ptr = out.data() + used;
      out_left = out.size() - used;
      continue;
    }
    iconv_close(cd);
    throw Exception(std::string("Text is not valid ") + from + " or has no " + to + " form");
  }
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string Utf8ToCp936(std::string_view utf8) { return Convert(utf8, "UTF-8", "CP936"); }

std::string Cp936ToUtf8(std::string_view cp936) { return Convert(cp936, "CP936", "UTF-8"); }
#endif

std::size_t Cp936Find(std::string_view text, std::string_view pattern) {
  std::size_t i = 0;
  while (i + pattern.size() <= text.size()) {
    if (text.compare(i, pattern.size(), pattern) == 0) return i;
    i += (IsCp936LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  }
  return std::string_view::npos;
}

}  // namespace platform
