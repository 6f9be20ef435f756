// The external-database clause of a statement: "... in '<AppDir><file>' ...". The path
// stands between single quotes inside the statement, so a quote in the application's
// directory name is doubled; the engine reads it back as one quote and names the right file.
#ifndef VANDREL_UPGRADE_EXTERNAL_DB_H_
#define VANDREL_UPGRADE_EXTERNAL_DB_H_

#include <string>
#include <string_view>

namespace upgrade {

// `text` with every single quote doubled, ready to stand between single quotes in SQL.
std::string DoubleQuotes(std::string_view text);

// AppDir as it is written inside an "in '...'" clause: DoubleQuotes(app_dir). Statements
// join it exactly where they name AppDir: "... in '" + InClauseDir(AppDir) + "report.dbn'".
std::string InClauseDir(std::string_view app_dir);

}  // namespace upgrade

#endif  // VANDREL_UPGRADE_EXTERNAL_DB_H_
