// Watches the whole program's input for the next mouse, tablet or touch
// press, for the panels that go away at a press anywhere (bubble tips, the
// notification bubble). The press still reaches its target. A watch started
// while a button is held (inside that press's own handling) ignores presses
// until the button is released. Presses in other programs are not seen.
// Main thread only.
#pragma once

#include <QObject>

#include <functional>

class QEvent;

class LPressWatch : public QObject {
public:
    // onPress runs at each press while watching; onEvent, when given, sees
    // every other event of the program while watching.
    explicit LPressWatch(std::function<void()> onPress, std::function<void(QObject*, QEvent*)> onEvent = {});
    ~LPressWatch() override;

    void Start();
    void Stop();
    bool IsWatching() const { return m_watching; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onPress;
    std::function<void(QObject*, QEvent*)> m_onEvent;
    bool m_watching = false;
    bool m_pressPending = false;
};
