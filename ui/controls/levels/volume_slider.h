// The volume slider: a horizontal slider between a minimum-volume icon and a
// maximum-volume icon, whole-number levels from -48 to 0 once built. Every
// move of the knob by the user sends the view's id to its window as a
// command, while dragging and not only on release; levels set by the
// program send nothing. A press first takes the focus from the window's
// text field. Main thread only.
#pragma once

#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <cstdint>

class LWindow;

class LCocoaVolumeSliderImpl : public QWidget {
public:
    // rect in points within the parent.
    LCocoaVolumeSliderImpl(QWidget* parent, const QRect& rect);

    // Loads the two icons by resource number (a missing icon leaves a blank
    // 17 x 17 place) and lays out icon, slider, icon.
    void InitializeControl(LWindow* window, int iconVolMin, int iconVolMax);
    void SetID(std::int64_t id);

    void SetLevel(int level);
    int Level() const;
    void SetMinLevel(int level);
    int MinLevel() const;
    void SetMaxLevel(int level);
    int MaxLevel() const;
    void SetEnabled(bool enabled);

    QSlider* Slider() const { return m_slider; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    // A change of the program's: the slider's signal sends no command.
    void Quietly(void (QAbstractSlider::*set)(int), int level);

    LWindow* m_window = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_viewVolMin = nullptr;
    QLabel* m_viewVolMax = nullptr;
    bool m_quiet = false;
};
