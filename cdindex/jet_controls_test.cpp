// The shaped bitmap button and check box: size, transparent colour and mask from their
// pictures, which picture shows when, clicks from real mouse events (only over opaque pixels,
// from any button, never while disabled), and the parent showing through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <memory>
#include <string>

#include "cdindex/jet_button.h"
#include "cdindex/jet_checkbox.h"
#include "platform/ui/screenshot.h"

namespace {

// A w x h picture of `background` with an opaque block from (20, 10) to (w-21, h-11).
QImage Picture(int w, int h, QColor background, QColor block) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(background);
  QPainter p(&image);
  p.fillRect(20, 10, w - 40, h - 20, block);
  return image;
}

// Sends a real mouse event to the control's widget, as Qt delivers a user's.
void Mouse(TControl& c, QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF local(x, y);
  const QPointF global = c.Widget()->mapToGlobal(local);
  Qt::MouseButtons held =
      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton);
  QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(c.Widget(), &event);
}
void Release(TControl& c, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
  Mouse(c, QEvent::MouseButtonRelease, x, y, button);
}

class JetControls : public ::testing::Test {
 protected:
  void SetUp() override { form_ = std::make_unique<TForm>(nullptr); }
  template <class T>
  T* Make() {
    T* c = Create<T>(form_.get());
    c->SetParent(form_.get());
    c->OnClick = [this] { ++clicks_; };
    return c;
  }
  std::unique_ptr<TForm> form_;
  int clicks_ = 0;
};

TEST_F(JetControls, ButtonTakesSizeColourAndMaskFromItsPicture) {
  auto* b = Make<UjetButton::TJetButton>();
  EXPECT_EQ(b->Width(), 50);
  EXPECT_EQ(b->Height(), 50);
  EXPECT_EQ(b->TransparentColor(), 0xFFFFFFu);
  b->SetBitmapUp(Picture(100, 40, Qt::white, Qt::black));
  EXPECT_EQ(b->Width(), 100);
  EXPECT_EQ(b->Height(), 40);
  b->SetBounds(7, 8, 10, 10);  // the picture keeps the size; the position moves
  EXPECT_EQ(b->Left(), 7);
  EXPECT_EQ(b->Width(), 100);
  EXPECT_EQ(b->Height(), 40);
  b->SetWidth(300);
  EXPECT_EQ(b->Width(), 100);
  b->SetBitmapUp(QImage());  // an empty picture: sized by the caller again, mask kept
  b->SetWidth(300);
  EXPECT_EQ(b->Width(), 300);
  b->SetBitmapUp(Picture(100, 40, Qt::white, Qt::black));
  EXPECT_EQ(b->Width(), 100);

  struct Case {
    const char* what;
    int x, y;
    Qt::MouseButton button;
    bool press_first;
    int clicks;
  };
  const Case cases[] = {
      {"left over an opaque pixel", 50, 20, Qt::LeftButton, true, 1},
      {"left over a transparent pixel", 5, 5, Qt::LeftButton, true, 0},
      {"right over an opaque pixel", 50, 20, Qt::RightButton, false, 1},
      {"release without a press", 21, 11, Qt::LeftButton, false, 1},
      {"outside the picture", 120, 20, Qt::LeftButton, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clicks_ = 0;
    if (c.press_first) Mouse(*b, QEvent::MouseButtonPress, c.x, c.y, c.button);
    Release(*b, c.x, c.y, c.button);
    EXPECT_EQ(clicks_, c.clicks);
    EXPECT_EQ(b->ButtonState(), UjetButton::TJetButton::kNormal);
  }
}

TEST_F(JetControls, HoverPictureStandsInForAnEmptyMainPicture) {
  auto* b = Make<UjetButton::TJetButton>();
  b->SetBitmapOver(Picture(80, 30, Qt::red, Qt::blue));
  EXPECT_EQ(b->Width(), 80);
  EXPECT_EQ(b->Height(), 30);
  EXPECT_EQ(b->TransparentColor(), 0x0000FFu);  // red as 0x00BBGGRR
  EXPECT_TRUE(b->PtInMask(40, 15));
  EXPECT_FALSE(b->PtInMask(2, 2));
  // With a main picture, the hover picture no longer decides.
  b->SetBitmapUp(Picture(100, 40, Qt::white, Qt::black));
  b->SetBitmapOver(Picture(60, 20, Qt::green, Qt::blue));
  EXPECT_EQ(b->Width(), 100);
  EXPECT_EQ(b->TransparentColor(), 0xFFFFFFu);
}

TEST_F(JetControls, ButtonPictures) {
  auto* b = Make<UjetButton::TJetButton>();
  const QImage up = Picture(100, 40, Qt::white, Qt::black);
  const QImage down = Picture(100, 40, Qt::white, Qt::darkGray);
  const QImage over = Picture(100, 40, Qt::white, Qt::gray);
  const QImage disabled = Picture(100, 40, Qt::white, Qt::lightGray);
  b->SetBitmapUp(up);
  // Empty state pictures fall back to the main one.
  Mouse(*b, QEvent::MouseMove, 50, 20, Qt::NoButton);
  EXPECT_TRUE(b->Hovered());
  EXPECT_EQ(b->CurrentPicture(), up);
  b->SetEnabled(false);
  EXPECT_EQ(b->CurrentPicture(), up);
  b->SetEnabled(true);

  b->SetBitmapDown(down);
  b->SetBitmapOver(over);
  b->SetBitmapDisabled(disabled);
  EXPECT_EQ(b->CurrentPicture(), over);
  Mouse(*b, QEvent::MouseButtonPress, 50, 20);
  EXPECT_EQ(b->ButtonState(), UjetButton::TJetButton::kPressed);
  EXPECT_EQ(b->CurrentPicture(), down);
  Release(*b, 50, 20);
  EXPECT_EQ(b->CurrentPicture(), over);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b->Widget(), &leave);
  EXPECT_FALSE(b->Hovered());
  EXPECT_EQ(b->CurrentPicture(), up);

  // Disabled: the disabled picture, the mouse still arrives, and nothing clicks.
  clicks_ = 0;
  b->SetEnabled(false);
  EXPECT_FALSE(b->Enabled());
  EXPECT_TRUE(b->Widget()->isEnabled());
  EXPECT_EQ(b->ButtonState(), UjetButton::TJetButton::kDisabled);
  EXPECT_EQ(b->CurrentPicture(), disabled);
  Mouse(*b, QEvent::MouseButtonPress, 50, 20);
  EXPECT_EQ(b->ButtonState(), UjetButton::TJetButton::kDisabled);
  Release(*b, 50, 20);
  EXPECT_TRUE(b->Hovered());
  EXPECT_EQ(clicks_, 0);
  b->SetEnabled(true);
  EXPECT_EQ(b->ButtonState(), UjetButton::TJetButton::kNormal);
}

