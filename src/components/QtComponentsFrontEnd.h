// QtComponentsFrontEnd: the message boxes of the component check shown with QMessageBox over a
// window, titled with the application's name, and a close request posted to that window.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "components/ComponentsFrontEnd.h"

namespace tessaly {

class QtComponentsFrontEnd : public ComponentsFrontEnd {
  public:
    // `window` parents the boxes and the download dialog (may be null). `requestClose` runs when
    // an installation has been arranged; when empty, a close() of `window` is posted instead.
    explicit QtComponentsFrontEnd(QWidget* window, std::function<void()> requestClose = {});

    bool askYesNo(const std::string& text) override;
    void showNotice(const std::string& text) override;
    void showErrorBox(HRESULT hr, const std::optional<std::string>& text) override;
    void requestClose() override;
    QWidget* dialogParent() override { return window_; }

  private:
    QPointer<QWidget> window_;
    std::function<void()> requestClose_;
};

}  // namespace tessaly
