// The test Run: components and values owned by one object.
#include "tests/support/test_run.h"

#include <utility>

namespace test_support {

TestRun::TestRun(std::string app_dir, std::string start_param) {
  state.AppDir = std::move(app_dir);
  state.StartParam = std::move(start_param);
  settings.backup_password = VANDREL_BACKUP_PASSWORD;
  settings.template_base_url = VANDREL_TEMPLATE_BASE_URL;
}

upgrade::Run TestRun::run() {
  return upgrade::Run{ADOQuery1, ADOQuery2, ADOTable1, state, form, settings};
}

}  // namespace test_support
