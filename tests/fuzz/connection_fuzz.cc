// Fuzz target of the connection strings: the components' parser on any text, and the run's
// connection strings read back by it. The input is split at zero bytes into a directory, a
// file name and a password, and the rest, which is parsed as it stands (a failure is an
// EDatabaseError, never a crash). The run's connection string for the directory, the file
// and the password must name exactly that file and that password, whatever bytes they
// hold (';', quotes, '=', blanks at their ends).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ado/ado.h"
#include "platform/exception.h"
#include "upgrade/runner.h"

namespace {

std::string_view Piece(std::string_view& rest) {
  const size_t end = rest.find('\0');
  std::string_view piece = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string dir(Piece(rest));
  const std::string file(Piece(rest));
  const std::string password(Piece(rest));
  try {
    platform::ParseConnectionString(std::string(rest));
  } catch (const platform::EDatabaseError&) {
  }
  // The suffix's file name ends at its first ';'; the directory and the file together are
  // the data source, which may not be empty.
  if (file.find(';') != std::string::npos || dir.empty()) return 0;
  const std::string text = upgrade::JetConnectionString(
      dir, file + ";Jet OLEDB:Database Password=" + upgrade::ConnectionValue(password));
  const platform::ConnectionSettings parsed = platform::ParseConnectionString(text);
  if (parsed.path != dir + file || parsed.password != password) std::abort();
  return 0;
}
