/*
 * Builds a fixed-size modal About dialog by hand: a 64-pixel icon drawn by AppIconImage, three
 * text labels, a sunken rule and two buttons, each at absolute coordinates inside the 315 x 146
 * client area. The Website button hands the vendor's address to the desktop's URL handler, and the
 * default Close button accepts the dialog, which ends the exec loop ShowModal starts. Every child
 * gets an object name, so it can be looked up again, as the bold product label is.
 */
#include "player/AboutWin.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#include "player/AppGlobals.h"
#include "player/AppIcon.h"
#include "player/WindowPlacement.h"

namespace tw::app {

TAboutWin::TAboutWin(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutWin"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(315, 146);

  auto* imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setPixmap(QPixmap::fromImage(AppIconImage(64)));
  imgLogo->setGeometry(16, 14, 64, 64);

  struct TLine {
    const char* Name;
    const char* Text;
    int Top;
  };
  // The labels stack 22 pixels apart (tops 16, 38 and 60), to the right of the logo's column.
  for (const TLine& line : {TLine{"lblProduct", kProductName, 16}, TLine{"lblVersion", "Version 1.0", 38},
                            TLine{"lblAbout", "Built on FFmpeg and SDL", 60}}) {
    auto* label = new QLabel(QString::fromLatin1(line.Text), this);
    label->setObjectName(QString::fromLatin1(line.Name));
    label->setGeometry(96, line.Top, 211, 18);
  }
  QFont productFont = font();
  productFont.setBold(true);
  // The lookup depends on the object name given in the loop above, and the two must stay equal.
  findChild<QLabel*>(QStringLiteral("lblProduct"))->setFont(productFont);

  auto* bvlRule = new QFrame(this);
  bvlRule->setObjectName(QStringLiteral("bvlRule"));
  bvlRule->setFrameShape(QFrame::HLine);
  bvlRule->setFrameShadow(QFrame::Sunken);
  bvlRule->setGeometry(8, 92, 299, 4);

  auto* btnGoWebsite = new QPushButton(QStringLiteral("Website"), this);
  btnGoWebsite->setObjectName(QStringLiteral("btnGoWebsite"));
  // Not auto-default, so focusing Website never makes Enter press it; Enter stays with Close.
  btnGoWebsite->setAutoDefault(false);
  btnGoWebsite->setGeometry(16, 108, 80, 26);
  connect(btnGoWebsite, &QPushButton::clicked, this, &TAboutWin::btnGoWebsiteClick);

  auto* Button1 = new QPushButton(QStringLiteral("Close"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button1->setGeometry(219, 108, 80, 26);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutWin::ShowModal() {
  CentreOnOwner(this, parentWidget());
  // exec blocks until Close accepts the dialog or the window is closed.
  exec();
}

void TAboutWin::btnGoWebsiteClick() {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(kInternationalWebSite).toLower()));
}

}  // namespace tw::app
