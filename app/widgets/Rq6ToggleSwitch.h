#pragma once

#include <QCheckBox>

class QPropertyAnimation;

namespace rq6ui {

// A check box drawn as a sliding switch (algorithm switches, trigger-only mode and other on/off settings). It is
// used through the check-box interface: setChecked, isChecked, toggled, setText. The whole widget, text included,
// is clickable.
class Rq6ToggleSwitch : public QCheckBox {
    Q_OBJECT
    // Knob position, 0 = left (off) to 1 = right (on); animated on every change of the check state.
    Q_PROPERTY(double knobPos READ knobPos WRITE setKnobPos)

public:
    explicit Rq6ToggleSwitch(QWidget *parent = nullptr);
    ~Rq6ToggleSwitch() override;

    double knobPos() const { return m_knobPos; }
    void setKnobPos(double position);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    // Restarts from wherever the knob is, so rapid toggling never jumps.
    void animateKnobTo(bool checked);

    double m_knobPos = 0.0;
    QPropertyAnimation *m_animation = nullptr;
};

} // namespace rq6ui
