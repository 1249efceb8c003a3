// The main window's private messages: posted Qt events, handled on the user-interface thread in
// the order posted.
#pragma once
#include <QEvent>
#include <cstdint>

namespace tw::app {

constexpr int WM_USER = 0x400;
constexpr int WM_CHECK_NEW_VER = WM_USER + 5;  // wParam: 0 automatic check, 1 asked by the user
constexpr int WM_NEW_VER_FOUND = WM_USER + 6;
constexpr int WM_NO_NEW_VER = WM_USER + 7;
constexpr int WM_CHECK_FAILED = WM_USER + 8;  // the update file could not be fetched (asked by the user)

class TPrivateMessage : public QEvent {
 public:
  TPrivateMessage(int AMessage, uintptr_t AWParam, intptr_t ALParam = 0)
      : QEvent(TypeOf(AMessage)), Message(AMessage), WParam(AWParam), LParam(ALParam) {}
  static QEvent::Type TypeOf(int AMessage) { return static_cast<QEvent::Type>(QEvent::User + AMessage); }
  const int Message;
  const uintptr_t WParam;
  const intptr_t LParam;
};

}  // namespace tw::app
