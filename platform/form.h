// The form and the simple controls of the updater's window, as property holders: size,
// position, colour, border, caption texts and fonts. The headless backend draws nothing;
// the Windows backend draws from these values.
#ifndef VANDREL_PLATFORM_FORM_H_
#define VANDREL_PLATFORM_FORM_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class TApplication;

// Colours as the class library keeps them: 0x00BBGGRR, or a system colour.
using TColor = int32_t;
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);

enum class TFontCharset { DEFAULT_CHARSET = 1 };

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;
  TFontCharset Charset = TFontCharset::DEFAULT_CHARSET;
  TColor Color = clWindowText;
};

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum class TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter };

// BorderIcons as a bit set; 0 is the empty set.
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

class TControl {
 public:
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool Visible = true;
};

class TLabel : public TControl {
 public:
  std::string Caption;  // UTF-8
  TFont Font;
  bool ParentFont = true;
};

class TImage : public TControl {
 public:
  int PictureWidth = 0;  // the picture's size in pixels; 0 × 0 when empty
  int PictureHeight = 0;
  int PictureColors = 0;  // colours of the icon's palette
};

// A top-level form. The first form made for an application is its main form; closing the
// main form ends the application once the current handler returns.
class TForm {
 public:
  explicit TForm(TApplication& application);
  virtual ~TForm() = default;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
  int Left = 0;
  int Top = 0;
  TPosition Position = TPosition::poDesigned;
  TColor Color = clBtnFace;
  TFont Font;
  std::string Caption;  // UTF-8
  bool Visible = true;
  // The labels on the form, which a backend with windows draws; the form does not own them.
  std::vector<const TLabel*> Labels;

  // The window's outer width; without a border it equals the client width.
  int Width() const;
  void SetWidth(int width);
  int ClientWidth() const { return client_width_; }
  int ClientHeight() const { return client_height_; }
  void SetClientSize(int width, int height);

  // Closes the form; for the main form the application terminates.
  void Close();

  TApplication& Application() { return application_; }

 private:
  int FrameWidth() const;

  TApplication& application_;
  int client_width_ = 0;
  int client_height_ = 0;
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_FORM_H_