TEST_F(JetControls, CheckBoxTogglesWithItsPicture) {
  auto* c = Make<UJetCheckbox::TJetCheckbox>();
  const QImage unchecked = Picture(60, 30, Qt::white, Qt::black);
  const QImage checked = Picture(60, 30, Qt::white, Qt::green);
  const QImage disabled = Picture(60, 30, Qt::white, Qt::lightGray);
  c->SetBitmapUnchecked(unchecked);
  c->SetBitmapChecked(checked);
  c->SetBitmapDisabled(disabled);
  EXPECT_EQ(c->Width(), 60);
  EXPECT_FALSE(c->Checked());
  for (bool expected : {true, false}) {
    Mouse(*c, QEvent::MouseButtonPress, 30, 15);
    Release(*c, 30, 15);
    EXPECT_EQ(c->Checked(), expected);
    EXPECT_EQ(c->PictureState(), expected ? UJetCheckbox::TJetCheckbox::kChecked
                                          : UJetCheckbox::TJetCheckbox::kUnchecked);
    EXPECT_EQ(c->CurrentPicture(), expected ? checked : unchecked);
  }
  EXPECT_EQ(clicks_, 2);
  Release(*c, 2, 2);  // a transparent pixel
  EXPECT_FALSE(c->Checked());
  EXPECT_EQ(clicks_, 2);

  // Disabling a checked box shows the disabled picture and ignores the mouse; enabling it
  // again shows the checked picture.
  c->SetChecked(true);
  c->SetEnabled(false);
  EXPECT_EQ(c->CurrentPicture(), disabled);
  Release(*c, 30, 15, Qt::RightButton);
  EXPECT_TRUE(c->Checked());
  EXPECT_EQ(clicks_, 2);
  c->SetChecked(false);  // the value changes; the picture stays disabled
  EXPECT_EQ(c->PictureState(), UJetCheckbox::TJetCheckbox::kDisabled);
  c->SetChecked(true);
  c->SetEnabled(true);
  EXPECT_EQ(c->CurrentPicture(), checked);
}

TEST_F(JetControls, AcceleratorClicksWithoutToggling) {
  auto* b = Make<UjetButton::TJetButton>();
  auto* c = Make<UJetCheckbox::TJetCheckbox>();
  b->SetCaption("&Go");
  c->SetCaption("Sho&w");
  EXPECT_TRUE(b->DialogChar('g'));
  EXPECT_FALSE(b->DialogChar('x'));
  EXPECT_TRUE(c->DialogChar('W'));
  EXPECT_FALSE(c->Checked());
  EXPECT_EQ(clicks_, 2);
  b->SetEnabled(false);
  EXPECT_FALSE(b->DialogChar('g'));
  b->SetCaption("A&&B");  // a literal "&": no accelerator
  b->SetEnabled(true);
  EXPECT_FALSE(b->DialogChar('b'));
  EXPECT_EQ(clicks_, 2);
}

// The parent shows exactly where the picture has its transparent colour.
TEST_F(JetControls, ParentShowsThroughTheTransparentColour) {
  form_->SetBounds(0, 0, 200, 100);
  auto* panel = CreateControl<TPanel>(form_.get(), form_.get(), "panel", 0, 0, 200, 100);
  panel->SetBevelOuter(bvNone);
  panel->SetColor(0x0000FF);  // red
  auto* b = CreateControl<UjetButton::TJetButton>(form_.get(), panel, "btn", 10, 10, 1, 1);
  QImage picture = Picture(100, 40, Qt::white, Qt::blue);
  picture.setPixel(60, 12, qRgb(255, 255, 255));  // a transparent hole inside the block
  b->SetBitmapUp(picture);
  const QImage shot = platform::ui::RenderControl(*form_).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) {
      const QRgb expected =
          picture.pixel(x, y) == qRgb(255, 255, 255) ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
      ASSERT_EQ(shot.pixel(10 + x, 10 + y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(shot.pixel(150, 70), qRgb(255, 0, 0));
}

}  // namespace
