// SeekBar: the player's seek slider. A press of the left button beside the thumb moves the thumb
// directly under the cursor (centred on it, by the channel's geometry) and goes on as a drag of
// the thumb, so a click jumps and a click-and-move scrubs. Presses on the thumb and every other
// input behave as on any slider.
//
// GUI thread.
#pragma once

#include <QSlider>

namespace tessaly {

class SeekBar : public QSlider {
  public:
    explicit SeekBar(QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace tessaly
