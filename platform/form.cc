// TForm: sizes and the main form's close.
#include "platform/form.h"

#include "platform/application.h"

namespace platform {

TForm::TForm(TApplication& application) : application_(application) { application_.AddForm(this); }

int TForm::FrameWidth() const { return BorderStyle == TFormBorderStyle::bsNone ? 0 : 8; }

int TForm::Width() const { return client_width_ + FrameWidth(); }

// Stores the client width by taking off the frame, never below zero: with a border, 100 gives a
// client width of 92, and 5 gives 0.
void TForm::SetWidth(int width) { client_width_ = width > FrameWidth() ? width - FrameWidth() : 0; }

void TForm::SetClientSize(int width, int height) {
  client_width_ = width;
  client_height_ = height;
}

void TForm::Close() {
  Visible = false;
  // Only the main form ends the application; any other form is just hidden.
  if (application_.MainForm() == this) application_.Terminate();
}

}  // namespace platform
