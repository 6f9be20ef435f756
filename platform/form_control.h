// What the run may do to the form and the application to end itself. TForm1 implements
// it; tests use a recording fake, so every step can be tested without a message loop.
#ifndef VANDREL_PLATFORM_FORM_CONTROL_H_
#define VANDREL_PLATFORM_FORM_CONTROL_H_

namespace platform {

class FormControl {
 public:
  virtual ~FormControl() = default;
  // Switches Timer1 on: the relaunch controller takes over on its next tick.
  virtual void EnableTimer1() = 0;
  // Closes Form1; closing the main form ends the program once the handler returns.
  virtual void CloseForm() = 0;
  // Asks the application to terminate once the handler returns.
  virtual void Terminate() = 0;
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_FORM_CONTROL_H_
