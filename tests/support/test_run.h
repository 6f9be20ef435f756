// A Run for tests: the three components, the process-wide values and a recording form,
// over an application directory the test names (normally a TempDir).
#ifndef VANDREL_TESTS_SUPPORT_TEST_RUN_H_
#define VANDREL_TESTS_SUPPORT_TEST_RUN_H_

#include <string>

#include "platform/ado/ado.h"
#include "tests/support/recording_form.h"
#include "upgrade/process_state.h"
#include "upgrade/runner.h"

namespace test_support {

class TestRun {
 public:
  // REQUIRES: app_dir ends in the directory separator.
  explicit TestRun(std::string app_dir, std::string start_param = "");
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  // The run over this object's members; valid while this object lives.
  upgrade::Run run();

  platform::TADOQuery ADOQuery1;
  platform::TADOQuery ADOQuery2;
  platform::TADOTable ADOTable1;
  upgrade::ProcessState state;
  RecordingForm form;
  // The build's defaults: VANDREL_BACKUP_PASSWORD and VANDREL_TEMPLATE_BASE_URL.
  upgrade::RunSettings settings;
};

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_TEST_RUN_H_
