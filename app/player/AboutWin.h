// The About window: the logo, the product name and version, a button to the vendor's home page
// and one that closes it. Made once at start-up and shown modally on request.
#pragma once
#include <QDialog>

namespace tw::app {

class TAboutWin : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutWin(QWidget* AParent = nullptr);
  // Shows the window modally, centred on its parent.
  void ShowModal();

 private:
  void btnGoWebsiteClick();
};

}  // namespace tw::app
