// A FormControl that records what the run asked of the form, for tests of steps that can
// end the run.
#ifndef VANDREL_TESTS_SUPPORT_RECORDING_FORM_H_
#define VANDREL_TESTS_SUPPORT_RECORDING_FORM_H_

#include "platform/form_control.h"

namespace test_support {

class RecordingForm : public platform::FormControl {
 public:
  void EnableTimer1() override { ++timer1_enabled; }
  void CloseForm() override { ++form_closed; }
  void Terminate() override { ++terminated; }

  // True when nothing at all was asked of the form.
  bool Untouched() const { return timer1_enabled == 0 && form_closed == 0 && terminated == 0; }

  int timer1_enabled = 0;
  int form_closed = 0;
  int terminated = 0;
};

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_RECORDING_FORM_H_
